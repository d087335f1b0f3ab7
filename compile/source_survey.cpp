/*
 * Reads a source a second time as lines and warns wherever the token reader would take a line
 * otherwise than it looks, such as a byte-order mark, a missing or malformed number, too few
 * fields, or a ';' in the system operator's name. SurveySource feeds the file in 32,768-byte
 * blocks to a LineSplitter, whose sink calls OnLine for each line; OnLine also tracks Zone lines
 * against the zone list of the control settings. Finish then adds file-wide warnings: the CRC on
 * pass 1, entries before the first Zone line, and why nothing was stored.
 */
#include "compile/source_survey.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "compile/nodelist_reader.h"
#include "dos/file.h"
#include "text/text_util.h"

namespace {

using nodelist_text::AllDigits;

// What the number of an entry of this kind is, in the words of the warnings.
const char* NumberName(EntryKind kind) {
  // Host entries carry the net number; Pvt, Hold, Down, Boss and plain node entries all fall to
  // "node".
  switch (kind) {
    case EntryKind::Zone:
      return "zone";
    case EntryKind::Region:
      return "region";
    case EntryKind::Host:
      return "net";
    case EntryKind::Hub:
      return "hub";
    case EntryKind::Point:
      return "point";
    default:
      return "node";
  }
}

// Only the first 40 characters are quoted, so a long field cannot swamp the warning.
std::string Quoted(std::string_view text) { return "'" + std::string(text.substr(0, 40)) + "'"; }

// Pads to five digits as the first line writes a CRC: 123 becomes "00123"; a value above 99999 is
// left as it is.
std::string CrcFigure(uint32_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits;
}

bool HoldsSemicolon(std::string_view text) { return text.find(';') != std::string_view::npos; }

// The value of a run of digits, held at 65536 once it is larger than 65535.
uint32_t DigitsValue(std::string_view digits) {
  // Returns as soon as a step passes 65535, so a long run cannot overflow: "70000" gives 7, 70,
  // 700, 7000, then 70000 and so 65536.
  uint32_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return 65536;
  }
  return value;
}

}  // namespace

// On pass 1 nothing is accepted until a Zone line names a listed zone; the other passes start
// accepted.
SourceSurvey::SourceSurvey(const SurveySettings& settings) : settings_(settings), zoneAccepted_(settings.pass != 1) {}

void SourceSurvey::Warn(SurveyWarning warning) {
  // Past kKeptLineWarnings a warning is only counted in notKept; Finish pushes its own warnings
  // directly, past this limit.
  if (warnings.size() < kKeptLineWarnings)
    warnings.push_back(std::move(warning));
  else
    ++notKept;
}

bool SourceSurvey::ZoneListed(uint16_t zone) const {
  const ControlSettings* c = settings_.control;
  // No control settings or an empty zone list accepts every zone; the loop also stops at
  // ZoneList's size should ZoneCount exceed it.
  if (c == nullptr || c->ZoneCount == 0) return true;
  for (int i = 0; i < c->ZoneCount && i < static_cast<int>(c->ZoneList.size()); ++i)
    if (c->ZoneList[static_cast<size_t>(i)] == zone) return true;
  return false;
}

