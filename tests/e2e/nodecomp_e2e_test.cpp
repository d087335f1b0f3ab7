// NODECOMP end to end: the real program in a temporary directory with a settings file written by the real
// mgsys, its output piped (plain text, no escape sequence) or on a pseudo-terminal (colours, cursor hidden
// and shown again, input mode restored).
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "frame/system_file.h"
#include "frame/version.h"
#include "tests/support/test_dir.h"

namespace {

const std::string kHint = " - run Setup to correct.";

class NodecompTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessResult made = RunProcess({{MGSYS_BIN, "create", dir_ / "Mg.Sys", "--nodelist-dir", dir_.path(), "--address",
                                      "2:270/17", "--country", "49"},
                                     {},
                                     dir_.path()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // A nodelist to compile and a control file, so that a run goes through to its normal end.
    dir_.Write("NODELIST.001", "Zone,2,Europe,Somewhere,Zone_Sysop,1-1-1,9600\r\n");
    dir_.Write("MGNODE.CTL", "; nothing to control\r\n");
  }

  // The output of a normal end starts with the banner; the compilation's lines follow it.
  static bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
  }

  ProcessResult Nodecomp(std::vector<std::string> args = {}, Input input = Input::DevNull,
                         std::vector<std::string> env = {}) {
    args.insert(args.begin(), NODECOMP_BIN);
    if (env.empty()) env.push_back("MG=" + dir_.path());
    return RunProcess({args, env, dir_.path(), input, "y\n"});
  }

  void Damage(size_t offset) {
    std::string bytes = dir_.Read("Mg.Sys");
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x20);
    dir_.Write("Mg.Sys", bytes);
  }

  std::string Banner() const {
    return std::string("\nNODECOMP ") + kMgVersion + " - Marrowgate nodelist compiler\n" + kMgCopyright + "\n\n";
  }

  TestDir dir_;
};

