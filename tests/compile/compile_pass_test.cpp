// One compile pass at a time: the entry table (addresses, bosses, kinds, context), the key records byte
// for byte, source tags and positions, the zone filter, the progress row, and the ends of a pass (F10,
// Ctrl-C, a failed temporary file, an invalid Boss address, a source that cannot be opened).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compile/compile_driver.h"
#include "compile/discovery.h"
#include "compile_fixture.h"
#include "dos/console.h"
#include "frame/run.h"
#include "keyed/engine.h"

namespace compile_test {
namespace {

// Kind codes the records carry, the same values ModelKind gives each keyword; code 8 belongs to no
// keyword there, so it has no name here.
constexpr uint8_t kNode = 0, kZone = 1, kRegion = 2, kHost = 3, kHub = 4, kPvt = 5, kHold = 6, kDown = 7, kPoint = 9;

// Runs single passes into freshly opened key files; the fixture's own zone 2 and Boss 2:270/17
// match the defaults Model uses, so records here can be compared with model output.
class PassTest : public CompileDirTest {
 protected:
  void SetUp() override {
    CompileDirTest::SetUp();
    // A fresh CompileState per test, so zone, routing context and stamp from another test never
    // carry into this one.
    state_ = CompileState{};
    state_.Control.PrivateListZone = 2;
    state_.Control.PointListBoss = NetAddress{2, 270, 17, 0};
    OpenKeyFiles();
  }
  void TearDown() override {
    // Both key buffers are discarded whether or not the test flushed them, so nothing from a pass
    // that stopped midway reaches the next test.
    DiscardNodeKeys();
    DiscardUserKeys();
    CompileDirTest::TearDown();
  }

  // Runs one pass over the content; true when it ran to the end of the source.
  bool Pass(int pass, const std::string& name, const std::string& content) {
    Write(name, content);
    state_.pass = pass;
    // Private and point lists begin without a Zone line, so their entries are accepted from the
    // first line, as the model sets accepted before passes 2 and 3.
    if (pass > 1) state_.ZoneAccepted = true;
    return RunPass(state_, Path(name));
  }
  // Runs a pass that ends the run; gives its exit code.
  int PassEndingRun(int pass, const std::string& name, const std::string& content) {
    // Only the exit code the pass ended the run with is kept; the bool from Pass is dropped.
    return RunCatchingEnd([&] { Pass(pass, name, content); });
  }

  // The records written so far (the buffers written out first).
  std::vector<NodeRec> Nodes() {
    // Records still in the buffers are not in the temporary files yet, so both buffers are flushed
    // before the files are read.
    FlushNodeKeys();
    FlushUserKeys();
    return NodeRecords();
  }

