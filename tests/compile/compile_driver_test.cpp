// Whole compilations: the three sources into both indexes and the stamp, the private nodelist as the
// only source, the questions, F10 and Ctrl-C, and every failure that must leave the old indexes usable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compile_model.h"
#include "driver_fixture.h"
#include "tools/nodelist_gen.h"

namespace compile_test {
namespace {

constexpr long kT = 1000000000;

const std::string kNodelist =
    ";A test list\r\n"
    "Zone,2,Europe,Somewhere,Zone_Coordinator,1-1-1,9600\r\n"
    "Host,270,Net_270,City,Host_Sysop,1-2-2,9600\r\n"
    "Hub,5,Hub_Five,City,Hub_Sysop,1,9600\r\n"
    ",17,Sunny_BBS,Springfield,Jo_Sysop,1-555,9600\r\n"
    "Point,1,Pt,Springfield,Pat_Point,-Unpublished-,300\r\n"
    ",17,Sunny_BBS,Springfield,Jo_Sysop,1-555,9600\r\n"
    ",18,Other_BBS,Elsewhere,Jo_Sysop,1-555,9600\r\n"
    "Zone,1,America,There,Zone_One,1-1,9600\r\n"
    "Host,100,Net_100,Town,Host_One,1-2,9600\r\n"
    ",5,Five,Town,Jo_Sysop,1-3,9600\r\n";
const std::string kPrivate = "Host,999,My_Net,Here,Me_Myself,1\r\n,1,Friend,There,Good_Friend,1\r\n";
const std::string kPoints = "Boss,2:270/17\r\n,2,P,L,Second_Point\r\n";

class CompileRunTest : public DriverTest {
 protected:
  void ExpectIndexes(const std::vector<ModelEntry>& model) { ExpectIndexesMatch(model, NodeIndex(), UserIndex()); }

  // Bytes 256.. of the node index: the stamp.
  std::string Stamp() { return Read("NodeList.Mgx").substr(256, 50); }
  std::string StampExtension() {
    const std::string s = Stamp();
    return s.substr(1, static_cast<size_t>(std::min<int>(s[0], 3)));
  }

  void SaveIndexes() {
    oldNode_ = Read("NodeList.Mgx");
    oldUser_ = Read("UserList.Mgx");
    ASSERT_FALSE(oldNode_.empty());
    ASSERT_FALSE(oldUser_.empty());
  }
  void ExpectOldIndexes() {
    EXPECT_TRUE(Read("NodeList.Mgx") == oldNode_) << "node index changed";
    EXPECT_TRUE(Read("UserList.Mgx") == oldUser_) << "user index changed";
  }

