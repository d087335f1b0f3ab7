// nlupdate as cron, systemd and impatient users run it: two runs started together, a nodecomp started
// by hand beside it, and the exit codes scripts test (nodecomp's normal end is 0; its other codes are
// passed on, and the old lists stay until a compilation has committed).
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/process.h"
#include "frame/system_file.h"
#include "nlupdate_fixture.h"
#include "tests/support/test_dir.h"

namespace nlupdate_test {
namespace {

namespace fs = std::filesystem;

class NlupdateRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.MakeDir("nl");
    dir_.MakeDir("in");
    SystemImage image = NewSystemImage();
    SystemFields fields = DecodeSystemFields(image);
    fields.nodelistDir = dir_ / "nl";
    fields.ownAddress = NetAddress{1, 100, 1, 0};
    EncodeSystemFields(image, fields);
    SealSystemFile(image.data());
    dir_.Write("Mg.Sys", std::string(image.begin(), image.end()));
    dir_.Write("nl/MGNODE.CTL", "");
  }

  // The week: the list of day 362 in place (compiled), its nodediff to day 003 in the inbound directory.
  void NewWeek() {
    for (const auto& e : fs::directory_iterator(dir_ / "in")) fs::remove(e.path());
    fs::remove(dir_ / "nl/NODELIST.003");
    dir_.Write("nl/NODELIST.362", l362_);
    dir_.Write("in/NODEDIFF.003", MakeDiff(l362_, l003_));
  }

  // Starts a program without waiting, its output into a file.
  StartedProcess Start(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    return StartProcess({args, {"MG=" + dir_.path()}, dir_.path()}, dir_ / ("out-" + std::to_string(++started_)));
  }
  int Finish(const StartedProcess& s, std::string* output) {
    const int code = WaitForProcess(s);
    *output = ReadFile(s.outFile);
    fs::remove(s.outFile);
    return code;
  }
  StartedProcess StartNlupdate() { return Start(NLUPDATE_BIN, {"--inbound", dir_ / "in", "--nodecomp", NODECOMP_BIN}); }

  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {NLUPDATE_BIN, "--inbound", dir_ / "in"});
    return RunProcess({args, {"MG=" + dir_.path()}, dir_.path()});
  }

  // The day whose list the node index was compiled from (its stamp's extension).
  std::string CompiledDay() {
    std::string index;
    for (const auto& e : fs::directory_iterator(dir_ / "nl"))
      if (strcasecmp(e.path().filename().c_str(), "NODELIST.MGX") == 0) index = e.path();
    if (index.empty()) return "";
    const ProcessResult dump = RunProcess({{MGDUMP_BIN, index}});
    const size_t at = dump.out.find("stamp extension \"");
    return at == std::string::npos ? "" : dump.out.substr(at + 17, 3);
  }
  std::vector<std::string> Files(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / sub)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The numbered lists of the nodelist directory.
  std::vector<std::string> Lists() const {
    std::vector<std::string> lists;
    for (const std::string& name : Files("nl"))
      if (name.size() == 12 && name.compare(0, 9, "NODELIST.") == 0 && isdigit(static_cast<unsigned char>(name[9])))
        lists.push_back(name);
    return lists;
  }
  // What a run may never leave: a temporary list, or a list that is not the one the nodediff gives.
  void ExpectSoundDirectory() {
    for (const std::string& name : Files("nl")) {
      EXPECT_FALSE(name.size() == 12 && name.compare(0, 2, "NL") == 0 && name.compare(8, 4, ".TMP") == 0) << name;
      if (name == "NODELIST.003") {
        EXPECT_EQ(ReadFile(dir_ / "nl/NODELIST.003"), l003_);
      }
    }
  }

  TestDir dir_;
  int started_ = 0;
  const std::string l362_ = DayList(362, 1996, 300), l003_ = DayList(3, 1997, 310);
};