  CompileState state_;
};

// Every line kind once: a comment, a zone, a host, a plain node under the host, and a point that
// belongs to node 17.
const std::string kExample =
    ";A sample nodelist\r\n"
    "Zone,2,Europe,Somewhere,Zone_Coordinator,1-1-1,9600,CM\r\n"
    "Host,270,Net_270,City,Host_Sysop,1-2-2,9600,CM\r\n"
    ",17,Sunny_BBS,Springfield,Jo_Sysop,1-555-555-1234,9600,XA\r\n"
    "Point,1,Jos_Point,Springfield,Pat_Point,-Unpublished-,300\r\n";

TEST_F(PassTest, ZoneHostNodeAndPointGiveTheirRecords) {
  ASSERT_TRUE(Pass(1, "NODELIST.001", kExample));
  const std::vector<NodeRec> expected = {
      {2, 2, 0, 0, 0, 0, kZone, Ref(kExample, "Zone,2,")},
      {2, 270, 0, 0, 0, 0, kHost, Ref(kExample, "Host,270,")},
      {2, 270, 17, 0, 270, 0, kNode, Ref(kExample, ",17,")},
      {2, 270, 17, 1, 270, 17, kPoint, Ref(kExample, "Point,1,")},
  };
  EXPECT_EQ(Nodes(), expected);
  // Zone 2 sets bit 2 of the first zone-set byte: 1 << 2 = 0x04.
  EXPECT_EQ(state_.Stamp.MaxZone, 2);
  EXPECT_EQ(state_.Stamp.ZoneSet[0], 0x04);

  // The node entry byte for byte, in both key files.
  const std::string nodeBytes = Read("mgnode.tmp").substr(2 * 19, 19);
  const uint32_t ref = Ref(kExample, ",17,");
  // The reference is laid out low byte first.
  const std::string refBytes = {char(ref & 0xFF), char(ref >> 8), char(ref >> 16), char(ref >> 24)};
  // 15 key bytes followed by the 4 reference bytes make up the 19-byte record.
  EXPECT_EQ(nodeBytes, std::string("\x0e\x00\x02\x01\x0e\x00\x11\x00\x00\x0e\x01\x00\x00\x00\xff", 15) + refBytes);
  const std::vector<std::string> users = UserRecords();
  ASSERT_EQ(users.size(), 4u);
  // The third user record: a length byte and the 24-byte key (25 bytes), then the 4 reference
  // bytes.
  EXPECT_EQ(users[2], std::string("\x18SYSOP JO       \x00\x02\x01\x0e\x00\x11\x00\x00\x00", 25) + refBytes);
  // Names are stored last word first, upper case, cut to 15 characters: Zone_Coordinator gives
  // COORDINATOR ZON.
  EXPECT_EQ(users[0].substr(1, 15), "COORDINATOR ZON");
  EXPECT_EQ(users[3].substr(1, 15), "POINT PAT      ");
  // Byte 24, the last key byte, holds the entry's kind.
  EXPECT_EQ(users[3][24], char(kPoint));
}

TEST_F(PassTest, HubsRegionsAndTheirNodes) {
  // Covers both routing levels: nodes right under a region have no boss, a hub's boss is its
  // region or host, and nodes after a hub take the hub as boss until the next Host line.
  const std::string list =
      "Zone,2,Z,L,Zc,1,9600\r\n"
      "Region,24,R,L,Rc,1,9600\r\n"
      ",3,Independent,L,Ind_Sysop,1,9600\r\n"
      "Hub,7,Regional_Hub,L,Rh_Sysop,1,9600\r\n"
      ",8,Under_Hub,L,Uh_Sysop,1,9600\r\n"
      "Host,270,Net,L,Hc,1,9600\r\n"
      ",1,Before_Hub,L,Bh_Sysop,1,9600\r\n"
      "Hub,5,Hub,L,Hub_Sysop,1,9600\r\n"
      ",17,N,L,Jo_Sysop,1,9600\r\n"
      "Pvt,18,N,L,Pv_Sysop,-Unpublished-,300\r\n"
      "Hold,19,N,L,Ho_Sysop,1,9600\r\n"
      "Down,20,N,L,Do_Sysop,1,9600\r\n"
      "Private,21,N,L,Pr_Sysop,1,9600\r\n";
  ASSERT_TRUE(Pass(1, "NODELIST.002", list));
  // The needle ,1, is searched with its line end in front because ,1, also occurs earlier inside
  // fields such as Zc,1,9600.
  const std::vector<NodeRec> expected = {
      {2, 2, 0, 0, 0, 0, kZone, Ref(list, "Zone,2,")},
      {2, 24, 0, 0, 0, 0, kRegion, Ref(list, "Region,24,")},
      {2, 24, 3, 0, 0, 0, kNode, Ref(list, ",3,")},
      {2, 24, 7, 0, 24, 0, kHub, Ref(list, "Hub,7,")},
      {2, 24, 8, 0, 24, 7, kNode, Ref(list, ",8,")},
      {2, 270, 0, 0, 0, 0, kHost, Ref(list, "Host,270,")},
      {2, 270, 1, 0, 270, 0, kNode, Ref(list, "\n,1,")},
      {2, 270, 5, 0, 270, 0, kHub, Ref(list, "Hub,5,")},
      {2, 270, 17, 0, 270, 5, kNode, Ref(list, ",17,")},
      {2, 270, 18, 0, 270, 5, kPvt, Ref(list, "Pvt,18,")},
      {2, 270, 19, 0, 270, 5, kHold, Ref(list, "Hold,19,")},
      {2, 270, 20, 0, 270, 5, kDown, Ref(list, "Down,20,")},
      // "Private" is no keyword: its first token is the number, read leniently from "Private" as 0.
      {2, 270, 0, 0, 270, 5, kNode, Ref(list, "Private,")},
  };
  EXPECT_EQ(Nodes(), expected);
}

TEST_F(PassTest, EntriesBeforeTheFirstZoneAndEntriesWithoutSysop) {
  // Lines before the first Zone line, even a Host line, are read but not stored; the node whose
  // sysop field starts a comment has an empty sysop and is dropped.
  const std::string list =
      ",1,Too_Early,L,Early_Sysop,1,9600\r\n"
      "Host,100,Net,L,Early_Host,1,9600\r\n"
      "Zone,1,Z,L,Zc,1,9600\r\n"
      "Host,270,N,L,Hc,1,9600\r\n"
      ",17,N,L,Jo_Sysop,1,9600\r\n"
      ",18,N,L,;no sysop,1,9600\r\n"
      "Point,4,P,L,Pt_Sysop,1,9600\r\n"
      ",19,N,L,Last_Sysop";  // no final line end
  // The last line has no line end and is still stored, because the end test comes after its tokens
  // are read.
  ASSERT_TRUE(Pass(1, "NODELIST.003", list));
  const std::vector<NodeRec> expected = {
      {1, 1, 0, 0, 0, 0, kZone, Ref(list, "Zone,1,")},
      {1, 270, 0, 0, 0, 0, kHost, Ref(list, "Host,270,")},
      {1, 270, 17, 0, 270, 0, kNode, Ref(list, ",17,")},
      // 270/18 has no sysop: not stored, and its point belongs to the node stored before it.
      {1, 270, 17, 4, 270, 17, kPoint, Ref(list, "Point,4,")},
      {1, 270, 19, 0, 270, 0, kNode, Ref(list, ",19,")},
  };
  EXPECT_EQ(Nodes(), expected);
  // The user file read here is the one the preceding Nodes() call flushed.
  EXPECT_EQ(UserRecords().back().substr(1, 15), "SYSOP LAST     ");
}

TEST_F(PassTest, LineEndsOfEveryKindGiveTheSameEntries) {
  // The commas inside the comment line must not split it, and the trailing Ctrl-Z byte gives no
  // entry because no sysop field follows it.
  const std::string crlf =
      "Zone,2,Z,L,Zc\r\nHost,270,N,L,Hc,1\r\n;comment, with, commas\r\n,17,N,L,Jo_Sysop,1,9600,XA\r\n"
      ",18,N,L,Al_Sysop,1,9600\r\n\x1a";
  for (const char* ending : {"\r\n", "\n", "\r"}) {
    std::string list;
    for (size_t i = 0; i < crlf.size(); ++i) {
      // Each CR LF pair becomes the ending under test; ++i steps over its LF so that LF is not
      // copied as well.
      if (crlf.compare(i, 2, "\r\n") == 0) {
        list += ending;
        ++i;
      } else {
        list += crlf[i];
      }
    }
    SCOPED_TRACE(testing::PrintToString(std::string(ending)));
    // Reopened for each ending, so every run starts from empty key files.
    OpenKeyFiles();
    ASSERT_TRUE(Pass(1, "NODELIST.004", list));
    const std::vector<NodeRec> expected = {
        {2, 2, 0, 0, 0, 0, kZone, Ref(list, "Zone,2,")},
        {2, 270, 0, 0, 0, 0, kHost, Ref(list, "Host,270,")},
        {2, 270, 17, 0, 270, 0, kNode, Ref(list, ",17,")},
        {2, 270, 18, 0, 270, 0, kNode, Ref(list, ",18,")},
    };
    EXPECT_EQ(Nodes(), expected);
  }
}

TEST_F(PassTest, APointListWithBossLinesCarriesTag20h) {
  // Each Boss line moves the boss for the points after it; fields after a Boss address are
  // ignored, and Point and Pvt lines are both stored as points.
  const std::string list =
      ";S A point list\r\n"
      "Boss,2:270/17\r\n"
      ",1,P1,L,One_Point,-Unpublished-,300\r\n"
      ",2,P2,L,Two_Point,-Unpublished-,300\r\n"
      "Boss,1:100/5,Test,Test\r\n"
      "Point,3,P3,L,Three_Point,1,9600\r\n"
      "Pvt,4,P4,L,Four_Point,1,9600\r\n"
      "Host,9,Ignored_Host,L,Hs,1,9600\r\n";
  ASSERT_TRUE(Pass(3, "MGPOINT.PVT", list));
  const uint32_t tag = kPointListTag;
  const std::vector<NodeRec> expected = {
      {2, 270, 17, 1, 270, 17, kPoint, Ref(list, ",1,", tag)},
      {2, 270, 17, 2, 270, 17, kPoint, Ref(list, ",2,", tag)},
      {1, 100, 5, 3, 100, 5, kPoint, Ref(list, "Point,3,", tag)},
      {1, 100, 5, 4, 100, 5, kPoint, Ref(list, "Pvt,4,", tag)},
      // A Host line in a point list is stored as such, in the zone of the last point.
      {1, 9, 0, 0, 0, 0, kHost, Ref(list, "Host,9,", tag)},
  };
  EXPECT_EQ(Nodes(), expected);
  // The point-list tag fills the top byte of the reference: ref >> 24 gives 0x20.
  EXPECT_EQ(Nodes().front().ref >> 24, 0x20u);
}

TEST_F(PassTest, ThePrivateNodelistCarriesTag10h) {
  // As the first pass after a numbered nodelist: the context (here net 270 at host level) carries over.
  ASSERT_TRUE(Pass(1, "NODELIST.005", "Zone,2,Z,L,Zc\r\nHost,270,N,L,Hc\r\n"));
  // The setup the model applies before pass 2: the zone comes from the control file and the region
  // is cleared, while host net 270 stays as pass 1 left it.
  state_.CurrentZone = state_.Control.PrivateListZone;
  state_.RegionAddress = NetNode{0, 0};
  const std::string pvt = ",99,My_Friend,L,Friend_Sysop,1,9600\r\nPoint,1,P,L,Pt_Sysop\r\n";
  ASSERT_TRUE(Pass(2, "MGNET.PVT", pvt));
  const std::vector<NodeRec> nodes = Nodes();
  ASSERT_EQ(nodes.size(), 4u);
  // Node 99 lands in net 270 with host 270/0 as its boss because pass 1 ended at host level.
  EXPECT_EQ(nodes[2], (NodeRec{2, 270, 99, 0, 270, 0, kNode, Ref(pvt, ",99,", kPrivateListTag)}));
  // The point belongs to 99, the node stored just before it.
  EXPECT_EQ(nodes[3], (NodeRec{2, 270, 99, 1, 270, 99, kPoint, Ref(pvt, "Point,1,", kPrivateListTag)}));
}

TEST_F(PassTest, ZonesOutsideTheZoneListAreSkippedButShown) {
  // Only zones 1 and 2 are compiled.
  state_.Control.ZoneCount = 2;
  state_.Control.ZoneList[0] = 1;
  state_.Control.ZoneList[1] = 2;
  const std::string list =
      "Zone,1,Z,L,Z1\r\n,5,N,L,A_Sysop\r\n"
      "Zone,2,Z,L,Z2\r\n,6,N,L,B_Sysop\r\n"
      "Zone,3,Z,L,Z3\r\nHost,300,N,L,Hc\r\n,7,N,L,C_Sysop\r\n";
  ASSERT_TRUE(Pass(1, "NODELIST.006", list));
  const std::vector<NodeRec> nodes = Nodes();
  ASSERT_EQ(nodes.size(), 4u);
  // Four records in order: zone 1, its node 5, zone 2, its node 6; zone 3 and every line under it
  // are left out.
  EXPECT_EQ(nodes[3].zone, 2);
  EXPECT_EQ(nodes[3].node, 6);
  EXPECT_EQ(state_.Stamp.MaxZone, 2);
  // Bits 1 and 2 for zones 1 and 2 give 0x06; the skipped zone 3 adds no bit and does not raise
  // MaxZone.
  EXPECT_EQ(state_.Stamp.ZoneSet[0], 0x06);
  // The progress row still shows zone 3, and its region reads 3 because a Zone line also sets the
  // region net; the columns start at 0, 16 and 34.
  EXPECT_EQ(ConRowText(ConWhereY()), "Zone: 3         Region: 3         Net: 300");
}

TEST_F(PassTest, ProgressIsClippedOnANarrowScreen) {
  // At 30 columns the row Zone: 2 plus Region: 24 takes 26 characters, and the Net column at 34
  // falls off the screen.
  host_->SetScreenSize(25, 30);
  ConsoleInit();
  ConWriteLn("above");
  const int row = ConWhereY();
  ASSERT_TRUE(Pass(1, "NODELIST.007", "Zone,2,Z,L,Zc\r\nRegion,24,R,L,Rc\r\nHost,65535,N,L,Hc\r\n"));
  // The progress row is rewritten in place, so the cursor stays on the row it started on.
  EXPECT_EQ(ConWhereY(), row);
  EXPECT_EQ(ConRowText(row - 1), "above");
  EXPECT_EQ(ConRowText(row), "Zone: 2         Region: 24");
  // Clipping affects only the display; the Host 65535 entry is still stored.
  EXPECT_EQ(Nodes().size(), 3u);

  host_->SetScreenSize(25, 4);
  ConsoleInit();
  const int row2 = ConWhereY();
  // At 4 columns only three characters show, one short of the width.
  ASSERT_TRUE(Pass(1, "NODELIST.007", "Zone,12345,Z,L,Zc\r\n"));
  EXPECT_EQ(ConWhereY(), row2);
  EXPECT_EQ(ConRowText(row2), "Zon");
}

TEST_F(PassTest, PassTwoAndThreeShowTheirZoneFirst) {
  state_.Control.PrivateListZone = 7;
  // An empty source still shows its row: for pass 2 the private list's zone from the control file.
  ASSERT_TRUE(Pass(2, "MGNET.PVT", ""));
  EXPECT_EQ(ConRowText(ConWhereY()), "Zone: 7");
  // Moves to a new row so the pass 3 row is read on its own.
  ConWriteLn();
  state_.Control.PointListBoss = NetAddress{3, 640, 1, 0};
  ASSERT_TRUE(Pass(3, "MGPOINT.PVT", ""));
  // Pass 3 shows the boss's zone and net; the region column stays blank.
  EXPECT_EQ(ConRowText(ConWhereY()), "Zone: 3                           Net: 640");
}

TEST_F(PassTest, F10OrCtrlCBetweenLinesStopsAndRemovesTheTemporaryFiles) {
  // Each round reopens the key files because the stop in the round before removed them.
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "F10" : "Ctrl-C");
    OpenKeyFiles();
    if (how == 0) {
      // The queued keys end with F10; the pass then returns false instead of ending the run.
      host_->SetKeys("ab\x1b[21~");  // two ordinary keys are read and discarded first
      EXPECT_FALSE(Pass(1, "NODELIST.008", kExample));
    } else {
      // Ctrl-C instead ends the run with exit code 1.
      host_->RaiseInterrupt();  // a signal: the run ends as a failure
      EXPECT_EQ(PassEndingRun(1, "NODELIST.008", kExample), 1);
    }
    EXPECT_FALSE(Exists("mgnode.tmp"));
    EXPECT_FALSE(Exists("mguser.tmp"));
    // Both kinds of stop print the same notice after a blank line.
    EXPECT_NE(Screen().find("\n\nThe nodelist indexes have not been updated.\n"), std::string::npos);
  }
}