  std::string oldNode_, oldUser_;
};

TEST_F(CompileRunTest, ThreeSourcesGiveBothIndexesAndTheStamp) {
  WriteNodelist("NODELIST.123", kNodelist);
  Write("MGNET.PVT", kPrivate);
  Write("MGPOINT.PVT", kPoints);
  ASSERT_EQ(Run(), 255) << output_;
  const std::vector<ModelEntry> model = Model(kNodelist, kPrivate, kPoints);
  ASSERT_EQ(model.size(), 13u);
  ExpectIndexes(model);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // The same address twice: one node key; the same name three times: name order, then address order.
  const std::vector<IndexEntry> nodes = NodeIndex();
  EXPECT_EQ(std::count_if(
                nodes.begin(), nodes.end(),
                [](const IndexEntry& e) { return e.key.compare(0, 8, std::string("\0\2\1\x0e\0\x11\0\0", 8)) == 0; }),
            1);
  std::vector<std::string> jo;
  for (const IndexEntry& e : UserIndex())
    if (e.key.compare(0, 15, "SYSOP JO       ") == 0) jo.push_back(e.key.substr(15, 8));
  EXPECT_EQ(jo,
            (std::vector<std::string>{std::string("\0\1\0\x64\0\5\0\0", 8), std::string("\0\2\1\x0e\0\x11\0\0", 8),
                                      std::string("\0\2\1\x0e\0\x11\0\0", 8), std::string("\0\2\1\x0e\0\x12\0\0", 8)}));

  // The stamp: extension, version, control settings, highest zone and the zone set.
  const std::string stamp = Stamp();
  EXPECT_EQ(stamp.substr(0, 9), std::string("\x03"
                                            "123\x02\x03\0\0\0",
                                            9));
  EXPECT_EQ(stamp.substr(16, 4), std::string("\x02\0\x06\0", 4));

  // The path as it lies on disk: the directories as the settings file names them, the file name as the
  // directory search reports it.
  EXPECT_NE(output_.find("Processing nodelist: " + Path("NODELIST.123") + "\n"), std::string::npos) << output_;
  EXPECT_NE(output_.find("\nProcessing private nodelist\n"), std::string::npos) << output_;
  EXPECT_NE(output_.find("\nProcessing pointlist\n"), std::string::npos) << output_;
}

TEST_F(CompileRunTest, APrivateNodelistAsTheOnlySourceIsStoredWithTag10h) {
  const std::string pvt =
      ",5,Friend,There,Good_Friend,1\r\n"
      "Zone,3,Z,L,Zone_Three,1\r\nHost,30,N,L,Host_Thirty,1\r\n,6,F,L,Other_Friend,1\r\n";
  Write("MGNET.PVT", pvt);
  ASSERT_EQ(Run(), 255) << output_;
  const std::vector<ModelEntry> model = Model("", pvt, "");
  ASSERT_EQ(model.size(), 4u);
  EXPECT_EQ(model[0].rec, (NodeRec{2, 0, 5, 0, 0, 0, 0, Ref(pvt, ",5,") | kPrivateListTag}));
  ExpectIndexes(model);
  EXPECT_EQ(StampExtension(), "pvt") << output_;
  EXPECT_EQ(output_.find("Processing private nodelist"), std::string::npos);
  // The name the program builds keeps its display form; the directories stay as written.
  EXPECT_NE(output_.find("Processing nodelist: " + Path("Mgnet.Pvt") + "\n"), std::string::npos) << output_;
}

// Raises Ctrl-C when the named file is read for the nth time.
class InterruptingHost : public HostWrapper {
 public:
  InterruptingHost(FaultHost* target, std::string name, int nth)
      : HostWrapper(target), fault_(target), name_(std::move(name)), left_(nth) {}
  int Open(const std::string& p, uint8_t m, uint16_t* e) override {
    const int h = target_->Open(p, m, e);
    if (h >= 0 && p.find(name_) != std::string::npos) handle_ = h;
    return h;
  }
  int32_t Read(int h, void* b, uint32_t c, uint16_t* e) override {
    if (h == handle_ && --left_ == 0) fault_->RaiseInterrupt();
    return target_->Read(h, b, c, e);
  }

