/*
 * Turns an error number into its words and ends a run on a fatal error. ErrorText looks the number
 * up in a fixed table of known texts. For any other number it builds a generic text whose wording
 * depends on the range the number falls in. FatalError rings the bell in the error colour and
 * hands the message to EndWithMessage.
 */
#include "frame/error_text.h"

#include <cstdio>

#include "dos/console.h"
#include "frame/colours.h"
#include "frame/run.h"

namespace {
struct NumberedText {
  uint8_t number;
  const char* text;
};

// Searched front to back and the first match wins. Any number not listed falls through to the
// range-based wording in ErrorText.
const NumberedText kTexts[] = {
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access Denied"},
    {6, "Invalid file handle"},
    {7, "Memory control blocks destroyed"},
    {8, "Insufficient memory"},
    {9, "Invalid memory block address"},
    {10, "Invalid environment"},
    {11, "Invalid format"},
    {12, "Invalid file access code"},
    {13, "Invalid data"},
    {15, "Invalid drive number"},
    {17, "Not same device"},
    {19, "Attempt to write on write-protected diskette"},
    {99, "File name is a device"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {122, "Invalid directory path"},
    {128, "Printer error, check connection"},
    {137, "Database error - see file TACCESS.ERR"},
    {143, "Invalid date reference"},
    {150, "Disk is write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {154, "CRC error in data"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {255, "User break"},
};
}  // namespace

CountedString ErrorText(uint8_t number) {
  for (const NumberedText& t : kTexts)
    if (t.number == number) return CountedString(t.text, 80);
  // Number 0 is neither in the table nor given a generic text.
  if (number == 0) return CountedString(80);
  char buf[40];
  // The unlisted numbers are worded by range. For example, 16 gives "Dos error 16", 123 gives "I/O
  // error 123", 170 gives "Critical error 170", and 217 gives just "217".
  if (number < 100)
    std::snprintf(buf, sizeof buf, "Dos error %u", number);
  else if (number < 150)
    std::snprintf(buf, sizeof buf, "I/O error %u", number);
  else if (number < 200)
    std::snprintf(buf, sizeof buf, "Critical error %u", number);
  else
    std::snprintf(buf, sizeof buf, "%u", number);
  return CountedString(buf, 80);
}

void FatalError(std::string_view message, uint8_t exitCode) {
  TextAttr = ErrorColour();
  ConWrite("\a");
  // EndWithMessage logs and writes the message, then throws RunEnded through EndQuietly, so
  // control never comes back here, as the [[noreturn]] declaration requires.
  EndWithMessage(message, exitCode);
}
