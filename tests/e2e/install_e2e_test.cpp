// The programs as a sysop gets them: `cmake --install` of the build into a fresh prefix, then every
// installed program run from there. The install holds the programs, their manual pages, the systemd
// units and the package's copyright and changelog, and nothing else; every program answers --help and
// --version, takes its options in the forms of the one option parser and refuses any other word
// beginning with "-"; NODECOMP's settings message is followed by the hint that names the path tried and
// the mgsys command that helps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// The pages of man/, as "name.1" or "name.5" (a blank-separated list from the build).
std::vector<std::string> ManPages() {
  std::vector<std::string> names;
  std::stringstream list(MG_MAN_PAGES);
  for (std::string name; list >> name;) names.push_back(name);
  return names;
}

// The programs every install holds, each with its manual page.
const char* const kCorePrograms[] = {"nodecomp", "trayshift", "mgsys", "mgdump", "mglookup"};

class InstalledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult r = RunProcess({{CMAKE_COMMAND, "--install", MG_BINARY_DIR, "--prefix", prefix_.path()}});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  }
  std::string Bin(const std::string& program) const { return prefix_ / ("bin/" + program); }

  // Regular files under the prefix, relative to it.
  std::set<std::string> InstalledFiles() const {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(prefix_.path()))
      if (e.is_regular_file()) files.insert(fs::relative(e.path(), prefix_.path()).string());
    return files;
  }
  std::vector<std::string> Programs() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(prefix_ / "bin")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TestDir prefix_;
};

TEST_F(InstalledTest, ProgramsManualPagesUnitsAndPackageDocumentsOnly) {
  std::set<std::string> expected;
  for (const std::string& page : ManPages()) {
    const char section = page.back();
    // A section-1 page for each program; section 5 for the files the sysop writes. Compressed.
    if (section == '1') expected.insert("bin/" + page.substr(0, page.size() - 2));
    expected.insert(std::string("share/man/man") + section + "/" + page + ".gz");
  }
  for (const char* unit : {"nodecomp.service", "nodecomp.timer", "nlupdate.service", "nlupdate.timer", "nlupdate.path"})
    expected.insert(std::string("lib/systemd/system/") + unit);
  expected.insert("share/doc/marrowgate-nodecomp/copyright");
  expected.insert("share/doc/marrowgate-nodecomp/changelog.gz");
  expected.insert("share/lintian/overrides/marrowgate-nodecomp");  // nodecomp is linked static on purpose
  for (const char* core : kCorePrograms) {
    EXPECT_EQ(expected.count(std::string("bin/") + core), 1u) << core << " has no manual page";
  }
  EXPECT_EQ(InstalledFiles(), expected);
  EXPECT_FALSE(fs::exists(Bin("mgnlgen")));
}

// Every installed program (and the generator, from the build) keeps the conventions of the command line.
TEST_F(InstalledTest, HelpVersionAndUnknownOptions) {
  std::vector<std::string> programs;
  const std::vector<std::string> installed = Programs();
  for (const char* core : kCorePrograms)
    EXPECT_EQ(std::count(installed.begin(), installed.end(), core), 1) << core << " is not installed";
  for (const std::string& name : installed) programs.push_back(Bin(name));
  programs.push_back(MGNLGEN_BIN);
  for (const std::string& program : programs) {
    const std::string name = fs::path(program).filename().string();
    SCOPED_TRACE(name);
    const ProcessResult help = RunProcess({{program, "--help"}});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const ProcessResult version = RunProcess({{program, "--version"}});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, name + " " + MG_PACKAGE_VERSION + "\n");
    const ProcessResult unknown = RunProcess({{program, "--no-such-option"}});
    EXPECT_EQ(unknown.exitCode, 64);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err.rfind(name + ": unknown option --no-such-option\nusage: " + name, 0), 0u) << unknown.err;
  }
}