// A zone, a host and count numbered nodes, each with a sysop, so every node line is stored.
std::string ManyNodes(int count) {
  std::string list = "Zone,2,Z,L,Zc\r\nHost,270,N,L,Hc\r\n";
  for (int i = 1; i <= count; ++i) list += "," + std::to_string(i) + ",Name,Place,Some_Sysop,1-2-3,9600\r\n";
  return list;
}

TEST_F(PassTest, AFailedTemporaryFileStopsThePass) {
  struct Case {
    const char* name;
    Fault fault;
    const char* file;
  };
  for (const Case& c : {Case{"node file full", Fault::WriteShort, "mgnode.tmp"},
                        Case{"user file write error", Fault::Write, "mguser.tmp"},
                        Case{"user file not created", Fault::Create, "mguser.tmp"}}) {
    SCOPED_TRACE(c.name);
    host_->Arm(c.fault, 1, true, 5, c.file);
    OpenKeyFiles();
    // 1000 nodes keep the pass writing long enough to reach the armed fault.
    EXPECT_EQ(PassEndingRun(1, "NODELIST.009", ManyNodes(1000)), 1);
    // Disarmed before the checks so the fixture's own file operations are not failed.
    host_->Disarm();
    EXPECT_FALSE(Exists("mgnode.tmp"));
    EXPECT_FALSE(Exists("mguser.tmp"));
    EXPECT_NE(Screen().find("The nodelist indexes have not been updated."), std::string::npos);
    // After the failed pass TakeKeyFileAbort reports false.
    EXPECT_FALSE(TakeKeyFileAbort());
  }
}

