// The option parser every program reads its command line with: long options with "=" or a separate
// value, short forms, operands, "--", the words beginning with "-" a program takes as operands, and the
// first problem with the options read before it.
#include "frame/option_parser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// "name" or "name=value" per option, for comparing.
Words Shown(const ParsedOptions& p) {
  Words shown;
  for (const ParsedOption& o : p.options) shown.push_back(o.value.empty() ? o.name : o.name + "=" + o.value);
  return shown;
}

TEST(OptionParserTest, FormsOperandsAndProblems) {
  const std::vector<OptionRule> rules = {
      {"quiet", 'q'}, {"log", 0, "a file name", true}, {"dir", 'd', "a directory"}, {"help", 'h'}};
  const struct Case {
    Words args;
    Words options;
    Words operands;
    std::string problem;
  } cases[] = {
      {{}, {}, {}, ""},
      {{"-q", "--quiet", "--log", "a", "--log=b=c", "-d", "x", "--dir="},
       {"quiet", "quiet", "log=a", "log=b=c", "dir=x", "dir"},
       {},
       ""},
      {{"one", "--log", "-q", "two"}, {"log=-q"}, {"one", "two"}, ""},
      {{"/F", "F", "-F", "--", "--bogus", "-x"}, {}, {"/F", "F"}, "unknown option -F"},
      {{"a", "--", "--quiet", "-"}, {}, {"a", "--quiet", "-"}, ""},
      {{"-q", "--bogus=1", "-h"}, {"quiet"}, {}, "unknown option --bogus"},
      {{"-h", "-v"}, {"help"}, {}, "unknown option -v"},
      {{"-quiet"}, {}, {}, "unknown option -quiet"},
      {{"-qh"}, {}, {}, "unknown option -qh"},
      {{"-"}, {}, {}, "unknown option -"},
      {{"--quiet=yes"}, {}, {}, "--quiet takes no value"},
      {{"--log"}, {}, {}, "--log needs a file name"},
      {{"--log="}, {}, {}, "--log needs a file name"},
      {{"--log", ""}, {}, {}, "--log needs a file name"},
      {{"-d"}, {}, {}, "-d needs a directory"},
      {{"--Quiet"}, {}, {}, "unknown option --Quiet"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ParsedOptions p = ParseOptions(c.args, rules);
    EXPECT_EQ(Shown(p), c.options);
    EXPECT_EQ(p.operands, c.operands);
    EXPECT_EQ(p.problem, c.problem);
  }
}

// Words a program names are operands although they begin with "-"; they are compared exactly.
TEST(OptionParserTest, DashOperands) {
  const ParsedOptions p = ParseOptions({"-F", "-c", "/C", "-"}, {{"quiet", 'q'}}, {"-F", "-c", "-"});
  EXPECT_EQ(p.operands, (Words{"-F", "-c", "/C", "-"}));
  EXPECT_EQ(p.problem, "");
  EXPECT_EQ(ParseOptions({"-f"}, {}, {"-F"}).problem, "unknown option -f");
}

TEST(OptionParserTest, UsageErrorShowsTheProblemAndTheUsage) {
  std::ostringstream err;
  EXPECT_EQ(UsageError(err, "prog", "unknown option -v", "usage: prog\n"), kExitUsage);
  EXPECT_EQ(err.str(), "prog: unknown option -v\nusage: prog\n");
  std::ostringstream bare;
  EXPECT_EQ(UsageError(bare, "prog", "", "usage: prog\n"), 64);
  EXPECT_EQ(bare.str(), "usage: prog\n");
}

}  // namespace
