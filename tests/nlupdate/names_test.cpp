// File names, day numbers round the year's end and the dates of lists.
#include <gtest/gtest.h>

#include "nlupdate/list_names.h"

namespace nlupdate_test {
namespace {

using nlupdate::FileKind;

TEST(NlupdateNamesTest, ClassifiesNames) {
  struct {
    const char* name;
    FileKind kind;
    bool packed;
    int day;
    char letter;
    int lastTwo;
  } cases[] = {
      {"NODELIST.362", FileKind::kList, false, 362, 0, 0}, {"NODEDIFF.003", FileKind::kDiff, false, 3, 0, 0},
      {"NODEDIFF.Z03", FileKind::kDiff, true, 0, 'Z', 3},  {"NODELIST.A99", FileKind::kList, true, 0, 'A', 99},
      {"NODELIST.366", FileKind::kList, false, 366, 0, 0}, {"NODELIST.367", FileKind::kOther, false, 0, 0, 0},
      {"NODELIST.000", FileKind::kOther, false, 0, 0, 0},  {"NODELIST.MGX", FileKind::kOther, false, 0, 0, 0},
      {"NODELIST.Z3", FileKind::kOther, false, 0, 0, 0},   {"NODELIST.BAK", FileKind::kOther, false, 0, 0, 0},
      {"NODEDIFF", FileKind::kOther, false, 0, 0, 0},      {"NODELST.003", FileKind::kOther, false, 0, 0, 0},
      {"MGNET.PVT", FileKind::kOther, false, 0, 0, 0},     {"NODEDIFF.$03", FileKind::kOther, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const nlupdate::FileName f = nlupdate::ClassifyName(c.name);
    EXPECT_EQ(f.kind, c.kind);
    if (c.kind == FileKind::kOther) continue;
    EXPECT_EQ(f.packed, c.packed);
    EXPECT_EQ(f.day, c.day);
    EXPECT_EQ(f.letter, c.letter);
    EXPECT_EQ(f.lastTwo, c.lastTwo);
  }
  EXPECT_EQ(nlupdate::ListName(3), "NODELIST.003");
}

TEST(NlupdateNamesTest, DaysRoundTheYearsEnd) {
  EXPECT_TRUE(nlupdate::DayIsAfter(3, 362));
  EXPECT_TRUE(nlupdate::DayIsAfter(123, 116));
  EXPECT_FALSE(nlupdate::DayIsAfter(116, 123));
  EXPECT_FALSE(nlupdate::DayIsAfter(362, 3));
  EXPECT_FALSE(nlupdate::DayIsAfter(3, 3));
  EXPECT_FALSE(nlupdate::DayIsAfter(300, 100));  // more than half a year on: an old day, not a new one

  EXPECT_EQ(nlupdate::DayEndingIn(3, 362), 3);
  EXPECT_EQ(nlupdate::DayEndingIn(3, 355), 3);
  EXPECT_EQ(nlupdate::DayEndingIn(69, 362), 69);
  EXPECT_EQ(nlupdate::DayEndingIn(10, 3), 10);
  EXPECT_EQ(nlupdate::DayEndingIn(0, 95), 100);
  EXPECT_EQ(nlupdate::DayEndingIn(62, 355), 362);
}

TEST(NlupdateNamesTest, FirstLinesAndListDates) {
  const char* fido = ";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 21696";
  EXPECT_EQ(nlupdate::HeaderYear(fido), 1996);
  EXPECT_EQ(nlupdate::HeaderDay(fido), 362);
  EXPECT_EQ(nlupdate::HeaderYear(";A  Nodelist for Friday, March 11, 2022 -- Day number 070 : 47145"), 2022);
  EXPECT_EQ(nlupdate::HeaderYear(";A list, 12345, 99"), 0);
  EXPECT_EQ(nlupdate::HeaderDay(";A list DAY NUMBER: 7"), 7);
  EXPECT_EQ(nlupdate::HeaderDay(";A list -- Day number 1234"), 0);
  EXPECT_EQ(nlupdate::HeaderDay(";A list"), 0);

  // The year the first lines name decides across the year's end, and across more than half a year.
  EXPECT_TRUE(nlupdate::ListIsNewer({3, 1997}, {362, 1996}));
  EXPECT_FALSE(nlupdate::ListIsNewer({362, 1996}, {3, 1997}));
  EXPECT_TRUE(nlupdate::ListIsNewer({300, 1997}, {3, 1997}));
  // Without a year on both, the days decide round the year's end.
  EXPECT_TRUE(nlupdate::ListIsNewer({3, 0}, {362, 1996}));
  EXPECT_FALSE(nlupdate::ListIsNewer({300, 0}, {3, 0}));
}

}  // namespace
}  // namespace nlupdate_test
