// Incorporating lists into MGNET.PVT and MGPOINT.PVT: replace and append, the boss header, end-of-file
// marks, the 20,000-byte blocks, a list that is its own target, and failures reported without ending the
// run. Relative names are found in the mail system's directory (<dir>/sys here).
#include "control/private_lists.h"

#include <gtest/gtest.h>

#include <string>

#include "control_fixture.h"

namespace control_test {
namespace {

class PrivateListTest : public ControlDirTest {
 public:
  // Each line's list is staged, then put in place as the compiled set's commit does: -1, or the exit
  // code of a run the line ended.
  int Pvt(const std::string& line) {
    return RunCatchingEnd([&] {
      PvtListLine(CountedString(line), settings_);
      CommitCompiledSet();
    });
  }
  int Point(const std::string& line) {
    return RunCatchingEnd([&] {
      PointListLine(CountedString(line), settings_);
      CommitCompiledSet();
    });
  }
  std::string Screen() {
    ConFinish();
    return host_->TakeOutput();
  }
  void SetUp() override {
    ControlDirTest::SetUp();
    settings_.PrivateListZone = 2;
    settings_.PointListBoss = NetAddress{2, 270, 17, 0};
  }
};

TEST_F(PrivateListTest, FirstListReplacesTheTargetAndLaterOnesAppend) {
  Write("MGNET.PVT", "old contents\r\n");
  Write("sys/A.PVT", "Zone,1\r\n");
  Write("sys/b.pvt", ",5,B\r\n");
  host_->TakeOutput();
  Pvt("PVTLIST A.PVT");
  Pvt("PVTLIST B.PVT 7");
  EXPECT_EQ(ReadAnyCase("MGNET.PVT"), "Zone,1\r\n,5,B\r\n");
  EXPECT_EQ(Screen(), "\nIncorporating A.Pvt\n\nIncorporating B.Pvt\n");
  EXPECT_EQ(settings_.PrivateListCount, 2);
  EXPECT_EQ(settings_.PrivateListZone, 2);  // only the first list's zone counts
  EXPECT_TRUE(settings_.CompileNodelist && settings_.SourcesChanged);
}

TEST_F(PrivateListTest, WildcardsTakeTheNewestCandidateAndTheZoneWord) {
  Write("sys/NODES.001", "one");
  Write("sys/NODES.002", "two");
  Write("sys/NODES.TXT", "letter extension: no candidate");
  SetTime("sys/NODES.001", 400000000);
  SetTime("sys/NODES.002", 400000100);
  SetTime("sys/NODES.TXT", 400000200);
  Pvt("PVTLIST NODES.* 3");
  EXPECT_EQ(ReadAnyCase("MGNET.PVT"), "two");
  EXPECT_EQ(settings_.PrivateListZone, 3);

  settings_ = ControlSettings{};
  Write("sys/LIST", "no extension");
  Pvt("PVTLIST LIST X");
  EXPECT_EQ(ReadAnyCase("MGNET.PVT"), "no extension");
  EXPECT_EQ(settings_.PrivateListZone, 2);  // the own zone
}

TEST_F(PrivateListTest, ListsThatAreNotFoundAreReported) {
  Pvt("PVTLIST MISSING.PVT");
  Pvt("PVTLIST");
  Point("POINTLIST MISSING.TXT 1:2/3");
  EXPECT_EQ(Screen(), "Unable to find MISSING.PVT\nPrivate file name not specified\n");
  EXPECT_EQ(settings_.PrivateListCount + settings_.PointListCount, 0);
  EXPECT_FALSE(settings_.CompileNodelist || settings_.SourcesChanged);
  EXPECT_EQ(AddressText(settings_.PointListBoss), "1:2/3.0");  // set whether or not the file is found
}

TEST_F(PrivateListTest, PointListsGetTheBossHeader) {
  Write("sys/PTS.TXT", ",1,Point\r\n");
  Point("POINTLIST PTS.TXT 2:270/17.5");
  EXPECT_EQ(AddressText(settings_.PointListBoss), "2:270/17.0");
  Point("POINTLIST PTS.TXT 270");  // no valid address: no header, the own address
  EXPECT_EQ(AddressText(settings_.PointListBoss), "2:270/17.0");
  Point("POINTLIST PTS.TXT 1:5/6");
  EXPECT_EQ(AddressText(settings_.PointListBoss), "1:5/6.0");
  EXPECT_EQ(ReadAnyCase("MGPOINT.PVT"), "boss,2:270/17.5,\r\n,1,Point\r\n,1,Point\r\nboss,1:5/6,\r\n,1,Point\r\n");
  EXPECT_TRUE(settings_.CompileNodelist);
  EXPECT_FALSE(settings_.SourcesChanged);
}

TEST_F(PrivateListTest, EndOfFileMarksAreDroppedAtTheEndOfEachBlock) {
  const struct {
    std::string source, copied;
  } cases[] = {
      {"text\x1A\x1A\x1A", "text"},
      {"\x1A", "\x1A"},
      {"a\x1A"
       "b",
       "a\x1A"
       "b"},
      {std::string(19999, 'x') + "\x1A" + "tail\x1A", std::string(19999, 'x') + "tail"},
      {std::string(20000, 'y'), std::string(20000, 'y')},
  };
  for (const auto& c : cases) {
    Write("sys/SRC.PVT", c.source);
    settings_ = ControlSettings{};
    Pvt("PVTLIST SRC.PVT");
    EXPECT_EQ(ReadAnyCase("MGNET.PVT"), c.copied) << c.source.size();
  }
}

// A source of exactly 20,000 bytes takes two reads; the second gives nothing and writes nothing.
TEST_F(PrivateListTest, FullBlockIsFollowedByAnEmptyRead) {
  Write("sys/SRC.PVT", std::string(20000, 'z'));
  host_->Arm(Fault::Read, 1000, false, 5, "SRC.PVT");
  host_->Arm(Fault::Write, 1000, false, 5, "MGNET.NEW");
  Pvt("PVTLIST SRC.PVT");
  EXPECT_EQ(host_->Calls(Fault::Read), 2);
  EXPECT_EQ(host_->Calls(Fault::Write), 1);
}

TEST_F(PrivateListTest, ListThatIsItsOwnTarget) {
  Write("MGNET.PVT", "own list\r\n");
  const std::string target = dir_ + "/MGNET.PVT";
  Pvt("PVTLIST " + target);
  EXPECT_EQ(ReadAnyCase("MGNET.PVT"), "own list\r\n");
  EXPECT_EQ(Screen(), "\n");
  Pvt("PVTLIST " + target);
  EXPECT_EQ(Screen(), "\nUnable to copy " + ListDisplayName(CountedString(target)).str() + " onto itself!\n");
  EXPECT_EQ(ReadAnyCase("MGNET.PVT"), "own list\r\n");
  EXPECT_EQ(settings_.PrivateListCount, 2);

  // Written another way, the same file is copied onto the staged list, never emptied.
  settings_ = ControlSettings{};
  SystemDir = dir_ + "/";
  Pvt("PVTLIST MGNET.PVT");
  EXPECT_EQ(ReadAnyCase("MGNET.PVT"), "own list\r\n");
  EXPECT_NE(Screen().find("Incorporating"), std::string::npos);
}

TEST_F(PrivateListTest, FailuresAreReportedAndProcessingGoesOn) {
  Write("MGNET.PVT", "old\r\n");
  Write("sys/A.PVT", "first\r\n");
  Write("sys/B.PVT", "second\r\n");
  host_->Arm(Fault::Open, 1, false, 5, "A.PVT");
  Pvt("PVTLIST A.PVT");
  Pvt("PVTLIST B.PVT");
  EXPECT_EQ(ReadAnyCase("MGNET.PVT"), "old\r\nsecond\r\n");  // the failed first list still counts
  EXPECT_EQ(Screen(), "\nAccess Denied opening A.Pvt\n\nIncorporating B.Pvt\n");
  host_->Disarm();

  // A copy that fails part way ends the run (exit code 1) and leaves the list in place as it was; the
  // other failures are reported and the run goes on.
  const std::string shownTarget = ListDisplayName(CountedString(dir_ + "/mgnet.pvt")).str();
  const struct {
    Fault fault;
    const char* file;
    std::string message;
    int code;
  } cases[] = {
      {Fault::Read, "A.PVT", "Invalid file handle reading A.Pvt", 1},
      {Fault::Write, "MGNET.NEW", "Invalid file handle writing " + shownTarget, 1},
      {Fault::WriteShort, "MGNET.NEW", "Disk write error writing " + shownTarget, 1},
      {Fault::Create, "MGNET.NEW", "Invalid file handle opening " + shownTarget, -1},
      {Fault::Seek, "MGNET.NEW", "Seek error in " + shownTarget, -1},
  };
  for (const auto& c : cases) {
    settings_ = ControlSettings{};
    settings_.PrivateListCount = c.fault == Fault::Seek ? 1 : 0;  // a seek is made only to append
    host_->Arm(c.fault, 1, false, 6, c.file);
    EXPECT_EQ(Pvt("PVTLIST A.PVT"), c.code) << c.message;
    EXPECT_TRUE(host_->Fired()) << c.message;
    EXPECT_NE(Screen().find(c.message), std::string::npos) << c.message;
    EXPECT_EQ(ReadAnyCase("MGNET.PVT"), "old\r\nsecond\r\n") << c.message;
    host_->Disarm();
    DiscardCompiledSet();
  }
}

}  // namespace
}  // namespace control_test
