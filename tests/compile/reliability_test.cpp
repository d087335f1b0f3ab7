// Whole compilations under stops and failures at every moment: one run at a time per nodelist directory,
// the set put in place as a unit (a kill or a failed file operation anywhere leaves the old set or the new
// one, and the next plain run always ends with the new one), sources that give nothing refused, and the
// system directory standing in for the current directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compile_model.h"
#include "dos/file.h"
#include "driver_fixture.h"
#include "keyed/compiled_set.h"
#include "tools/nodelist_gen.h"

namespace compile_test {
namespace {

constexpr long kOld = 1000000000;  // 2001: the new nodelist's time, older than any index (as unpacked)

class ReliabilityTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    listA_ = GeneratedNodelist(120, 5);
    listB_ = GeneratedNodelist(160, 6);
    // The old set, from NODELIST.123.
    WriteNodelist("NODELIST.123", listA_);
    ASSERT_EQ(Run(), 255) << output_;
    oldNode_ = Read("NodeList.Mgx");
    oldUser_ = Read("UserList.Mgx");
    // The new set, from NODELIST.124, uninterrupted: the reference.
    NewList();
    ASSERT_EQ(Run(), 255) << output_;
    newNode_ = Read("NodeList.Mgx");
    newUser_ = Read("UserList.Mgx");
    ASSERT_NE(newNode_, oldNode_);
  }

  // NODELIST.124 replaces NODELIST.123, with a time older than the indexes: only the stamp tells the
  // freshness check that the new list is not compiled yet.
  void NewList() {
    WriteNodelist("NODELIST.124", listB_);
    SetTime("NODELIST.124", kOld);
  }
  // The old set in place again, nothing else of a compilation in the directory.
  void OldSet() {
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n != "sys" && n != "NODELIST.124" && n != "MGNODE.CTL") fs::remove(e.path());
    }
    for (const char* n : {"sys/SortWork.Tm1", "sys/SortWork.Tm2", "sys/TACCESS.ERR"}) fs::remove(Path(n));
    Write("NodeList.Mgx", oldNode_);
    Write("UserList.Mgx", oldUser_);
  }

  // The set a reader finds right after a stopped run (through the commit record) is the old one or the
  // new one; then the next plain run ends with exactly the new set and nothing left behind.
  void ExpectOldOrNewThenNew(const std::string& trace) {
    SCOPED_TRACE(trace);
    const std::string node = ReadMember(kNodeIndexFile);
    const std::string user = ReadMember(kUserIndexFile);
    const bool old = node == oldNode_ && user == oldUser_;
    const bool fresh = node == newNode_ && user == newUser_;
    EXPECT_TRUE(old || fresh) << "a mixed set";
    fs::remove(Path("sys/TACCESS.ERR"));  // a report of the stopped run, not a leftover
    ASSERT_EQ(Run({"/C"}), 255) << output_;
    EXPECT_TRUE(Read("NodeList.Mgx") == newNode_) << "node index not the new one";
    EXPECT_TRUE(Read("UserList.Mgx") == newUser_) << "user index not the new one";
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }

  std::string listA_, listB_;
  std::string oldNode_, oldUser_, newNode_, newUser_;
};

TEST_F(ReliabilityTest, AKillAtAnyMomentLeavesTheOldOrTheNewSet) {
  OldSet();
  host_->FreezeAfter(1 << 30);
  ASSERT_EQ(Run(), 255);
  const int total = host_->Operations();
  ASSERT_GT(total, 40);
  // Every few file operations, and every one of the last hundred (where the set is put in place).
  for (int k = 0; k <= total; k += (total < 400 || k >= total - 100 ? 1 : 7)) {
    OldSet();
    host_->FreezeAfter(k);
    Run();
    host_->FreezeAfter(-1);
    ExpectOldOrNewThenNew("killed after " + std::to_string(k) + " of " + std::to_string(total));
  }
}

TEST_F(ReliabilityTest, TheNthFailureOfEveryFileOperation) {
  for (Fault fault : {Fault::Open, Fault::Create, Fault::Read, Fault::ReadShort, Fault::Write, Fault::WriteShort,
                      Fault::Close, Fault::Commit, Fault::Seek, Fault::Delete, Fault::Rename, Fault::Lock}) {
    for (int n = 1;; ++n) {
      const std::string trace = "fault " + std::to_string(int(fault)) + " at call " + std::to_string(n);
      OldSet();
      host_->Arm(fault, n, false, 5);
      const int before = host_->Calls(fault);
      const int code = Run();
      const bool fired = host_->Calls(fault) - before >= n;
      host_->Disarm();
      EXPECT_TRUE(code == 255 || code == 1 || code == 2) << trace << ": " << code << output_;
      ExpectOldOrNewThenNew(trace);
      if (!fired) break;
      ASSERT_LT(n, 2000) << trace;
    }
  }
}

// Ctrl-C twice during the reading pass, the second before or after the first is taken: "User break",
// exit code 1, the old set in place, nothing left.
class CtrlCTwice : public HostWrapper {
 public:
  CtrlCTwice(Host* target, bool secondBeforeTheCheck) : HostWrapper(target), early_(secondBeforeTheCheck) {}
  int32_t Read(int h, void* b, uint32_t c, uint16_t* e) override {
    if (++reads_ == 3) {
      interrupt_ = true;
      if (early_) break_ = true;
    }
    return target_->Read(h, b, c, e);
  }
  bool TakeInterrupt() override {
    if (!interrupt_) return false;
    interrupt_ = false;
    break_ = true;  // the second Ctrl-C comes while the first one is being acted on
    return true;
  }
  bool BreakPending() override { return break_; }