void SourceSurvey::OnLine(const nodelist_text::Line& line) {
  std::string_view text = line.text;
  if (line.number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    // The reader takes the mark as part of the first field: the line is no Zone (or other) entry.
    Warn({1,
                        "a byte-order mark (EF BB BF) stands before the first field: the line is read as "
                        "an entry without a keyword"});
    return;
  }
  const nodelist_text::TokenList list = nodelist_text::Tokens(text);
  const size_t tokenCount = list.count;
  const std::string_view* tokens = list.token;
  if (tokenCount == 0) return;
  // Trailing blanks are trimmed, so a field of blanks becomes empty and "12 " still counts as all
  // digits.
  std::string_view first = tokens[0];
  while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
  // A ';' in the first field makes the line a comment for the reader; a field of blanks is no entry.
  if (first.empty() || HoldsSemicolon(first)) return;

  const EntryKind kind = ClassifyEntry(first);
  if (kind == EntryKind::Boss) return;  // its address is checked by the pass itself
  // Keyword entries hold their number in token 1; a plain node's first token is the number itself,
  // since Tokens drops empty fields (",5,Name" gives "5" first).
  const size_t numberAt = kind == EntryKind::Node ? 0 : 1;
  // For example, a line of just "Zone" has one token where the number should be the second.
  if (tokenCount <= numberAt) {
    Warn({line.number, "a " + std::string(NumberName(kind)) +
                                         " entry without its number: the reader takes it from the next line"});
    return;
  }
  const std::string_view number = numberAt == 0 ? first : tokens[numberAt];
  // The number as the reader takes it: a field with a ';' is read as empty, other characters dropped.
  const uint16_t value = HoldsSemicolon(number) ? 0 : ParseNumber(number.substr(0, 255));
  const std::string read = "read as " + std::to_string(value);
  // A keyword-less first field that starts with a letter is taken for a mistyped keyword; anything
  // else is a malformed node number.
  if (kind == EntryKind::Node && !AllDigits(first)) {
    const char c = first[0];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      Warn({line.number, "unknown keyword " + Quoted(first) + ": the line is read as a node entry, " +
                                           "number " + std::to_string(value)});
    else
      Warn({line.number, "node number " + Quoted(first) + " is not a number: " + read});
  } else if (!AllDigits(number)) {
    Warn(
        {line.number, std::string(NumberName(kind)) + " number " + Quoted(number) + " is not a number: " + read});
  } else if (DigitsValue(number) > 65535) {
    Warn(
        {line.number, std::string(NumberName(kind)) + " number " + Quoted(number) + " is larger than 65535: " + read});
  }

  if (kind == EntryKind::Zone) {
    zoneSeen_ = true;
    zoneAccepted_ = ZoneListed(value);
    anyZoneAccepted_ = anyZoneAccepted_ || zoneAccepted_;
    // Each zone is kept once, in the order first seen, for the no-entry message.
    if (std::find(zonesSeen_.begin(), zonesSeen_.end(), value) == zonesSeen_.end()) zonesSeen_.push_back(value);
  } else if (settings_.pass == 1 && !zoneSeen_) {
    // Only the first such line's number is kept; the count tells how many there were.
    if (beforeZoneCount_++ == 0) beforeZoneLine_ = line.number;
  }
  if (!zoneAccepted_) return;  // the reader passes the rest of the line over

  // Stored entries: the reader takes the number, passes name and location and reads the system operator.
  const size_t needed = numberAt + 4;
  if (tokenCount < needed) {
    Warn({line.number, std::to_string(tokenCount) + " field" + (tokenCount == 1 ? "" : "s") +
                                         " where the entry needs " + std::to_string(needed) +
                                         ": the reader takes the rest from the next line"});
  } else if (HoldsSemicolon(tokens[numberAt + 3])) {
    Warn({line.number, "the system operator's name " + Quoted(tokens[numberAt + 3]) +
                                         " holds a ';': the entry is not stored"});
  }
}

void SourceSurvey::Finish(const nodelist_text::LineSplitter& split, uint32_t entriesStored) {
  // Only pass 1 checks the CRC; the message shows textCrc, though rawCrc was compared as well.
  if (settings_.pass == 1 && split.CrcFails()) {
    warnings.push_back({1, "the first line states the CRC " + CrcFigure(split.statedCrc) + ", the list gives " +
                               CrcFigure(split.textCrc) + ": the list is damaged or incomplete"});
  }
  if (beforeZoneCount_ > 0) {
    warnings.push_back({beforeZoneLine_, std::to_string(beforeZoneCount_) + " entr" +
                                             (beforeZoneCount_ == 1 ? "y" : "ies") +
                                             " before the first Zone line: not stored"});
  }
  // A reason is given only when the compilation stored nothing; the first matching case wins.
  if (entriesStored != 0) return;
  std::string why;
  if (settings_.pass == 1 && !zoneSeen_) {
    why = "it has no Zone line";
  } else if (!zonesSeen_.empty() && !anyZoneAccepted_) {
    std::string zones;
    // At most ten zones are named, then ", ..." marks the rest.
    for (size_t i = 0; i < zonesSeen_.size() && i < 10; ++i) zones += (i ? ", " : "") + std::to_string(zonesSeen_[i]);
    if (zonesSeen_.size() > 10) zones += ", ...";
    why = std::string("USE ZONE leaves out every zone it holds (") + zones + ")";
  } else {
    why = "it holds no entry with a system operator's name";
  }
  warnings.push_back({0, "no entry stored: " + why});
}

SurveyResult SurveySource(int handle, const SurveySettings& settings, uint32_t entriesStored) {
  SourceSurvey survey(settings);
  nodelist_text::LineSplitter split([&](const nodelist_text::Line& line) { survey.OnLine(line); });
  // The survey rereads from offset 0; a failed seek or read gives an empty result, with no
  // warnings at all.
  if (FileSeek(handle, 0, 0) != 0) return {};
  std::array<uint8_t, 32768> block{};
  for (;;) {
    const int32_t got = FileRead(handle, block.data(), static_cast<uint32_t>(block.size()));
    if (got < 0) return {};
    if (got == 0) break;
    split.Feed(block.data(), static_cast<size_t>(got));
  }
  split.Finish();
  survey.Finish(split, entriesStored);
  // In line order; warnings about the file as a whole last.
  std::stable_sort(survey.warnings.begin(), survey.warnings.end(), [](const SurveyWarning& a, const SurveyWarning& b) {
    return (a.line == 0 ? UINT32_MAX : a.line) < (b.line == 0 ? UINT32_MAX : b.line);
  });
  return SurveyResult{std::move(survey.warnings), survey.notKept};
}
