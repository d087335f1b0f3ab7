/*
 * Reads a program's argument list left to right into options, operands and at most one problem.
 * Each word is either an operand, "--" (after which everything is an operand), or an option looked
 * up among the rules by its long or one-letter form. The first unknown option, unwanted value or
 * missing value stops the reading, and whatever was collected before it is kept.
 */
#include "frame/option_parser.h"

#include <algorithm>
#include <ostream>

bool ParsedOptions::Has(const std::string& name) const {
  // True when the option was given at least once under either form.
  return std::any_of(options.begin(), options.end(), [&](const ParsedOption& o) { return o.name == name; });
}

ParsedOptions ParseOptions(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                           const std::vector<std::string>& dashOperands) {
  ParsedOptions parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      parsed.operands.insert(parsed.operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // A lone "-" is not exempt from option lookup. Unless it is listed in dashOperands, no rule
    // matches it, and it is reported as "unknown option -".
    if (word.empty() || word[0] != '-' ||
        std::find(dashOperands.begin(), dashOperands.end(), word) != dashOperands.end()) {
      parsed.operands.push_back(word);
      continue;
    }
    // Only long forms split at "=". A word like "-q=1" is looked up whole and reported as unknown,
    // and short letters are never bundled, so "-qv" is unknown as well.
    const bool isLong = word.compare(0, 2, "--") == 0;
    const size_t eq = isLong ? word.find('=') : std::string::npos;
    const std::string given = word.substr(0, eq);  // "--log" of "--log=FILE"
    const OptionRule* rule = nullptr;
    for (const OptionRule& s : rules) {
      if (isLong ? given == std::string("--") + s.name : (s.letter != 0 && given == std::string{'-', s.letter})) {
        rule = &s;
        break;
      }
    }
    if (rule == nullptr) {
      parsed.problem = "unknown option " + given;
      break;
    }
    ParsedOption option{rule->name, std::string()};
    if (rule->value == nullptr) {
      if (eq != std::string::npos) {
        parsed.problem = given + " takes no value";
        break;
      }
    } else {
      const bool present = eq != std::string::npos || i + 1 < args.size();
      // Without "=", the next word is consumed as the value even if it begins with "-". So "--log
      // --quiet" logs to a file named "--quiet".
      option.value = eq != std::string::npos ? word.substr(eq + 1) : present ? args[++i] : std::string();
      // With nonEmpty set, both "--log=" and "--log" as the last word are refused.
      if (!present || (rule->nonEmpty && option.value.empty())) {
        parsed.problem = given + " needs " + rule->value;
        break;
      }
    }
    parsed.options.push_back(option);
  }
  return parsed;
}

int UsageError(std::FILE* err, const std::string& program, const std::string& problem, const char* usage) {
  if (!problem.empty()) std::fprintf(err, "%s: %s\n", program.c_str(), problem.c_str());
  std::fputs(usage, err);
  std::fflush(err);
  return kExitUsage;
}

int UsageError(std::ostream& err, const std::string& program, const std::string& problem, const char* usage) {
  if (!problem.empty()) err << program << ": " << problem << '\n';
  err << usage;
  err.flush();
  return kExitUsage;
}
