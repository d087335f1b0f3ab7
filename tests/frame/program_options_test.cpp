// NODECOMP's command line: the options are taken out, the switches left in their order for the switch
// test, and any other word beginning with "-" or a --log without its file is a usage error. The run
// log's line form.
#include "frame/program_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/run_report.h"
#include "testing/fault_host.h"
#include "text/command_line.h"

namespace {

TEST(ProgramOptionsTest, OptionsAndSwitches) {
  using Args = std::vector<std::string>;
  // Each case holds a command line and what the parse must give: switches such as "/F", "c", "-C"
  // and "-f" stay in parameters in their order, while "-quiet" and "-Fx" are usage problems.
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
      {{"--check", "a.lst", "B.PVT"}, false, false, false, "", {"a.lst", "B.PVT"}, ""},
      {{"f", "-f", "/c", "-c", "/x", "word"}, false, false, false, "", {"f", "-f", "/c", "-c", "/x", "word"}, ""},
      {{"-h", "-v"}, true, false, false, "", {}, "unknown option -v"},
      {{"-quiet"}, false, false, false, "", {}, "unknown option -quiet"},
      {{"-Fx"}, false, false, false, "", {}, "unknown option -Fx"},
      {{"-"}, false, false, false, "", {}, "unknown option -"},
      {{"--quiet=1"}, false, false, false, "", {}, "--quiet takes no value"},
  };
  // The trace holds the joined words, so a failing case names its command line.
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ProgramOptions o = ParseProgramOptions(c.args);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.logPath, c.log);
    // Reading stops at the first problem: "/F --bogus --other" keeps "/F" and names only
    // "--bogus", and "-h -v" keeps help set alongside its problem.
    EXPECT_EQ(o.parameters, c.parameters);
    EXPECT_EQ(o.problem, c.problem);
    // check is expected only when "--check" is the first word, and the words after it land in
    // parameters, as "a.lst" and "B.PVT" do.
    EXPECT_EQ(o.check, c.args.size() > 0 && c.args[0] == "--check");
  }
}

// The log file's name never reaches the switch test: a log named "c" does not mean /C.
TEST(ProgramOptionsTest, TheLogFileIsNoSwitch) {
  // Both "--log" values are taken out as the log file, so the parameters handed to the command
  // line are empty.
  SetCommandLine(ParseProgramOptions({"--log", "c", "--log", "F"}).parameters);
  EXPECT_FALSE(SwitchGiven('c'));
  EXPECT_FALSE(SwitchGiven('f'));
  // Resets the shared command line so later tests see no switches.
  SetCommandLine({});
}

// Each line is a mark, day, month name, time, the number in brackets and the text; the year is not
// written.
TEST(RunLogTest, LineForm) {
  LocalDateTime when;
  when.year = 2026, when.month = 12, when.day = 4, when.hour = 3, when.minute = 7, when.second = 9;
  EXPECT_EQ(LogLine(LogMark::kEvent, when, 4711, "Start"), "+ 04 Dec 03:07:09 [4711] Start");
  // Carriage return and line feed each become a space and the escape character a "?", so
  // "two\r\nlines\x1b" becomes "two  lines?".
  EXPECT_EQ(LogLine(LogMark::kError, when, 1, "two\r\nlines\x1b"), "! 04 Dec 03:07:09 [1] two  lines?");
  when.month = 1;
  EXPECT_EQ(LogLine(LogMark::kWarning, when, 2, "w"), "? 04 Jan 03:07:09 [2] w");
  EXPECT_EQ(LogLine(LogMark::kDetail, when, 2, "d"), ": 04 Jan 03:07:09 [2] d");
}

// Warnings: at most 20 of a file on standard error and in the log, then one line with the count of the
// rest; a quiet run keeps them off standard error unless it failed, and the log has them either way.
class RunWarningTest : public ::testing::Test {
 protected:
  // Installs the capturing host for the test; TearDown clears the report state, removes the log
  // and puts the previous host back.
  void SetUp() override { previous_ = SetHost(&host_); }
  void TearDown() override {
    RunReportReset();
    std::remove(log_.c_str());
    SetHost(previous_);
  }
  std::string Log() {
    std::ifstream f(log_);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  FaultHost host_{&CurrentHost()};
  Host* previous_ = nullptr;
  // The random seed in the name keeps runs with different seeds from sharing one log file.
  std::string log_ = "/tmp/mg-warnings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".log";
};

TEST_F(RunWarningTest, TwentyPerFileThenTheCountOfTheRest) {
  RunReportStart(RunReportOptions{false, log_}, "Start");
  for (int i = 1; i <= 25; ++i) RunWarning("/nl/NODELIST.362", static_cast<uint32_t>(i), "bad line");
  RunWarning("/nl/MGNODE.CTL", 0, "the file as a whole\x1b");
  RunWarningsDone("/nl/NODELIST.362");
  std::string expected;
  for (int i = 1; i <= 20; ++i) expected += "/nl/NODELIST.362:" + std::to_string(i) + ": warning: bad line\n";
  expected += "/nl/MGNODE.CTL: warning: the file as a whole?\n";
  expected += "/nl/NODELIST.362: warning: 5 more warnings about this file not shown\n";
  EXPECT_EQ(host_.TakeErrorOutput(), expected);
  // 21: the 20 shown plus the MGNODE.CTL one; the five held back are not counted.
  EXPECT_EQ(RunWarningCount(), 21);
  RunReportEnd(255);
  const std::string log = Log();
  EXPECT_NE(log.find("] /nl/NODELIST.362:20: warning: bad line\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("NODELIST.362:21:"), std::string::npos) << log;
  // The log keeps the same limit of 20, and "? " is the warning mark that LogLine writes.
  EXPECT_NE(log.find("? "), std::string::npos) << log;
}

TEST_F(RunWarningTest, AQuietRunShowsThemOnlyWhenItFailed) {
  // Exit code 255 ends the run with its warnings still held; 2 prints them on standard error at
  // the end.
  for (const int exitCode : {255, 2}) {
    RunReportStart(RunReportOptions{true, log_}, "Start");
    RunWarning("/nl/NODELIST.362", 3, "bad line");
    EXPECT_EQ(host_.TakeErrorOutput(), "");
    RunReportEnd(exitCode);
    EXPECT_EQ(host_.TakeErrorOutput(), exitCode == 255 ? "" : "/nl/NODELIST.362:3: warning: bad line\n");
  }
  const std::string log = Log();
  const size_t first = log.find("/nl/NODELIST.362:3: warning: bad line");
  ASSERT_NE(first, std::string::npos) << log;
  // The warning is in the log twice, once for each run, so the second start adds to the same file.
  EXPECT_NE(log.find("/nl/NODELIST.362:3: warning: bad line", first + 1), std::string::npos) << log;
}

}  // namespace