 private:
  FaultHost* fault_;
  std::string name_;
  int left_;
  int handle_ = -1;
};

TEST_F(CompileRunTest, F10OrCtrlCDuringTheFirstPassLeavesTheOldIndexes) {
  WriteNodelist("NODELIST.123", kNodelist);
  ASSERT_EQ(Run(), 255);
  SaveIndexes();
  WriteNodelist("NODELIST.124", GeneratedNodelist(600, 7));
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "F10" : "Ctrl-C");
    int code;
    if (how == 0) {
      code = Run({"/F"}, "x\x1b[21~");  // the x is taken by the test before the passes
    } else {
      InterruptingHost interrupting(host_.get(), "NODELIST.124", 2);
      const HostScope installed(&interrupting);
      code = Run();
    }
    EXPECT_EQ(code, how == 0 ? 255 : 1);  // F10 is the operator's stop, Ctrl-C a signal
    EXPECT_NE(output_.find("\n\nThe nodelist indexes have not been updated.\n"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("Reading index"), std::string::npos);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    ExpectOldIndexes();
  }
}

TEST_F(CompileRunTest, NoSourceAReadOnlySourceAndAnInvalidBoss) {
  EXPECT_EQ(Run(), 2);
  EXPECT_NE(output_.find("Can't find " + Path("mgnet.pvt") + "\n"), std::string::npos) << output_;

  WriteNodelist("NODELIST.123", kNodelist);
  MakeReadOnly("NODELIST.123");
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(output_.find("Can't open " + Path("NODELIST.123") + "  Access Denied\n"), std::string::npos) << output_;
  EXPECT_FALSE(Exists("NodeList.Mgx"));

  WriteNodelist("NODELIST.124", kNodelist);
  Write("MGPOINT.PVT", "Boss,2:270/17\r\n,1,P,L,Pt\r\nBoss,nonsense,x\r\n");
  EXPECT_EQ(Run(), 2);
  EXPECT_NE(output_.find("\nInvalid boss address: nonsense\n"), std::string::npos) << output_;
  EXPECT_FALSE(Exists("NodeList.Mgx"));
}

TEST_F(CompileRunTest, ASourceBeyondSixteenMegabytesIsRefusedAndTheOldIndexesStay) {
  // Positions past 16 MiB would run into the reference's tag byte: such a source is refused whole.
  WriteNodelist("NODELIST.123", kNodelist);
  ASSERT_EQ(Run(), 255);
  SaveIndexes();
  for (const char* name : {"NODELIST.124", "MGNET.PVT"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "MGNET.PVT") {
      Write(name, kPrivate);
    } else {
      WriteNodelist(name, kNodelist);
    }
    ASSERT_EQ(truncate(Path(name).c_str(), 0x1000000), 0);  // one byte past the last position that fits
    EXPECT_EQ(Run({"/F"}), 2);
    const std::string shown = std::string(name) == "MGNET.PVT" ? "mgnet.pvt" : name;  // as the driver spells it
    EXPECT_NE(output_.find("Nodelist too large: " + Path(shown) + " (more than 16,777,215 bytes)\n"), std::string::npos)
        << output_;
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    ExpectOldIndexes();
    ASSERT_EQ(truncate(Path(name).c_str(), 0xFFFFFF), 0);  // the largest source that fits compiles
    EXPECT_EQ(Run({"/F"}), 255) << output_;
    ASSERT_EQ(unlink(Path(name).c_str()), 0);
    WriteNodelist("NODELIST.123", kNodelist);
    ASSERT_EQ(Run({"/F"}), 255) << output_;
    SaveIndexes();
  }
}

TEST_F(CompileRunTest, ANodelistDirectoryLongerThanDosPathsHoldsTheWholeCompilation) {
  // The directory field of the settings file holds 63 characters; with the file names behind it the
  // paths pass DOS's 66-character limit, and every file must still be the one in that directory.
  std::string sub = "nodelists-of-the-marrowgate-mail-system";
  sub.resize(std::max<size_t>(1, 62 - dir_.size() - 2), 'x');
  const std::string nodelistDir = dir_ + "/" + sub + "/";
  ASSERT_EQ(nodelistDir.size(), 62u);
  ASSERT_EQ(mkdir((dir_ + "/" + sub).c_str(), 0755), 0);
  Write("sys/Mg.Sys", SystemFileImage(nodelistDir, NetAddress{2, 270, 17, 0}));
  Write(sub + "/NODELIST.123", kNodelist);
  Write(sub + "/MGPOINT.PVT", kPoints);
  fs::rename(Path("MGNODE.CTL"), Path(sub + "/MGNODE.CTL"));
  ASSERT_EQ(Run(), 255) << output_;
  for (const char* name : {"NodeList.Mgx", "UserList.Mgx"}) EXPECT_TRUE(Exists(sub + "/" + name)) << name;
  std::vector<std::string> stray;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().filename() != "sys" && e.path().filename() != sub) stray.push_back(e.path().filename());
  EXPECT_EQ(stray, std::vector<std::string>{});
  EXPECT_EQ(ReadIndexFile(nodelistDir, "NodeList.Mgx", 14, false).size(), 10u);
}