TEST_F(PassTest, AnInvalidBossAddressEndsTheRunWithExitCode2) {
  // The second Boss line does not parse, so the run ends before the point after it is read.
  EXPECT_EQ(PassEndingRun(3, "MGPOINT.PVT", "Boss,2:270/17\r\n,1,P,L,Pt\r\nBoss,nonsense\r\n,2,P,L,Pt\r\n"), 2);
  EXPECT_NE(Screen().find("\nInvalid boss address: nonsense\n"), std::string::npos);
  // The points read before stay in the temporary files.
  EXPECT_EQ(Nodes().size(), 1u);
}

TEST_F(PassTest, ASourceThatCannotBeOpenedEndsTheRunWithExitCode1) {
  Write("NODELIST.010", kExample);
  // A source that is read-only cannot be opened here and is reported as Access Denied, with exit
  // code 1.
  MakeReadOnly("NODELIST.010");
  state_.pass = 1;
  EXPECT_EQ(RunCatchingEnd([&] { RunPass(state_, Path("NODELIST.010")); }), 1);
  EXPECT_NE(Screen().find("Can't open " + Path("NODELIST.010") + "  Access Denied\n"), std::string::npos);

  // NODELIST.011 was never written, which gives File not found and the same exit code.
  EXPECT_EQ(RunCatchingEnd([&] { RunPass(state_, Path("NODELIST.011")); }), 1);
  EXPECT_NE(Screen().find("Can't open " + Path("NODELIST.011") + "  File not found\n"), std::string::npos);
}

}  // namespace
}  // namespace compile_test
