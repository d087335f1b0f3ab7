/*
 * Holds the parameters in a function-local static vector that SetCommandLine replaces; SwitchGiven
 * lowers each parameter and compares it with the letter, "/" plus the letter or "-" plus the
 * letter.
 */
#include "text/command_line.h"

#include "text/text_util.h"

namespace {

std::vector<std::string>& CommandLine() {
  static std::vector<std::string> parameters;
  return parameters;
}

}  // namespace

void SetCommandLine(const std::vector<std::string>& parameters) { CommandLine() = parameters; }

bool SwitchGiven(char letter) {
  const std::string bare(1, letter);
  for (const std::string& p : CommandLine()) {
    const CountedString lower = LowerText(CountedString(p));
    if (lower == bare || lower == "/" + bare || lower == "-" + bare) return true;
  }
  return false;
}
