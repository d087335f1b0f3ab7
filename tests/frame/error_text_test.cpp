// Error texts for every range of error numbers.
#include "frame/error_text.h"

#include <gtest/gtest.h>

namespace {

// Each range is checked at its edges and inside: named numbers give their own text, and numbers
// between them fall back to their range's form, as 14 gives "Dos error 14", 107 "I/O error 107"
// and 205 only "205"; 0 gives an empty text.
TEST(ErrorTextTest, Table) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {0, ""},
      {1, "Invalid DOS function code"},
      {2, "File not found"},
      {5, "Access Denied"},
      {14, "Dos error 14"},
      {19, "Attempt to write on write-protected diskette"},
      {31, "Dos error 31"},
      {98, "Dos error 98"},
      {99, "File name is a device"},
      {100, "Disk read error"},
      {107, "I/O error 107"},
      {137, "Database error - see file TACCESS.ERR"},
      {149, "I/O error 149"},
      {150, "Disk is write-protected"},
      {153, "Critical error 153"},
      {162, "Hardware failure"},
      {199, "Critical error 199"},
      {200, "Division by zero"},
      {203, "Heap overflow error"},
      {205, "205"},
      {217, "217"},
      {254, "254"},
      {255, "User break"},
  };
  // The cast keeps each number in the 0..255 range that ErrorText takes.
  for (const auto& c : cases) EXPECT_EQ(ErrorText(static_cast<uint8_t>(c.number)), c.text) << c.number;
}

TEST(ErrorTextTest, EveryNumberHasAText) {
  // Starts at 1 because 0 is the one number whose text is empty.
  for (int n = 1; n <= 255; ++n) {
    const CountedString t = ErrorText(static_cast<uint8_t>(n));
    EXPECT_FALSE(t.empty()) << n;
    EXPECT_LE(t.length(), 80) << n;
  }
}

}  // namespace