 private:
  bool early_;
  int reads_ = 0;
  bool interrupt_ = false, break_ = false;
};

TEST_F(ReliabilityTest, CtrlCTwiceEndsWithUserBreak) {
  for (bool early : {true, false}) {
    SCOPED_TRACE(early ? "both before the abort check" : "the second after it");
    OldSet();
    CtrlCTwice twice(host_.get(), early);
    const int code = [&] {
      const HostScope installed(&twice);
      return Run();
    }();
    EXPECT_EQ(code, 1);
    EXPECT_NE(output_.find("User break\nProgram aborted\n"), std::string::npos) << output_;
    EXPECT_TRUE(Read("NodeList.Mgx") == oldNode_ && Read("UserList.Mgx") == oldUser_);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(ReliabilityTest, ASecondCompilationOfTheDirectoryEndsAtOnceHavingTouchedNothing) {
  OldSet();
  const int held = FileLock(dir_.c_str());  // another compilation holds the directory
  ASSERT_NE(held, kNoHandle);
  std::vector<std::string> before;
  for (const auto& e : fs::directory_iterator(dir_)) before.push_back(e.path().filename().string());
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(output_.find("Another compilation is using the nodelist directory " + dir_ + "/\n"), std::string::npos)
      << output_;
  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(dir_)) after.push_back(e.path().filename().string());
  EXPECT_EQ(after, before);
  EXPECT_TRUE(Read("NodeList.Mgx") == oldNode_ && Read("UserList.Mgx") == oldUser_);
  FileClose(held);
  ExpectOldOrNewThenNew("after the lock is released");
}

TEST_F(ReliabilityTest, ASourceThatGivesNothingNeverEmptiesTheIndexes) {
  const struct {
    const char* what;
    std::string content;
    long long size;  // > 0: the file is made this long (sparse)
    const char* message;
    int code;
  } cases[] = {
      {"empty (a failed download)", "", 0, "Nodelist holds no entries: ", 2},
      {"comments and an end mark", ";A nodelist\r\n;S nothing\r\n\x1a", 0, "Nodelist holds no entries: ", 2},
      {"entries before any Zone line", ",17,Sunny,Place,Jo_Sysop,1\r\nPoint,1,P,L,Pt,1\r\n", 0,
       "Nodelist holds no entries: ", 2},
      {"2 GiB", "Zone,2,Z,L,Zc,1\r\n", 1LL << 31, "Nodelist too large: ", 2},
      {"larger still", "Zone,2,Z,L,Zc,1\r\n", 5LL << 30, "Nodelist too large: ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OldSet();
    WriteNodelist("NODELIST.125", c.content);
    if (c.size > 0) {
      ASSERT_EQ(truncate(Path("NODELIST.125").c_str(), c.size), 0);
    }
    EXPECT_EQ(Run(), c.code);
    EXPECT_NE(output_.find(std::string(c.message) + Path("NODELIST.125")), std::string::npos) << output_;
    EXPECT_TRUE(Read("NodeList.Mgx") == oldNode_ && Read("UserList.Mgx") == oldUser_);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    fs::remove(Path("NODELIST.125"));
  }
}

TEST_F(ReliabilityTest, TheSystemDirectoryStandsInForTheCurrentDirectory) {
  // A relative nodelist directory, started from "/": the directory is the one beside Mg.Sys, and the
  // sort's work files (a small work area sends them to disk) go there too, never into "/".
  fs::create_directory(Path("sys/nl"));
  Write("sys/Mg.Sys", SystemFileImage("nl", NetAddress{2, 270, 17, 0}));
  Write("sys/nl/NODELIST.124", GeneratedNodelist(3000, 7));
  Write("sys/nl/MGNODE.CTL", "; nothing to control\r\n");
  host_->SetMemory(60000);
  host_->Arm(Fault::Create, 1 << 30, false, 5, "/sys/SortWork.Tm1");  // never fires; counts the creations
  ASSERT_EQ(chdir("/"), 0);
  host_->SetEnvironment({"MG=" + Path("sys")});
  const int code = Run();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_EQ(code, 255) << output_;
  EXPECT_GT(host_->Calls(Fault::Create), 0);
  EXPECT_TRUE(Exists("sys/nl/NodeList.Mgx"));
  EXPECT_TRUE(Exists("sys/nl/UserList.Mgx"));
  for (const char* n : {"/SortWork.Tm1", "/NodeList.Mgx", "/nl"}) EXPECT_FALSE(fs::exists(n)) << n;
}

TEST_F(ReliabilityTest, TwoIndexesWhoseNamesDifferOnlyInCaseBecomeOne) {
  OldSet();
  fs::rename(Path("NodeList.Mgx"), Path("NODELIST.MGX"));
  Write("nodelist.mgx", oldNode_);
  ASSERT_EQ(Run(), 255) << output_;
  std::vector<std::string> indexes;
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string n = e.path().filename().string();
    for (char& ch : n) ch = static_cast<char>(toupper(ch));
    if (n == "NODELIST.MGX") indexes.push_back(e.path().filename().string());
  }
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_TRUE(Read(indexes[0]) == newNode_);
}

}  // namespace
}  // namespace compile_test
