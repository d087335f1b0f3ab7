// The command-line options of every program of the package, read one way: "--name VALUE" and
// "--name=VALUE" for an option with a value, "--name" for one without, "-x" (and "-x VALUE") where the
// program gives the option a short form. "--" ends the options; every word after it is an operand. Any
// other word beginning with "-" that is not a known option is refused, unless the program lists it as
// an operand (NODECOMP's switches -F and -C, a lone "-" that stands for standard output).
//
// The parser stops at the first problem; the options read before it are kept. A program handles them
// in order (so that "--help --bogus" shows the help and "--bogus --help" the usage error), then the
// problem, then its operands:
//
//   const std::vector<OptionRule> kOptions = {
//       {"help", 'h'}, {"version"}, {"quiet", 'q'}, {"log", 0, "a file name", true}};
//   const ParsedOptions parsed = ParseOptions(args, kOptions);
//   for (const ParsedOption& o : parsed.options) {
//     if (o.name == "help") { std::fputs(kUsage, stdout); return 0; }
//     if (o.name == "log") logPath = o.value;
//     ...
//   }
//   if (!parsed.problem.empty()) return UsageError(stderr, "prog", parsed.problem, kUsage);
//   for (const std::string& operand : parsed.operands) ...
#pragma once

#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

// Exit code of a usage error, as every program of the package uses it.
constexpr int kExitUsage = 64;

struct OptionRule {
  const char* name;             // the long name without its dashes: "log" is --log
  char letter = 0;              // the short form: 'q' is -q; 0 for none
  const char* value = nullptr;  // what the value is ("a file name"), for "--log needs a file name";
                                // nullptr: the option takes no value
  bool nonEmpty = false;        // an empty value is refused like a missing one
};

struct ParsedOption {
  std::string name;   // the long name of the rule, also when the short form was given
  std::string value;  // empty for an option without a value
};

struct ParsedOptions {
  std::vector<ParsedOption> options;  // in command-line order
  std::vector<std::string> operands;  // every other word, in order
  std::string problem;                // not empty: the usage error, described ("unknown option -v")

  bool Has(const std::string& name) const;
};

// Reads the arguments after the program's name. dashOperands are words beginning with "-" that are
// operands rather than options (compared exactly).
ParsedOptions ParseOptions(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
                           const std::vector<std::string>& dashOperands = {});

// The one way a usage error ends: "PROGRAM: PROBLEM" (left out when the problem is empty) and the usage
// on err. Returns kExitUsage. The stream form is for the programs whose tests capture standard error.
int UsageError(std::FILE* err, const std::string& program, const std::string& problem, const char* usage);
int UsageError(std::ostream& err, const std::string& program, const std::string& problem, const char* usage);