TEST_F(CompileRunTest, AFullDiskWhileAnIndexIsWrittenLeavesTheOldOne) {
  WriteNodelist("NODELIST.123", kNodelist);
  ASSERT_EQ(Run(), 255);
  SaveIndexes();
  WriteNodelist("NODELIST.124", GeneratedNodelist(600, 7));
  struct Case {
    const char* file;
    Fault fault;
  };
  // A full disk in either staged index leaves the old set whole and stamped. A failed rename while the
  // set is put in place puts the old set back, and the next plain run compiles again without asking.
  for (const Case& c : {Case{"NodeList.New", Fault::WriteShort}, Case{"UserList.New", Fault::WriteShort},
                        Case{"NodeList.Mgx", Fault::Rename}}) {
    SCOPED_TRACE(c.file);
    host_->Arm(c.fault, 1, c.fault != Fault::Rename, 5, c.file);  // the rename back succeeds
    EXPECT_EQ(Run(), 1);
    host_->Disarm();
    EXPECT_NE(output_.find("Database error - see file TACCESS.ERR\nProgram aborted\n"), std::string::npos) << output_;
    ASSERT_EQ(unlink(Path("sys/TACCESS.ERR").c_str()), 0);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    if (c.fault == Fault::Rename) {
      ExpectOldIndexes();
      EXPECT_EQ(Run({"/C"}), 255) << output_;
      EXPECT_NE(output_.find("Processing nodelist"), std::string::npos) << output_;
      EXPECT_EQ(StampExtension(), "124");
    } else {
      ExpectOldIndexes();
    }
  }
  EXPECT_EQ(Run({"/F"}), 255) << output_;
  EXPECT_EQ(StampExtension(), "124");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A file that cannot be created or written is named on standard error with the reason; a read error is
// the sort's own report.
TEST_F(CompileRunTest, FailuresOfTheTemporaryFilesAndTheSortLeaveTheOldIndexes) {
  struct Case {
    const char* name;
    int entries;
    Fault fault;
    const char* file;
    const char* message;
    const char* named;  // the start of the line on standard error, with the file's name after it
  };
  const Case cases[] = {
      {"node file full while reading", 2000, Fault::WriteShort, "mgnode.tmp",
       "The nodelist indexes have not been updated.", "nodecomp: cannot write "},
      {"user file full at the last write", 50, Fault::WriteShort, "mguser.tmp",
       "The nodelist indexes have not been updated.", "nodecomp: cannot write "},
      {"user file not created", 50, Fault::Create, "mguser.tmp", "The nodelist indexes have not been updated.",
       "nodecomp: cannot create "},
      {"node file unreadable", 50, Fault::Read, "mgnode.tmp", "Read error during sort.\n\nIndex sort failed: 11", ""},
      {"user file unreadable", 50, Fault::Read, "mguser.tmp", "Read error during sort.\n\nIndex sort failed: 11", ""},
      {"disk full while sorting", 3000, Fault::WriteShort, "SortWork",
       "write error (disk full) during sort.\n\nIndex sort failed: 10", "nodecomp: cannot write "},
  };
  WriteNodelist("NODELIST.123", kNodelist);
  ASSERT_EQ(Run(), 255);
  SaveIndexes();
  host_->SetMemory(60000);  // a small work area: a few thousand records go to disk
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteNodelist("NODELIST.124", GeneratedNodelist(c.entries, 3));
    host_->Arm(c.fault, 1, c.fault != Fault::Rename, 5, c.file);  // the rename back succeeds
    host_->TakeErrorOutput();
    EXPECT_EQ(Run(), 1);  // the indexes were not updated: a failure
    host_->Disarm();
    EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
    const std::string errors = host_->TakeErrorOutput();
    if (*c.named) {
      const size_t at = errors.find(c.named);
      ASSERT_NE(at, std::string::npos) << errors;
      EXPECT_NE(errors.find(c.file, at), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors.find("cannot"), std::string::npos) << errors;
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    ExpectOldIndexes();
  }
}

// Every write, read and create of the temporary and work files made to fail in turn: the run leaves
// nothing behind, and either ends normally with complete new indexes or with exit code 1 and the old ones.
TEST_F(CompileRunTest, TheNthFailureOfEveryFileOperation) {
  const std::string list = GeneratedNodelist(4000, 11);
  const std::vector<ModelEntry> model = Model(list, "", "");
  WriteNodelist("NODELIST.120", kNodelist);
  ASSERT_EQ(Run(), 255);
  SaveIndexes();
  WriteNodelist("NODELIST.124", list);
  host_->SetMemory(60000);
  for (Fault fault : {Fault::Create, Fault::Write, Fault::WriteShort, Fault::Read}) {
    for (const char* file : {"mgnode.tmp", "mguser.tmp", "SortWork"}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "fault " << int(fault) << " on " << file << " call " << n);
        host_->Arm(fault, n, false, 5, file);
        const int before = host_->Calls(fault);
        const int code = Run();
        const bool fired = host_->Calls(fault) - before >= n;
        host_->Disarm();
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        if (code == 255) {
          EXPECT_EQ(StampExtension(), "124");
          ExpectIndexes(model);
          SaveIndexes();
        } else {
          EXPECT_TRUE(fired);
          EXPECT_EQ(code, 1) << output_;
          ExpectOldIndexes();
        }
        if (!fired) break;
        ASSERT_LT(n, 200);
      }
    }
  }
}