// Two runs started together, 50 times: one updates and compiles; the other finds the directory locked
// and ends with 1 touching nothing, or comes after it and finds nothing to do. Never a half-written
// list, never a temporary file left, and the index is compiled from the new list.
TEST_F(NlupdateRunsTest, TwoRunsStartedTogether) {
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE(trial);
    NewWeek();
    const StartedProcess a = StartNlupdate();
    const StartedProcess b = StartNlupdate();
    std::string outA, outB;
    const int codeA = Finish(a, &outA);
    const int codeB = Finish(b, &outB);
    for (const auto& [code, out] : {std::pair{codeA, outA}, std::pair{codeB, outB}}) {
      EXPECT_TRUE(code == 0 || code == 1) << out;
      if (code == 1) {
        EXPECT_NE(out.find("nlupdate: another update is running"), std::string::npos) << out;
      }
    }
    EXPECT_TRUE(codeA == 0 || codeB == 0) << outA << outB;
    EXPECT_EQ(Lists(), (std::vector<std::string>{"NODELIST.003", "NODELIST.362"}));
    ExpectSoundDirectory();
    EXPECT_EQ(CompiledDay(), "003");
  }
}

// A nodecomp started by hand beside nlupdate, 50 times: whichever comes second while the other works
// ends with 1 and touches nothing (nodecomp: "Another compilation ..."; nlupdate: "another update is
// running"); the nodecomp nlupdate starts itself is never stopped, and the index is always compiled from
// the newest list in place.
TEST_F(NlupdateRunsTest, NodecompStartedBesideNlupdate) {
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE(trial);
    NewWeek();
    const StartedProcess update = StartNlupdate();
    const StartedProcess byHand = Start(NODECOMP_BIN, {"/F"});
    std::string outUpdate, outByHand;
    const int codeUpdate = Finish(update, &outUpdate);
    const int codeByHand = Finish(byHand, &outByHand);
    EXPECT_TRUE(codeByHand == 255 || codeByHand == 1) << outByHand;
    if (codeByHand == 1) {
      EXPECT_NE(outByHand.find("Another compilation is using the nodelist directory"), std::string::npos) << outByHand;
    }
    EXPECT_TRUE(codeUpdate == 0 || codeUpdate == 1) << outUpdate;
    if (codeUpdate == 1) {
      EXPECT_NE(outUpdate.find("nlupdate: another update is running"), std::string::npos) << outUpdate;
      EXPECT_FALSE(fs::exists(dir_ / "nl/NODELIST.003"));
      EXPECT_EQ(CompiledDay(), "362");
    } else {
      EXPECT_EQ(CompiledDay(), "003") << outUpdate << outByHand;
    }
    ExpectSoundDirectory();
  }
}

// The exit codes scripts see, with a stand-in for nodecomp that ends with a given code: its normal end
// (255) is 0, its other codes are passed on; the old list goes (--keep 1) only after a normal end.
TEST_F(NlupdateRunsTest, ExitCodes) {
  struct {
    int nodecompCode;
    int expected;
  } cases[] = {{255, 0}, {1, 1}, {2, 2}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nodecompCode);
    NewWeek();
    dir_.Write("fake-nodecomp", "#!/bin/sh\nexit " + std::to_string(c.nodecompCode) + "\n");
    fs::permissions(dir_ / "fake-nodecomp", fs::perms::owner_all);
    const ProcessResult r = Run({"--nodecomp", dir_ / "fake-nodecomp", "--keep", "1", "--quiet"});
    EXPECT_EQ(r.exitCode, c.expected) << r.err;
    EXPECT_EQ(fs::exists(dir_ / "nl/NODELIST.362"), c.nodecompCode != 255);
    EXPECT_EQ(ReadFile(dir_ / "nl/NODELIST.003"), l003_);
  }
  // Nothing to do, then a refusal (nodecomp not run), a missing directory, a usage error.
  ProcessResult r = Run({"--nodecomp", dir_ / "fake-nodecomp"});
  EXPECT_EQ(r.exitCode, 3);  // nothing new, but nodecomp ran: its code
  dir_.Write("fake-nodecomp", "#!/bin/sh\nexit 255\n");
  r = Run({"--nodecomp", dir_ / "fake-nodecomp"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string damaged = MakeDiff(l003_, DayList(10, 1997, 320));
  damaged[damaged.find("Node_2_Of_Day_10")] = 'n';
  dir_.Write("in/NODEDIFF.010", damaged);
  r = Run({"--nodecomp", dir_ / "nowhere"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Run({"--dir", dir_ / "none"}).exitCode, 2);
  EXPECT_EQ(Run({"--config", dir_ / "none.conf", "--no-compile"}).exitCode, 2);
  EXPECT_EQ(Run({"--config"}).exitCode, 64);
}

}  // namespace
}  // namespace nlupdate_test
