// Nodelist texts and nodediffs: the line rules, the nodediff commands and the CRC a nodelist's first
// line carries.
//
// A nodelist or nodediff text ends at its first 0x1A byte (the end mark) or at the end of the file.
// Lines end in CR LF, LF or a lone CR; a last line without a line end is still a line. A list this
// program writes has every line ended by CR LF and the 0x1A end mark after the last one, as lists are
// distributed.
//
// A nodediff's first line is a copy of the first line of the list it applies to; each further line is a
// command, an upper-case letter and a decimal number (blanks between them and after the number are
// allowed):
//   A n   add the n lines that follow the command in the nodediff
//   C n   copy the next n lines of the old list
//   D n   delete (skip) the next n lines of the old list
// The old list's lines are taken in order from its first line on; lines the commands never reach are
// not part of the new list.
//
// The first line of a list ends in a 5-digit number: the CRC-16 (polynomial 0x1021, initial value 0,
// no reflection) of every byte after the first line's line end, up to and including the last line's
// CR LF (the end mark excluded), as the list is written with CR LF line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nlupdate {

constexpr char kEndMark = 0x1A;

// The lines of a text, without their line ends, up to the end mark.
std::vector<std::string_view> SplitLines(std::string_view text);

// The text of lines as distributed: each line followed by CR LF, then the end mark.
std::string JoinListLines(const std::vector<std::string_view>& lines);

// CRC-16 with polynomial 0x1021 and initial value 0 (no reflection, no final inversion).
uint16_t NodelistCrc(const uint8_t* bytes, size_t count, uint16_t crc = 0);

// The CRC a list states and the one its text gives.
struct CrcCheck {
  bool stated = false;       // the first line ends in a 5-digit number
  uint32_t statedValue = 0;  // that number (it may exceed 65535, and then never matches)
  uint16_t computed = 0;     // the CRC of the text after the first line
  bool Matches() const { return stated && statedValue == computed; }
};
// Checks a text as written by JoinListLines (CR LF line ends, the end mark last or absent).
CrcCheck CheckListCrc(std::string_view listText);
// The CRC value as a list's first line writes it: five digits with leading zeros.
std::string CrcText(uint32_t value);

enum class DiffError {
  kNone,
  kEmptyDiff,         // the nodediff has no first line
  kFirstLineDiffers,  // its first line is not the old list's first line
  kBadCommand,        // a line where a command belongs is none
  kBeyondListEnd,     // C or D reaches past the old list's last line
  kBeyondDiffEnd,     // A wants more lines than the nodediff holds
};

struct DiffResult {
  DiffError error = DiffError::kNone;
  size_t diffLine = 0;  // 1-based nodediff line of the failing command (kBadCommand, kBeyond...)
  std::string command;  // that line's text, cut to 40 characters
  std::string newList;  // the new list as distributed (JoinListLines); empty on an error
  bool ok() const { return error == DiffError::kNone; }
};

// Applies a nodediff to an old list (both as read from disk, any line ends).
DiffResult ApplyNodediff(std::string_view oldList, std::string_view nodediff);

// The reason of a failed application in words, e.g. "command beyond the end of the old list (line 7:
// C380)".
std::string DiffErrorText(const DiffResult& result);

}  // namespace nlupdate
