// NODECOMP end to end: the real program in a temporary directory with a settings file written by the real
// mgsys, its output piped (plain text, no escape sequence) or on a pseudo-terminal (colours, cursor hidden
// and shown again, input mode restored).
#include <gtest/gtest.h>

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

TEST_F(NodecompTest, DriveLettersMapToMgDriveVariables) {
  const ProcessResult r = Nodecomp({}, Input::DevNull, {"MG=M:\\", "MG_DRIVE_M=" + dir_.path()});
  EXPECT_EQ(r.exitCode, 255) << r.out;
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
