// Fuzz target: any bytes as a list for nodecomp --check, and for the survey a compilation makes after
// each pass. The first byte chooses the size of the pieces the bytes are fed in; the findings must not
// depend on it (the same problems as the bytes fed whole), every finding lies on a line of the text, and
// the survey's warnings likewise.
#include <cstdint>
#include <string>
#include <vector>

#include "compile/nodelist_check.h"
#include "compile/nodelist_lines.h"
#include "compile/source_survey.h"

namespace {

std::vector<CheckProblem> CheckInPieces(const uint8_t* data, size_t size, size_t piece) {
  NodelistCheck check;
  for (size_t at = 0; at < size; at += piece) check.Feed(data + at, size - at < piece ? size - at : piece);
  return check.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  ++data;
  --size;
  const std::vector<CheckProblem> whole = CheckInPieces(data, size, size == 0 ? 1 : size);
  const std::vector<CheckProblem> pieces = CheckInPieces(data, size, piece);
  if (whole.size() != pieces.size()) __builtin_trap();
  uint64_t lineEnds = 0;
  for (size_t i = 0; i < size; ++i) lineEnds += data[i] == '\n' || data[i] == '\r';
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].line != pieces[i].line || whole[i].text != pieces[i].text) __builtin_trap();
    if (whole[i].line < 1 || whole[i].line > lineEnds + 1) __builtin_trap();
  }

  ControlSettings control;
  control.ZoneList[control.ZoneCount++] = static_cast<uint16_t>(piece);
  for (int pass = 1; pass <= 3; ++pass) {
    SourceSurvey survey(SurveySettings{pass, pass == 2 ? &control : nullptr});
    nodelist_text::LineSplitter split([&](const nodelist_text::Line& line) { survey.OnLine(line); });
    for (size_t at = 0; at < size; at += piece) split.Feed(data + at, size - at < piece ? size - at : piece);
    split.Finish();
    survey.Finish(split, static_cast<uint32_t>(piece & 1));
    for (const SurveyWarning& w : survey.warnings)
      if (w.line > lineEnds + 1 || w.text.empty()) __builtin_trap();
  }
  return 0;
}