// A usage error beside NODECOMP's own switches runs nothing; -h is the short form of --help.
TEST_F(InstalledTest, NodecompUsageErrorRunsNothing) {
  TestDir work;
  const ProcessResult refused = RunProcess({{Bin("nodecomp"), "/F", "--bogus"}, {"MG=" + work.path()}, work.path()});
  EXPECT_EQ(refused.exitCode, 64);
  EXPECT_TRUE(fs::is_empty(work.path()));
  const ProcessResult help = RunProcess({{Bin("nodecomp"), "-h"}});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("F, /F, -F"), std::string::npos) << help.out;
}

// The option forms every program accepts and refuses. An accepted line ends with --help, so that the
// usage (exit code 0) shows every word before it was taken; mgsys, which has no --help after a command,
// shows it by getting as far as the missing settings file (2). A refused word shows the problem and the
// usage (64), and nothing is written.
TEST_F(InstalledTest, AcceptedAndRefusedOptionForms) {
  using Words = std::vector<std::string>;
  const struct Case {
    std::string program;
    Words args;
    int exitCode;
    std::string problem;  // refused: the line before the usage
  } cases[] = {
      {"nodecomp", {"/F", "c", "-C", "-f", "/x", "word", "-q", "--log=run.log", "--log", "run.log", "--help"}, 0, ""},
      {"nodecomp", {"-v"}, 64, "unknown option -v"},
      {"nodecomp", {"/F", "-quiet"}, 64, "unknown option -quiet"},
      {"nodecomp", {"-Fx"}, 64, "unknown option -Fx"},
      {"nodecomp", {"--quiet=1"}, 64, "--quiet takes no value"},
      {"nodecomp", {"--log"}, 64, "--log needs a file name"},
      {"trayshift", {"word", "/x", "--help"}, 0, ""},
      {"trayshift", {"-x"}, 64, "unknown option -x"},
      {"trayshift", {"--version=2"}, 64, "--version takes no value"},
      {"mgsys", {"set", "none/Mg.Sys", "--country=49", "--address", "2:270/17", "--no-snow"}, 2, ""},
      {"mgsys", {"set", "Mg.Sys", "-x"}, 64, "unknown option -x"},
      {"mgsys", {"set", "Mg.Sys", "--country"}, 64, "--country needs a value"},
      {"mgdump", {"--lines", "--dir=/tmp", "--dir", "/tmp", "--help"}, 0, ""},
      {"mgdump", {"--lines=1"}, 64, "--lines takes no value"},
      {"mgdump", {"-l", "NODELIST.MGX"}, 64, "unknown option -l"},
      {"mglookup", {"--json", "--sys=Mg.Sys", "--dir", "nl", "--sysop=Jo Sysop", "--help"}, 0, ""},
      {"mglookup", {"-j", "2:270/17"}, 64, "unknown option -j"},
      {"mglookup", {"--sys=", "2:270/17"}, 64, "--sys needs a file"},
      {"nlupdate",
       {"--dir=/x", "--inbound", "/y", "--keep=3", "--unpack", "ARC=nomarch %f", "-q", "--log=l", "--dry-run",
        "--help"},
       0,
       ""},
      {"nlupdate", {"-n"}, 64, "unknown option -n"},
      {"nlupdate", {"--clean=1"}, 64, "--clean takes no value"},
      {"mgnlgen", {"--seed=5", "--day", "12", "--expected=x", "--lf", "--help"}, 0, ""},
      {"mgnlgen", {"-s", "5"}, 64, "unknown option -s"},
      {"mgnlgen", {"--seed"}, 64, "--seed needs a number"},
  };
  TestDir work;
  for (const Case& c : cases) {
    std::string line = c.program;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    Words argv{c.program == "mgnlgen" ? std::string(MGNLGEN_BIN) : Bin(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunProcess({argv, {"MG=" + work.path()}, work.path()});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 64) {
      EXPECT_EQ(r.err.rfind(c.program + ": " + c.problem + "\nusage: " + c.program, 0), 0u) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_TRUE(fs::is_empty(work.path()));
}

// A missing or invalid Mg.Sys: the screen's message on standard output as before, then one line on
// standard error with the host path tried and the mgsys command; the command it names works.
TEST_F(InstalledTest, SettingsFileHint) {
  TestDir sys, cwd;
  const std::string mgSys = sys / "Mg.Sys";
  const ProcessResult missing = RunProcess({{Bin("nodecomp")}, {"MG=" + sys.path()}, cwd.path()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, "Can't open control file - run Setup to correct.\n");
  EXPECT_EQ(missing.err, "No settings file " + mgSys + " or " + (cwd / "Mg.Sys") + "; make one with: mgsys create " +
                             mgSys + " --nodelist-dir DIR --address ZONE:NET/NODE\n");

  sys.Write("Mg.Sys", std::string(100, 'x'));
  const ProcessResult invalid = RunProcess({{Bin("nodecomp")}, {"MG=" + sys.path()}, cwd.path()});
  EXPECT_EQ(invalid.exitCode, 2);
  EXPECT_EQ(invalid.out, "Read error in control file - run Setup to correct.\n");
  EXPECT_EQ(invalid.err, "Read " + mgSys + "; write a new one with: mgsys create --force " + mgSys +
                             " --nodelist-dir DIR --address ZONE:NET/NODE\n");

  // The command as the hint gives it, with the fields filled in: NODECOMP gets past its settings.
  const ProcessResult made =
      RunProcess({{Bin("mgsys"), "create", "--force", mgSys, "--nodelist-dir", cwd.path(), "--address", "2:270/17"}});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  cwd.Write("NODELIST.001", ";A list\r\nZone,2,Z,Place,Jo_Sysop,1-2-3,9600\r\n");
  cwd.Write("MGNODE.CTL", "; nothing to add\r\n");
  const ProcessResult run = RunProcess({{Bin("nodecomp")}, {"MG=" + sys.path()}, cwd.path()});
  EXPECT_EQ(run.exitCode, 255) << run.out << run.err;
  EXPECT_EQ(run.err, "");
}

// A mail directory for runs of the installed nodecomp: Mg.Sys in sys/, a small nodelist and a control
// file in nl/.
class InstalledRunTest : public InstalledTest {
 protected:
  void SetUp() override {
    InstalledTest::SetUp();
    mail_.MakeDir("sys");
    mail_.MakeDir("nl");
    const ProcessResult made = RunProcess(
        {{Bin("mgsys"), "create", mail_ / "sys/Mg.Sys", "--nodelist-dir", mail_ / "nl", "--address", "2:270/17"}});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    mail_.Write("nl/NODELIST.001", ";A list\r\nZone,2,Z,Place,Jo_Sysop,1-2-3,9600\r\n,1,N,P,Al_B,1-2-4,9600\r\n");
    mail_.Write("nl/MGNODE.CTL", "; nothing to add\r\n");
  }
  ProcessResult Nodecomp(const std::vector<std::string>& args, const std::string& mg = "") {
    std::vector<std::string> argv{Bin("nodecomp")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess({argv, {"MG=" + (mg.empty() ? mail_ / "sys" : mg)}, mail_ / "nl", Input::Text, "y"});
  }
  // The log's lines without their marks' time and process id: "+ text".
  std::vector<std::string> LogEvents() const {
    std::vector<std::string> events;
    std::istringstream in(mail_.Read("run.log"));
    for (std::string line; std::getline(in, line);) {
      // "M DD Mon HH:MM:SS [PID] text"
      EXPECT_GE(line.size(), 25u) << line;
      if (line.size() < 25) continue;
      EXPECT_TRUE(std::string("+:?!").find(line[0]) != std::string::npos) << line;
      EXPECT_EQ(line.substr(1, 1) + line.substr(4, 1) + line.substr(8, 1) + line.substr(17, 2), "    [") << line;
      EXPECT_EQ(line.substr(11, 1) + line.substr(14, 1), "::") << line;
      const size_t close = line.find("] ", 19);
      EXPECT_NE(close, std::string::npos) << line;
      if (close != std::string::npos) events.push_back(line.substr(0, 1) + " " + line.substr(close + 2));
    }
    return events;
  }
  TestDir mail_;
};

// --quiet: a good run and a run with nothing to do print nothing at all (the question is answered N
// even with "y" waiting on the input); a failed run shows what it showed on the screen. --log appends a
// line per event, the failure and every exit code included.
TEST_F(InstalledRunTest, QuietAndLog) {
  const std::string log = mail_ / "run.log";
  const ProcessResult compiled = Nodecomp({"--quiet", "--log", log});
  EXPECT_EQ(compiled.exitCode, 255);
  EXPECT_EQ(compiled.out, "");
  EXPECT_EQ(compiled.err, "");
  EXPECT_TRUE(fs::exists(mail_ / "nl/NODELIST.MGX") || fs::exists(mail_ / "nl/NodeList.Mgx"));

  const ProcessResult unchanged = Nodecomp({"-q", "--log=" + log});
  EXPECT_EQ(unchanged.exitCode, 255);
  EXPECT_EQ(unchanged.out, "");
  EXPECT_EQ(unchanged.err, "");

  const ProcessResult failed = Nodecomp({"-q", "--log", log}, mail_ / "nowhere");
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_EQ(failed.out, "Can't open control file - run Setup to correct.\n");
  EXPECT_NE(failed.err.find("mgsys create"), std::string::npos) << failed.err;

  const std::vector<std::string> events = LogEvents();
  auto count = [&](const std::string& start) {
    return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(start, 0) == 0; });
  };
  std::string all;
  for (const std::string& e : events) all += e + "\n";
  EXPECT_EQ(count("+ Start, nodecomp "), 3) << all;
  // The compilation: what and why, the entries per source, the sorts and the entries per index.
  const std::string nodelist = mail_ / "nl/NODELIST.001";
  EXPECT_EQ(count("+ Compiling " + nodelist + ": the indexes are missing or hold no complete compilation"), 1) << all;
  EXPECT_EQ(count(": " + nodelist + ": 2 entries stored"), 1) << all;
  EXPECT_EQ(count(": Sorting index in memory, 2 records"), 1) << all;
  EXPECT_EQ(count(": NodeList.Mgx: 2 entries"), 1) << all;
  EXPECT_EQ(count(": Sorting userlist in memory, 2 records"), 1) << all;
  EXPECT_EQ(count(": UserList.Mgx: 2 entries"), 1) << all;
  // The run with nothing to do says so and why.
  EXPECT_EQ(count("+ Nothing compiled: "), 1) << all;
  EXPECT_EQ(count("+ End, exit code 255, "), 2) << all;
  EXPECT_EQ(count("! Can't open control file - run Setup to correct."), 1) << all;
  EXPECT_EQ(count("+ End, exit code 2, "), 1) << all;
  EXPECT_EQ(events.back().rfind("+ End, exit code 2, ", 0), 0u) << all;
}

// A compilation that fails: the quiet run shows everything it showed, the error at the end, and the log
// holds the error and the exit code.
TEST_F(InstalledRunTest, QuietShowsACompileFailure) {
  mail_.Write("nl/MGPOINT.PVT", "Boss,none\r\n,1,Pt,Place,Pat_Point,-Unpublished-,9600\r\n");
  const ProcessResult r = Nodecomp({"--quiet", "--log", mail_ / "run.log", "/F"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("Processing nodelist: " + (mail_ / "nl/NODELIST.001") + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nInvalid boss address: none\n"), std::string::npos) << r.out;
  const std::vector<std::string> events = LogEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "! Invalid boss address: none");
  EXPECT_EQ(events.back().rfind("+ End, exit code 2, ", 0), 0u) << events.back();
}

// A log that cannot be written is reported once, on standard error, and the run goes on.
TEST_F(InstalledRunTest, UnwritableLog) {
  const ProcessResult r = Nodecomp({"--log", mail_ / "missing-dir/run.log", "/F"});
  EXPECT_EQ(r.exitCode, 255) << r.out;
  EXPECT_EQ(r.err, "nodecomp: cannot write the log " + (mail_ / "missing-dir/run.log") +
                       ": No such file or directory; the run goes on\n");
}

}  // namespace
