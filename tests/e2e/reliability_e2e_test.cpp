// NODECOMP's reliability on the real program, as cron, systemd and impatient users run it: two runs at
// once, kills at random moments, a full disk while the user index is written, sources that give nothing,
// the exit codes of failures and breaks, and runs started from another directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/process.h"
#include "shared_data.h"
#include "tests/support/test_dir.h"
#include "tools/nodelist_gen.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = MG_SHARED_DATA;

class ReliabilityE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MG_REQUIRE_SHARED_DATA("fidonet/nodelist.362");
    ASSERT_EQ(Mgsys("nl").exitCode, 0);
    dir_.MakeDir("nl");
    dir_.Write("nl/MGNODE.CTL", "; nothing to control\r\n");
    // The old set from a small list, the new list a real one whose file time is older than any index (as
    // when unpacked from its archive), so that only the stamp says it is not compiled yet.
    dir_.Write("nl/NODELIST.300", Head(kData + "/fidonet/nodelist.362", 400));
    const ProcessResult old = Nodecomp({"/F"});
    ASSERT_EQ(old.exitCode, 255) << old.out << old.err;
    oldNode_ = dir_.Read("nl/NodeList.Mgx");
    oldUser_ = dir_.Read("nl/UserList.Mgx");
    fs::remove(dir_ / "nl/NODELIST.300");
    fs::copy_file(kData + "/fidonet/nodelist.362", dir_ / "nl/NODELIST.362");
    fs::permissions(dir_ / "nl/NODELIST.362", fs::perms::owner_write, fs::perm_options::add);
    OldTime("nl/NODELIST.362");
    ASSERT_EQ(Nodecomp({"/F"}).exitCode, 255);
    newNode_ = dir_.Read("nl/NodeList.Mgx");
    newUser_ = dir_.Read("nl/UserList.Mgx");
    OldSet();
  }

  static std::string Head(const std::string& path, int lines) {
    std::ifstream in(path, std::ios::binary);
    std::string text, line;
    for (int i = 0; i < lines && std::getline(in, line); ++i) text += line + "\n";
    return text;
  }
  void OldTime(const std::string& name) {
    const auto t = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20);
    fs::last_write_time(dir_ / name, t);
  }
  void OldSet() {
    dir_.Write("nl/NodeList.Mgx", oldNode_);
    dir_.Write("nl/UserList.Mgx", oldUser_);
  }
  bool IsOldSet() const { return dir_.Read("nl/NodeList.Mgx") == oldNode_ && dir_.Read("nl/UserList.Mgx") == oldUser_; }
  bool IsNewSet() const { return dir_.Read("nl/NodeList.Mgx") == newNode_ && dir_.Read("nl/UserList.Mgx") == newUser_; }
  // What no end may leave: temporary key files, staged indexes, the sort's work files.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const char* n :
         {"nl/mgnode.tmp", "nl/mguser.tmp", "nl/NodeList.New", "nl/UserList.New", "SortWork.Tm1", "SortWork.Tm2"})
      if (fs::exists(dir_ / n)) out.push_back(n);
    return out;
  }

  ProcessResult Mgsys(const std::string& nodelistDir) {
    return RunProcess(
        {{MGSYS_BIN, "create", dir_ / "Mg.Sys", "--force", "--nodelist-dir", nodelistDir, "--address", "2:270/17"},
         {},
         dir_.path()});
  }
  ProcessResult Nodecomp(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), NODECOMP_BIN);
    return RunProcess({args, {"MG=" + dir_.path()}, cwd.empty() ? dir_.path() : cwd});
  }
  // Starts NODECOMP without waiting; a fileSizeLimit above 0 bounds every file it writes (a full disk).
  StartedProcess Start(std::vector<std::string> args, long long fileSizeLimit = 0) {
    args.insert(args.begin(), NODECOMP_BIN);
    return StartProcess({args, {"MG=" + dir_.path()}, dir_.path()}, dir_ / ("out-" + std::to_string(++started_)),
                        fileSizeLimit);
  }
  // Waits until the started program has written the text (it is past its start-up).
  void WaitForOutput(const StartedProcess& s, const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
      if (dir_.Read(fs::path(s.outFile).filename()).find(text) != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Waits for a started program: its exit code (-signal when a signal ended it) and its output.
  int Finish(const StartedProcess& s, std::string* output = nullptr) {
    const int code = WaitForProcess(s);
    if (output) *output = dir_.Read(fs::path(s.outFile).filename());
    fs::remove(s.outFile);
    return code;
  }

  TestDir dir_;
  int started_ = 0;
  std::string oldNode_, oldUser_, newNode_, newUser_;
};

TEST_F(ReliabilityE2eTest, TwoRunsStartedTogetherCompileOnceAndLeaveTheIndexesOfOne) {
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE(trial);
    OldSet();
    const StartedProcess a = Start({"/F"});
    const StartedProcess b = Start({"/F"});
    std::string outA, outB;
    const int codeA = Finish(a, &outA);
    const int codeB = Finish(b, &outB);
    // When the runs overlapped, exactly one compiled; the other said so and ended with 1, touching nothing.
    for (const auto& [code, out] : {std::pair{codeA, outA}, std::pair{codeB, outB}}) {
      EXPECT_TRUE(code == 255 || code == 1) << out;
      if (code == 1) {
        EXPECT_NE(out.find("Another compilation is using the nodelist directory nl/\n"), std::string::npos) << out;
      }
    }
    EXPECT_TRUE(codeA == 255 || codeB == 255);
    EXPECT_TRUE(IsNewSet());
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(ReliabilityE2eTest, AKillAtARandomMomentLeavesASetTheNextRunMakesWhole) {
  std::mt19937 random(12);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE(trial);
    OldSet();
    const StartedProcess s = Start({"/F"});
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 250000));
    kill(s.pid, SIGKILL);
    Finish(s);
    // The old set, the new one, or one the freshness check refuses: the next plain run always ends with
    // the new set, and removes what the killed run left.
    const ProcessResult next = Nodecomp({"/C"});
    EXPECT_EQ(next.exitCode, 255) << next.out;
    EXPECT_TRUE(IsNewSet());
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(ReliabilityE2eTest, AFullDiskWhileTheUserIndexIsWrittenLeavesTheOldSet) {
  // Every file may grow to just past the node index's size: the temporary files and the node index fit,
  // the user index does not.
  const long long limit = newNode_.size() + 4096;
  ASSERT_GT(newUser_.size(), limit);
  ASSERT_GT(limit, fs::file_size(dir_ / "nl/NODELIST.362") / 2);
  std::string out;
  EXPECT_EQ(Finish(Start({"/F"}, limit), &out), 1);
  EXPECT_NE(out.find("Database error - see file TACCESS.ERR"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir_ / "TACCESS.ERR"));  // in the system directory, where the run was started
  EXPECT_TRUE(IsOldSet());
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(Nodecomp({"/C"}).exitCode, 255);
  EXPECT_TRUE(IsNewSet());
}

TEST_F(ReliabilityE2eTest, FailuresEndWithExitCode1AndSourcesThatGiveNothingWith2) {
  // A temporary key file that cannot be written whole (a small file-size limit).
  std::string out;
  EXPECT_EQ(Finish(Start({"/F"}, 100000), &out), 1);
  EXPECT_NE(out.find("The nodelist indexes have not been updated."), std::string::npos) << out;
  EXPECT_TRUE(IsOldSet());
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // Ctrl-C twice during the reading pass: exit code 1, with "User break" when the second one came before
  // the run was over (the first alone stops the compilation with its message), nothing left. The source is
  // a large generated list, so that the reading pass is still going when the signals come on any machine.
  {
    NodelistGenOptions options;
    options.entries = 200000;
    std::string text;
    GenerateNodelist(options, text, nullptr);
    dir_.Write("nl/NODELIST.364", text);
  }
  for (int delay : {0, 20}) {
    SCOPED_TRACE(delay);
    const StartedProcess s = Start({"/F"});
    WaitForOutput(s, "Processing nodelist");
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(s.pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    kill(s.pid, SIGINT);
    EXPECT_EQ(Finish(s, &out), 1) << out;
    EXPECT_TRUE(out.find("User break\nProgram aborted") != std::string::npos ||
                out.find("The nodelist indexes have not been updated.") != std::string::npos)
        << out;
    EXPECT_TRUE(IsOldSet());
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  fs::remove(dir_ / "nl/NODELIST.364");

  // A newest nodelist of 0 bytes (a failed download), and one of 2 GiB.
  for (const auto& [size, message] : {std::pair<uintmax_t, std::string>{0, "Nodelist holds no entries: "},
                                      std::pair<uintmax_t, std::string>{1ULL << 31, "Nodelist too large: "}}) {
    SCOPED_TRACE(message);
    dir_.Write("nl/NODELIST.363", "");
    fs::resize_file(dir_ / "nl/NODELIST.363", size);
    const ProcessResult r = Nodecomp({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find(message + "nl/NODELIST.363"), std::string::npos) << r.out;
    EXPECT_TRUE(IsOldSet());
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    fs::remove(dir_ / "nl/NODELIST.363");
  }
}

TEST_F(ReliabilityE2eTest, TheCurrentDirectoryDoesNotMatter) {
  // A relative nodelist directory in Mg.Sys, the program started from "/" and from an empty directory.
  ASSERT_EQ(Mgsys("nl").exitCode, 0);
  TestDir elsewhere;
  for (const std::string& cwd : {std::string("/"), elsewhere.path()}) {
    SCOPED_TRACE(cwd);
    OldSet();
    const ProcessResult r = Nodecomp({"/F"}, cwd);
    EXPECT_EQ(r.exitCode, 255) << r.out;
    EXPECT_TRUE(IsNewSet());
  }
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_FALSE(fs::exists("/nl"));
}

TEST_F(ReliabilityE2eTest, ATerminationSignalLeavesNoTemporaryFile) {
  for (int delay : {10, 40, 80}) {
    SCOPED_TRACE(delay);
    OldSet();
    const StartedProcess s = Start({"/F"});
    WaitForOutput(s, "Processing nodelist");
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(s.pid, SIGTERM);
    std::string out;
    const int code = Finish(s, &out);
    EXPECT_TRUE(code == 1 || code == 255) << out;  // 255: the run was over before the signal came
    if (code == 1) {
      EXPECT_NE(out.find("User break"), std::string::npos) << out;
      EXPECT_TRUE(IsOldSet() || IsNewSet());
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

}  // namespace
