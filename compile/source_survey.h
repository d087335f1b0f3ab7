// The survey of a nodelist source after its pass: warnings about lines the token reader passed over or
// read a number from only in part, a byte-order mark, a header CRC that does not hold, and why a source
// gave no entry. The survey reads the source again, line by line, once the pass is over; it never
// changes what the pass read or stored.
//
// Warnings, each on the line it concerns:
//  - a first field that is no keyword and not a number ("unknown keyword"), a number field that is not
//    wholly a number or is larger than 65535 (the number the reader took is named);
//  - an entry the pass stores with fewer fields than it needs (number, name, location, system operator):
//    the reader takes the rest from the next line;
//  - a system operator's name that holds a ';': the reader drops it and the entry is not stored;
//  - entries before the first Zone line of the numbered nodelist (not stored), once, with their count;
//  - a UTF-8 byte-order mark before the first field;
//  - on line 1 of the numbered nodelist: a stated CRC that the text does not give (both figures).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compile/nodelist_lines.h"
#include "control/control_settings.h"

struct SurveyWarning {
  uint32_t line = 0;  // 0: the file as a whole
  std::string text;
};

struct SurveySettings {
  int pass = 1;                              // 1 numbered nodelist (CRC, Zone line needed), 2 private, 3 point list
  const ControlSettings* control = nullptr;  // the zone list; null: every zone
};

// The rules, fed one line at a time (the text after the splitter).
class SourceSurvey {
 public:
  explicit SourceSurvey(const SurveySettings& settings);
  void OnLine(const nodelist_text::Line& line);
  // The end of the source: the warnings that need the whole file. entriesStored: what the pass stored.
  void Finish(const nodelist_text::LineSplitter& split, uint32_t entriesStored);

  // The warnings in the order found; of the line warnings only the first kKeptLineWarnings are kept (more
  // than are ever shown of one file), the rest only counted, so that a source of any size costs little.
  static constexpr size_t kKeptLineWarnings = 64;
  std::vector<SurveyWarning> warnings;
  uint32_t notKept = 0;

 private:
  void Warn(SurveyWarning warning);
  bool ZoneListed(uint16_t zone) const;

  SurveySettings settings_;
  bool zoneAccepted_;
  bool zoneSeen_ = false;
  std::vector<uint16_t> zonesSeen_;
  bool anyZoneAccepted_ = false;
  uint32_t beforeZoneLine_ = 0;  // first entry line before the first Zone line (numbered nodelist)
  uint32_t beforeZoneCount_ = 0;
};

struct SurveyResult {
  std::vector<SurveyWarning> warnings;  // in line order, warnings about the file as a whole last
  uint32_t notKept = 0;                 // further line warnings, counted only
};

// Reads the open source (from its start, through the DOS layer) and surveys it. A read that fails ends
// the survey quietly: the warnings are observations, never a reason to fail.
SurveyResult SurveySource(int handle, const SurveySettings& settings, uint32_t entriesStored);