// Freshness with the control file: its time against the dial table's decides whether only the control
// file changed (the question), /C never asks, and a PVTLIST or POINTLIST line compiles in full at once.
TEST_F(CompileRunTest, FreshnessWithTheControlFile) {
  Write("sys/A.PVT", kPrivate);
  Write("sys/PTS.TXT", kPoints);
  const char* kCurrent = "The nodelist files are up-to-date.\n";
  const char* kAsked = "Compile anyway (Y/N)? ";
  const char* kControlAsked = "The control file has been updated. Recompile nodelist as well [Y/N]? ";
  const struct {
    const char* name;
    long controlTime;
    bool phoneMissing;
    std::string control;
    std::vector<std::string> args;
    std::string keys;
    std::string shown;  // the question and its answer, or the /C line
    bool dialTableNew;  // the control file was read and the dial table made anew
    bool compiled;      // the indexes were built again
  } cases[] = {
      {"nothing changed, /C", kT + 50, false, "; control\r\n", {"/C"}, "", kCurrent, false, false},
      {"nothing changed, N", kT + 50, false, "; control\r\n", {}, "n", std::string(kAsked) + "N", false, false},
      {"nothing changed, Y", kT + 50, false, "; control\r\n", {}, "xy", std::string(kAsked) + "Y", true, true},
      {"control file newer, N",
       kT + 200,
       false,
       "; control\r\n",
       {},
       "kn",
       std::string(kControlAsked) + "N",
       true,
       false},
      {"control file newer, no answer can come",
       kT + 200,
       false,
       "; control\r\n",
       {},
       "",
       std::string(kControlAsked) + "N",
       true,
       false},
      {"control file newer, Y",
       kT + 200,
       false,
       "; control\r\n",
       {},
       "y",
       std::string(kControlAsked) + "Y",
       true,
       true},
      {"control file newer, /C", kT + 200, false, "; control\r\n", {"/c"}, "", kCurrent, true, false},
      {"dial table missing", kT + 50, true, "; control\r\n", {}, "n", std::string(kControlAsked) + "N", true, false},
      {"PVTLIST", kT + 200, false, "PVTLIST A.PVT\r\n", {}, "", "Incorporating A.Pvt", true, true},
      {"POINTLIST, /C", kT + 200, false, "POINTLIST PTS.TXT\r\n", {"/C"}, "", "Incorporating Pts.Txt", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(Path("mgnet.pvt"), ec);
    fs::remove(Path("mgpoint.pvt"), ec);
    WriteNodelist("NODELIST.123", kNodelist);
    Write("MGNODE.CTL", "; control\r\n");
    ASSERT_EQ(Run(), 255);
    SetTime("NODELIST.123", kT);
    SetTime("NodeList.Mgx", kT + 100);
    SetTime("UserList.Mgx", kT + 100);
    Write("MGNODE.CTL", c.control);
    SetTime("MGNODE.CTL", c.controlTime);
    SetTime("PHONE.MGA", kT + 60);
    if (c.phoneMissing) fs::remove(Path("PHONE.MGA"));
    SaveIndexes();

    EXPECT_EQ(Run(c.args, c.keys), 255);
    EXPECT_NE(output_.find(c.shown), std::string::npos) << output_;
    for (const char* question : {kAsked, kControlAsked}) {
      if (c.shown.find(question) == std::string::npos) {
        EXPECT_EQ(output_.find(question), std::string::npos) << output_;
      }
    }
    EXPECT_EQ(output_.find("Processing control file") != std::string::npos, c.dialTableNew) << output_;
    struct stat phone {};
    EXPECT_EQ(stat(Path("PHONE.MGA").c_str(), &phone) == 0 && phone.st_mtime != kT + 60, c.dialTableNew);
    EXPECT_EQ(output_.find("Processing nodelist") != std::string::npos, c.compiled) << output_;
    if (!c.compiled) ExpectOldIndexes();
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

TEST_F(CompileRunTest, ARecompileAfterTheControlFileReadsAPrivateOnlySourceOnce) {
  const std::string pvt = "Zone,2,Z,L,Zone_Two,1\r\nHost,5,N,L,Host_Five,1\r\n,7,F,L,A_Friend,1\r\n";
  Write("MGNET.PVT", pvt);
  ASSERT_EQ(Run(), 255);
  // A stamp whose extension reads as no number, with a file of that name beside it: only the dates count.
  std::string index = Read("NodeList.Mgx");
  index.replace(256, 4,
                "\x03"
                "abc");
  Write("NodeList.Mgx", index);
  Write("NODELIST.ABC", "not a nodelist");
  SetTime("MGNET.PVT", kT);
  SetTime("NODELIST.ABC", kT);
  SetTime("NodeList.Mgx", kT + 100);
  SetTime("UserList.Mgx", kT + 100);
  Write("MGNODE.CTL", "; control\r\n");
  SetTime("MGNODE.CTL", kT + 200);
  SetTime("PHONE.MGA", kT + 100);
  EXPECT_EQ(Run({}, "y"), 255);
  EXPECT_NE(output_.find("Recompile nodelist as well [Y/N]? Y\n"), std::string::npos) << output_;
  const std::vector<IndexEntry> users = UserIndex();
  ASSERT_EQ(users.size(), 3u);
  for (const IndexEntry& e : users) EXPECT_EQ(static_cast<uint32_t>(e.ref) >> 24, 0x10u);
}

TEST_F(CompileRunTest, TheStampKeepsTheZonesOfEarlierCompilations) {
  WriteNodelist("NODELIST.123", "Zone,1,Z,L,Z_One\r\nZone,3,Z,L,Z_Three\r\nZone,2,Z,L,Z_Two\r\n");
  ASSERT_EQ(Run(), 255);
  EXPECT_EQ(Stamp().substr(16, 4), std::string("\x03\0\x0e\0", 4));
  WriteNodelist("NODELIST.124", "Zone,1,Z,L,Z_One\r\n");
  ASSERT_EQ(Run(), 255);
  EXPECT_EQ(StampExtension(), "124");
  EXPECT_EQ(Stamp().substr(16, 4), std::string("\x03\0\x0e\0", 4));
  EXPECT_EQ(NodeIndex().size(), 1u);
}

// 40,000 entries go beyond what the sort holds in memory (32,760 records). The list comes from the
// nodelist generator, with points, duplicate entries and odd lines, and its own account of what a
// compilation stores must agree with the model and with the indexes.
TEST_F(CompileRunTest, FortyThousandEntriesSortOnDiskToTheSameIndexes) {
  NodelistGenOptions options;
  options.entries = 40000;
  options.seed = 5;
  options.points = true;
  options.duplicates = true;
  options.oddLines = true;
  std::string list;
  std::vector<ExpectedEntry> generated;
  GenerateNodelist(options, list, &generated);
  WriteNodelist("NODELIST.200", list);
  host_->SetTerminal(true);  // every write reaches the output at once, progress texts included
  ASSERT_EQ(Run(), 255) << output_;
  host_->SetTerminal(false);
  EXPECT_NE(output_.find("Sorting index (disk)"), std::string::npos);
  EXPECT_NE(output_.find("Sorting userlist (disk)"), std::string::npos);

  std::vector<ModelEntry> expected;
  for (const ExpectedEntry& e : generated)
    expected.push_back(
        ModelEntry{NodeRec{e.zone, e.net, e.node, e.point, e.bossNet, e.bossNode, e.kind, e.offset}, e.sysop});
  const std::vector<ModelEntry> model = Model(list);
  ASSERT_EQ(model.size(), expected.size());
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(model[i].rec, expected[i].rec) << "entry " << i;
    ASSERT_EQ(model[i].sysop, expected[i].sysop) << "entry " << i;
  }
  ASSERT_GT(expected.size(), 32760u);
  ExpectIndexes(expected);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(CompileRunTest, ASmallListSortsInMemory) {
  WriteNodelist("NODELIST.123", kNodelist);
  host_->SetTerminal(true);
  ASSERT_EQ(Run(), 255);
  host_->SetTerminal(false);
  for (const char* text : {"Reading index\r", "Sorting index (memory)\r", "Writing index\r", "Reading userlist\r",
                           "Sorting userlist (memory)\r", "Writing userlist\r"})
    EXPECT_NE(output_.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace compile_test
