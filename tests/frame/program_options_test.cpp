// NODECOMP's command line: the options are taken out, the switches left in their order for the switch
// test, and any other word beginning with "-" or a --log without its file is a usage error. The run
// log's line form.
#include "frame/program_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/run_report.h"
#include "text/command_line.h"

namespace {

TEST(ProgramOptionsTest, OptionsAndSwitches) {
  using Args = std::vector<std::string>;
  const struct Case {
    Args args;
    bool help, version, quiet;
    std::string log;
    Args parameters;
    std::string problem;
  } cases[] = {
      {{}, false, false, false, "", {}, ""},
      {{"/F", "c", "-C", "/force"}, false, false, false, "", {"/F", "c", "-C", "/force"}, ""},
      {{"--help"}, true, false, false, "", {}, ""},
      {{"-h", "/F"}, true, false, false, "", {"/F"}, ""},
      {{"--version"}, false, true, false, "", {}, ""},
      {{"-q", "/C", "--log", "/var/log/c"}, false, false, true, "/var/log/c", {"/C"}, ""},
      {{"--quiet", "--log=run.log", "F"}, false, false, true, "run.log", {"F"}, ""},
      {{"--log"}, false, false, false, "", {}, "--log needs a file name"},
      {{"--log="}, false, false, false, "", {}, "--log needs a file name"},
      {{"/F", "--bogus", "--other"}, false, false, false, "", {"/F"}, "unknown option --bogus"},
      {{"--", "--help", "-q"}, false, false, false, "", {"--help", "-q"}, ""},
      {{"f", "-f", "/c", "-c", "/x", "word"}, false, false, false, "", {"f", "-f", "/c", "-c", "/x", "word"}, ""},
      {{"-h", "-v"}, true, false, false, "", {}, "unknown option -v"},
      {{"-quiet"}, false, false, false, "", {}, "unknown option -quiet"},
      {{"-Fx"}, false, false, false, "", {}, "unknown option -Fx"},
      {{"-"}, false, false, false, "", {}, "unknown option -"},
      {{"--quiet=1"}, false, false, false, "", {}, "--quiet takes no value"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ProgramOptions o = ParseProgramOptions(c.args);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.logPath, c.log);
    EXPECT_EQ(o.parameters, c.parameters);
    EXPECT_EQ(o.problem, c.problem);
  }
}

// The log file's name never reaches the switch test: a log named "c" does not mean /C.
TEST(ProgramOptionsTest, TheLogFileIsNoSwitch) {
  SetCommandLine(ParseProgramOptions({"--log", "c", "--log", "F"}).parameters);
  EXPECT_FALSE(SwitchGiven('c'));
  EXPECT_FALSE(SwitchGiven('f'));
  SetCommandLine({});
}

TEST(RunLogTest, LineForm) {
  LocalDateTime when;
  when.year = 2026, when.month = 12, when.day = 4, when.hour = 3, when.minute = 7, when.second = 9;
  EXPECT_EQ(LogLine(LogMark::kEvent, when, 4711, "Start"), "+ 04 Dec 03:07:09 [4711] Start");
  EXPECT_EQ(LogLine(LogMark::kError, when, 1, "two\r\nlines\x1b"), "! 04 Dec 03:07:09 [1] two  lines?");
  when.month = 1;
  EXPECT_EQ(LogLine(LogMark::kWarning, when, 2, "w"), "? 04 Jan 03:07:09 [2] w");
  EXPECT_EQ(LogLine(LogMark::kDetail, when, 2, "d"), ": 04 Jan 03:07:09 [2] d");
}

}  // namespace