TEST_F(NodecompTest, ValidSettingsShowTheBannerAndEndWith255) {
  for (Input input : {Input::DevNull, Input::Closed, Input::Text}) {
    const ProcessResult r = Nodecomp({}, input);
    EXPECT_EQ(r.exitCode, 255) << r.err << r.out;
    EXPECT_TRUE(StartsWith(r.out, Banner())) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(NodecompTest, EachSettingsFailureShowsItsMessageAndEndsWith2) {
  const std::string valid = dir_.Read("Mg.Sys");
  std::mt19937 random(2024);
  std::string noise(SysFile::kSize, 0);
  for (char& c : noise) c = static_cast<char>(random());
  const struct {
    const char* what;
    std::function<void()> prepare;
    const char* message;
  } cases[] = {
      {"no file", [&] { std::filesystem::remove(dir_ / "Mg.Sys"); }, "Can't open control file"},
      {"a directory",
       [&] {
         std::filesystem::remove(dir_ / "Mg.Sys");
         dir_.MakeDir("Mg.Sys");
       },
       "Can't open control file"},
      {"0 bytes", [&] { dir_.Write("Mg.Sys", ""); }, "Read error in control file"},
      {"14,698 bytes", [&] { dir_.Write("Mg.Sys", valid.substr(0, SysFile::kSize - 1)); },
       "Read error in control file"},
      {"random bytes", [&] { dir_.Write("Mg.Sys", noise); }, "System file revision level mismatch"},
      {"revision", [&] { Damage(6); }, "System file revision level mismatch"},
      {"fingerprint", [&] { Damage(2); }, "Fingerprint missing or invalid"},
      {"a directory byte", [&] { Damage(SysFile::kNodelistDir); }, "System data integrity violation"},
      {"a far byte", [&] { Damage(12000); }, "System data integrity violation"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_ / "Mg.Sys");
    dir_.Write("Mg.Sys", valid);
    c.prepare();
    const ProcessResult r = Nodecomp();
    EXPECT_EQ(r.exitCode, 2) << c.what;
    EXPECT_EQ(r.out, std::string(c.message) + kHint + "\n") << c.what;
  }
}

TEST_F(NodecompTest, OddArgumentsAndEnvironmentsDoNotCrash) {
  const std::vector<std::vector<std::string>> argLists = {{"/F"}, {"-c", "/C", "f"},        {"/force", "--", "-", "/"},
                                                          {""},   {std::string(5000, 'f')}, {"\xff\x01/\x1b[31m"}};
  for (const auto& args : argLists) {
    const ProcessResult r = Nodecomp(args);
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(StartsWith(r.out, Banner())) << r.out;
  }
  // A 10,000-character MG names no directory: the settings file of the current directory is used.
  const ProcessResult r = Nodecomp({}, Input::DevNull, {"MG=" + std::string(10000, 'x')});
  EXPECT_EQ(r.exitCode, 255) << r.out;
}

TEST_F(NodecompTest, ProgramFilesNotFound) {
  dir_.MakeDir("bin");
  dir_.MakeDir("work");
  std::filesystem::copy_file(NODECOMP_BIN, dir_ / "bin/nc");
  std::filesystem::permissions(dir_ / "bin/nc", std::filesystem::perms::owner_all);
  const ProcessResult r = RunProcess({{dir_ / "bin/nc"}, {}, dir_ / "work"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "\nCan not find the necessary program files: " + (dir_ / "work/nodecomp") + "\n");
  // Renamed, with the program file in the MG directory: found there.
  dir_.Write("nodecomp", "stands for the program file");
  const ProcessResult found = RunProcess({{dir_ / "bin/nc"}, {"MG=" + dir_.path()}, dir_ / "work"});
  EXPECT_EQ(found.exitCode, 255) << found.out;
}

// Without MG and without a settings file beside the installed program or in the current directory, the
// hint asks for MG rather than proposing a settings file beside the program.
TEST_F(NodecompTest, WithoutMgTheHintAsksForIt) {
  dir_.MakeDir("bin");
  dir_.MakeDir("work");
  std::filesystem::copy_file(NODECOMP_BIN, dir_ / "bin/nodecomp");
  std::filesystem::permissions(dir_ / "bin/nodecomp", std::filesystem::perms::owner_all);
  const ProcessResult r = RunProcess({{dir_ / "bin/nodecomp"}, {}, dir_ / "work"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "No settings file " + (dir_ / "bin/Mg.Sys") + " or " + (dir_ / "work/Mg.Sys") +
                       "; set MG to the mail system's directory (MG=/srv/fido nodecomp), and make its settings "
                       "file with: mgsys create DIR/Mg.Sys --nodelist-dir DIR --address ZONE:NET/NODE\n");
}

TEST_F(NodecompTest, DriveLettersMapToMgDriveVariables) {
  const ProcessResult r = Nodecomp({}, Input::DevNull, {"MG=M:\\", "MG_DRIVE_M=" + dir_.path()});
  EXPECT_EQ(r.exitCode, 255) << r.out;
}

// Lines the compiler reads only in part are named on standard error, each on its line, and in the log;
// the screen and the exit code are those of the run without them. A quiet run that succeeds keeps them
// off standard error. A list whose Zone line follows a byte-order mark holds no entries, and says why.
TEST_F(NodecompTest, WarningsGoToStandardErrorAndTheLog) {
  dir_.Write("NODELIST.001",
             "Zone,2,Europe,Somewhere,Zone_Sysop,1-1-1,9600\r\nHost,2X0,Nordnetz,L,Jo,1,300\r\n"
             ",1,N,L,Sysop,1,300\r\n");
  const std::string list = dir_ / "NODELIST.001";
  const std::string warning = list + ":2: warning: net number '2X0' is not a number: read as 20\n";
  const ProcessResult r = Nodecomp({"F"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.err, warning);
  EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;

  const ProcessResult quiet = Nodecomp({"F", "--quiet", "--log", dir_ / "run.log"});
  EXPECT_EQ(quiet.exitCode, 255);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(dir_.Read("run.log").find("] " + list + ":2: warning: net number '2X0'"), std::string::npos);

  dir_.Write("NODELIST.001", "\xEF\xBB\xBFZone,2,Europe,Somewhere,Zone_Sysop,1-1-1,9600\r\n,1,N,L,Sysop,1,300\r\n");
  const ProcessResult bom = Nodecomp({"F", "--quiet"});
  EXPECT_EQ(bom.exitCode, 2);
  EXPECT_NE(bom.out.find("Nodelist holds no entries: "), std::string::npos) << bom.out;
  EXPECT_EQ(bom.err, list +
                         ":1: warning: a byte-order mark (EF BB BF) stands before the first field: the line is read "
                         "as an entry without a keyword\n" +
                         list + ":2: warning: 1 entry before the first Zone line: not stored\n" + list +
                         ": warning: no entry stored: it has no Zone line\n");
}

// --check: every problem on its line on standard output, exit code 1; a clean list, nothing and 0; a
// list that cannot be read, 2; no list, a usage error. It needs no settings file.
TEST_F(NodecompTest, CheckReportsEveryProblemByLine) {
  std::filesystem::remove(dir_ / "Mg.Sys");
  dir_.Write("bad.lst", ";A list\r\nZone,2,Z,L,S,1,300\r\nHots,24,N,L,S,1,300\r\n,1,N,L,S,1,300\r\n,1,N,L,S,1,300\r\n");
  dir_.Write("good.lst", ";A list\r\nZone,2,Z,L,S,1,300\r\nHost,24,N,L,S,1,300\r\n,1,N,L,S,1,300,CM\r\n\x1a");
  const std::string bad = dir_ / "bad.lst";
  const ProcessResult r = Nodecomp({"--check", bad, dir_ / "good.lst"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, bad + ":3: error: unknown keyword 'Hots'\n" + bad +
                       ":5: error: address 2:2/1 listed twice: first on line 4\n");
  EXPECT_EQ(r.err, "");
  const ProcessResult good = Nodecomp({"--check", "good.lst"});
  EXPECT_EQ(good.exitCode, 0);
  EXPECT_EQ(good.out, "");
  const ProcessResult missing = Nodecomp({"--check", "good.lst", "none.lst", dir_.path()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("nodecomp: cannot read none.lst: "), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("nodecomp: cannot read " + dir_.path() + ": "), std::string::npos) << missing.err;
  EXPECT_EQ(Nodecomp({"--check"}).exitCode, 64);
}

// Output that is no terminal gets each screen line whole, however long: a path of more than 80 columns
// is not cut at the screen's edge.
TEST_F(NodecompTest, PipedOutputKeepsLongLinesWhole) {
  std::string nested = dir_.path();
  while (nested.size() < 60) nested += "/nodelists";
  std::filesystem::create_directories(nested);
  const std::string listDir = nested.substr(0, 63);
  std::filesystem::create_directories(listDir);
  ASSERT_EQ(RunProcess({{MGSYS_BIN, "set", dir_ / "Mg.Sys", "--nodelist-dir", listDir}}).exitCode, 0);
  std::filesystem::rename(dir_ / "NODELIST.001", listDir + "/NODELIST.001");
  std::filesystem::rename(dir_ / "MGNODE.CTL", listDir + "/MGNODE.CTL");
  const ProcessResult r = Nodecomp({"F"});
  EXPECT_EQ(r.exitCode, 255) << r.out;
  const std::string line = "Processing nodelist: " + listDir + "/NODELIST.001\n";
  ASSERT_GT(line.size(), 81u);
  EXPECT_NE(r.out.find("\n" + line), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// A list that cannot be incorporated because MGNET.PVT cannot be written: the screen reports it and the
// run goes on as before, but it ends with 1, not with the normal end, and names the file.
TEST_F(NodecompTest, AListThatCannotBeWrittenEndsTheRunWith1) {
  dir_.Write("own.lst", "Zone,2,Z,L,Own_Sysop,1-1-1,9600\r\n");
  dir_.Write("MGNET.PVT", "; kept\r\n");
  std::filesystem::permissions(dir_ / "MGNET.PVT", std::filesystem::perms::owner_read);  // read-only attribute
  dir_.Write("MGNODE.CTL", "PVTLIST own.lst\r\n");
  const ProcessResult r = Nodecomp({"F"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Access Denied opening "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("nodecomp: cannot create " + (dir_ / "MGNET.PVT") + ": Access Denied\n"), std::string::npos)
      << r.err;
}

// A nodelist directory the user may not write to: "Can't create files." on the screen, the file it could
// not create on standard error, exit code 1. Run as an unprivileged user (root writes anywhere).
TEST_F(NodecompTest, UnwritableDirectoryEndsWith1AndNamesTheFile) {
  std::vector<std::string> asUser;
  if (geteuid() == 0) {
    const struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no unprivileged user to run as";
    std::string setpriv;
    for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"})
      if (access(path, X_OK) == 0) setpriv = path;
    if (setpriv.empty()) GTEST_SKIP() << "no setpriv to drop privileges with";
    asUser = {setpriv, "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
              "--clear-groups", "--"};
    const ProcessResult probe =
        RunProcess({{asUser[0], asUser[1], asUser[2], asUser[3], "--", "/bin/sh", "-c", "exit 0"}});
    if (probe.exitCode != 0) GTEST_SKIP() << "cannot drop privileges: " << probe.err;
  }
  // The program where that user may run it; the directory readable by all, writable by none.
  std::filesystem::copy_file(NODECOMP_BIN, dir_ / "nodecomp");
  for (const char* name : {"nodecomp", "Mg.Sys", "NODELIST.001", "MGNODE.CTL"})
    std::filesystem::permissions(dir_ / name, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
  std::filesystem::permissions(dir_.path(),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                   std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  std::vector<std::string> argv = asUser;
  argv.push_back(dir_ / "nodecomp");
  argv.push_back("F");
  const ProcessResult r = RunProcess({argv, {"MG=" + dir_.path()}, "/"});
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Can't create files."), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "nodecomp: cannot create " + (dir_ / "PHONE.NWA") + ": Access Denied\n");
}

TEST_F(NodecompTest, TerminalGetsColoursAndCursorBackAndItsInputMode) {
  const ProcessResult r = RunInTerminal({{NODECOMP_BIN}, {"MG=" + dir_.path()}, dir_.path()});
  if (r.noTerminal) GTEST_SKIP() << "no pseudo-terminal on this machine";
  EXPECT_EQ(r.exitCode, 255);
  const std::string& out = r.out;
  const size_t hide = out.find("\x1b[?25l");
  ASSERT_NE(hide, std::string::npos) << out;
  EXPECT_LT(hide, out.find("NODECOMP"));
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0m"), std::string::npos);
  const size_t shown = out.rfind("\x1b[?25h");
  ASSERT_NE(shown, std::string::npos);
  EXPECT_GT(shown, out.rfind("\x1b[?25l"));
  EXPECT_GT(shown, out.rfind("Copyright"));
  EXPECT_TRUE(r.terminalCanonicalAfter);
}

TEST_F(NodecompTest, TerminalShowsTheSettingsMessageOnRow12) {
  dir_.Write("Mg.Sys", "short");
  const ProcessResult r = RunInTerminal({{NODECOMP_BIN}, {"MG=" + dir_.path()}, dir_.path()});
  if (r.noTerminal) GTEST_SKIP() << "no pseudo-terminal on this machine";
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.out.find("\x1b[12;1H\x1b[0mRead error in control file" + kHint), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\x1b[14;1H"), std::string::npos);
  EXPECT_NE(r.out.rfind("\x1b[?25h"), std::string::npos);
  EXPECT_TRUE(r.terminalCanonicalAfter);
}

}  // namespace
