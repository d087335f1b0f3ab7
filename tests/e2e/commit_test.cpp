// Putting the compiled set in place, in the test process: a mail directory with a control file (dial
// table, PHONE lines, a private list and a point list incorporated), a PCP list and an internal database
// of own records, compiled once (the old set); the run under test compiles a new nodelist, a changed
// control file and a changed private list. Every member (all eight) is read as a reader finds it through
// the commit record. Tables: failures at every step of the commit, read-only and folder-occupied
// members, kills and power losses at every file operation, two deliberately broken commit orders,
// searches and opens that fail with each kind of error, and links planted under every name the run writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "compile/compile_model.h"
#include "control/lookup_fixture.h"
#include "frame/error_text.h"
#include "keyed/compiled_set.h"
#include "keyed/set_verdict.h"

namespace lookup_test {
namespace {

namespace fs = std::filesystem;

const char kOldControl[] =
    "COST 10 80\r\n"
    "46-8- 5 9600\r\n"
    "END\r\n"
    "PVTLIST PRIV.TXT 2\r\n"
    "POINTLIST PTS.TXT 2:270/17\r\n"
    "PHONE 2:270/17 46-8-171717\r\n"
    "PHONE 2:270/18 46-8-181818\r\n"
    "PHONE 2:270/62 46-8-626262\r\n";
// The new control file: a PHONE line gone, another cost, a new prefix.
const char kNewControl[] =
    "COST 10 90\r\n"
    "46-8- 5 9600\r\n"
    "46-9- 7 2400\r\n"
    "END\r\n"
    "PVTLIST PRIV.TXT 2\r\n"
    "POINTLIST PTS.TXT 2:270/17\r\n"
    "PHONE 2:270/17 46-8-171717\r\n"
    "PHONE 2:270/62 46-8-626262\r\n";
const char kOldPrivate[] = "Host,900,Priv_Net,Here,Pri_Vate,1-900,9600,\r\n,1,Priv_One,Here,Old_Owner,1-901,9600,\r\n";
const char kNewPrivate[] =
    "Host,900,Priv_Net,Here,Pri_Vate,1-900,9600,\r\n,1,Priv_One,Here,New_Owner,1-901,9600,\r\n"
    ",2,Priv_Two,There,Sec_Ond,1-902,9600,\r\n";
const char kPoints[] = ",1,Point_One,Here,Po_Int,1-1,9600,\r\n,2,Point_Two,Here,Po_Two,1-2,9600,\r\n";
const char kNewPoints[] = ",1,Point_One,Here,Po_Int,1-1,9600,\r\n,3,Point_Three,There,Po_Three,1-3,9600,\r\n";
const char kPcp[] = "NODE XYZAB 1200\r\n305 555 556\r\n";
const char kNewPcp[] = "NODE XYZAB 1200\r\n305 555 556\r\n407 200\r\n";

// The own records of the internal database: at a listed address, at one of its own, and one that a
// PHONE line names.
std::vector<NodeRecord> OwnRecords() {
  return {OwnRecord(2, 270, 18, "Ow_Ner", "1-18", "1"), OwnRecord(2, 270, 61, "Un_Listed", "1-61"),
          OwnRecord(2, 270, 62, "Sole_Owner", "1-62")};
}

class CommitTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    Write("MGNODE.CTL", kOldControl);
    Write("sys/PRIV.TXT", kOldPrivate);
    Write("sys/PTS.TXT", kPoints);
    Write("Pcp.Dat", kPcp);
    Compile(kNodelist);
    WriteDatabase(OwnRecords());
    ASSERT_EQ(Run({"/F"}), 255) << output_;
    old_ = Members();
    // The run under test: a new nodelist, a new control file, a changed private list.
    WriteNodelist("NODELIST.124", kNodelist + compile_test::GeneratedNodelist(40, 11));
    Write("MGNODE.CTL", kNewControl);
    Write("sys/PRIV.TXT", kNewPrivate);
    Write("sys/PTS.TXT", kNewPoints);
    Write("Pcp.Dat", kNewPcp);
    Save();
    ASSERT_EQ(Run({}), 255) << output_;
    new_ = Members();
    ASSERT_EQ(new_.size(), 8u);
    for (const auto& [name, bytes] : new_) EXPECT_TRUE(bytes != old_[name]) << name << " is the same in both sets";
    Restore();
  }
  void TearDown() override {
    SetCommitFlawForTesting(CommitFlaw::None);
    host_->FreezeAfter(-1);
    std::error_code ec;
    fs::remove_all(dir_ + ".start", ec);
    LookupTest::TearDown();
  }

 public:
  void Save() const {
    fs::remove_all(dir_ + ".start");
    fs::copy(dir_, dir_ + ".start", fs::copy_options::recursive);
  }
  void Restore() const {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(dir_);
    fs::copy(dir_ + ".start", dir_, fs::copy_options::recursive);
    ASSERT_EQ(chdir(dir_.c_str()), 0);  // the working directory was the removed one
  }
  // Every member as a reader finds it; a member the set does not have is left out.
  std::map<std::string, std::string> Members() {
    std::map<std::string, std::string> members;
    for (int i = 0; i < kCommitMembers; ++i) {
      const CountedString path = ResolvedPath(CommitMember(i));
      if (path.empty() || !fs::is_regular_file(path.str())) continue;
      members[CommitMember(i).name] = Read(fs::path(path.str()).filename().string());
    }
    return members;
  }
  CountedString ResolvedPath(const CompiledFile& file) {
    CountedString path;
    RunCatchingEnd([&] { path = ResolvedMemberPath(file, ReadCommitRecord()); });
    return path;
  }
  // The own records the internal database held before the run under test are all still there.
  void ExpectOwnRecordsKept(const std::string& when) {
    std::set<std::tuple<uint16_t, uint16_t, std::string>> have;
    const std::string db = Members()["mgnode.mga"];
    for (size_t at = kNodeRecordSize; at + kNodeRecordSize <= db.size(); at += kNodeRecordSize) {
      const NodeRecord r = DecodeNodeRecord(reinterpret_cast<const uint8_t*>(db.data() + at));
      if (r.EngineWord == 0) have.insert({r.Net, r.Node, r.Sysop.str()});
    }
    for (const NodeRecord& r : OwnRecords())
      EXPECT_EQ(have.count({r.Net, r.Node, r.Sysop.str()}), 1u) << when << ": own record " << r.Sysop.str() << " lost";
  }
  // Which set each member comes from, for a failure message.
  std::string Mix(const std::map<std::string, std::string>& now) {
    std::string out;
    for (int i = 0; i < kCommitMembers; ++i) {
      const std::string name = CommitMember(i).name;
      const auto it = now.find(name);
      out += " " + name + ":";
      if (it == now.end()) {
        out += "absent";
      } else {
        out += it->second == old_[name] ? "old" : it->second == new_[name] ? "new" : "other";
      }
    }
    return out;
  }
  // A run that ended through the engine's fatal report leaves the file set open, as a process that is
  // killed does; the kill would also let the files go.
  static void CloseLeftHandles() {
    for (int* handle : {&FileSet.InternalDb.handle, &FileSet.DialData.handle, &FileSet.DialIndex.data.handle,
                        &FileSet.NodeIndex.data.handle, &FileSet.UserIndex.data.handle, &FileSet.NodelistSource,
                        &FileSet.PrivateList, &FileSet.PointList}) {
      if (*handle > 2) FileClose(*handle);
      *handle = kNoHandle;
    }
  }
  // After a stopped or failed run: a reader finds the old set or the new one and no own record is lost;
  // the next plain run (no keys: a question is answered N) ends with exactly the new set, nothing left.
  void ExpectWholeThenNew(const std::string& when, bool wholeRequired = true) {
    CloseLeftHandles();
    const std::map<std::string, std::string> now = Members();
    if (wholeRequired) {
      EXPECT_TRUE(now == old_ || now == new_) << when << ": a mixed set" << Mix(now);
    }
    ExpectOwnRecordsKept(when);
    fs::remove(Path("sys/TACCESS.ERR"));
    ASSERT_EQ(Run({}), 255) << when << "\n" << output_;
    EXPECT_TRUE(Members() == new_) << when << ": the next run's set differs from an uninterrupted run's";
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << when;
  }
  // Runs the compilation stopped after k file operations (a kill, or a power loss) for every k; the
  // number of stops after which a reader found a mixed set.
  // lastOnly: only the stops among the last that many operations (where the set is put in place).
  int StopEverywhere(bool powerLoss, int lastOnly = 0) {
    host_->FreezeAfter(1 << 30);
    EXPECT_EQ(Run({}), 255);
    const int total = host_->Operations();
    host_->FreezeAfter(-1);
    Restore();
    int mixed = 0;
    for (int k = lastOnly > 0 ? std::max(0, total - lastOnly) : 0; k <= total; ++k) {
      const std::string when = std::string(powerLoss ? "power lost" : "killed") + " after " + std::to_string(k) +
                               " of " + std::to_string(total) + " operations";
      if (powerLoss) {
        host_->PowerLossAfter(k, {dir_, dir_ + "/sys"});
      } else {
        host_->FreezeAfter(k);
      }
      const int code = Run({});
      EXPECT_TRUE(code == 255 || code == 1) << when << ": " << code;
      if (powerLoss) host_->PowerLoss();
      host_->FreezeAfter(-1);
      CloseLeftHandles();
      const std::map<std::string, std::string> now = Members();
      if (!(now == old_ || now == new_)) ++mixed;
      const CommitFlaw flaw = g_flawForRun;
      SetCommitFlawForTesting(CommitFlaw::None);
      if (flaw == CommitFlaw::None) ExpectWholeThenNew(when);
      SetCommitFlawForTesting(flaw);
      Restore();
    }
    return mixed;
  }

  CommitFlaw g_flawForRun = CommitFlaw::None;
  std::map<std::string, std::string> old_, new_;
};

TEST_F(CommitTest, AFailureAtAnyStepOfTheCommitLeavesAWholeSet) {
  struct Row {
    Fault fault;
    const char* filter;  // only the commit's own files where the step is common elsewhere too
  };
  for (const Row& row : {Row{Fault::Commit, ""}, Row{Fault::Rename, ""}, Row{Fault::Link, ""}, Row{Fault::Delete, ""},
                         Row{Fault::Create, "MGCOMMIT"}, Row{Fault::WriteShort, "MGCOMMIT"}, Row{Fault::Open, ".New"}}) {
    for (int n = 1;; ++n) {
      const std::string when = "fault " + std::to_string(static_cast<int>(row.fault)) + " at call " + std::to_string(n);
      Restore();
      host_->Arm(row.fault, n, false, 5, row.filter);
      const int before = host_->Calls(row.fault);
      const int code = Run({});
      const bool fired = host_->Calls(row.fault) - before >= n;
      const std::string path = host_->LastFaultPath();
      host_->Disarm();
      if (getenv("COMMIT_TRACE")) fprintf(stderr, "%s fired %d code %d path %s\n", when.c_str(), fired, code, path.c_str());
      EXPECT_TRUE(code == 255 || code == 1) << when << ": " << code << output_;
      ExpectWholeThenNew(when + " (" + path + ", exit code " + std::to_string(code) + ")\n" + output_);
      if (!fired) break;
      ASSERT_LT(n, 500) << when;
    }
  }
}

// A member that cannot be replaced (read-only, or a folder in its place) stops the run with exit code 1
// and the old set whole; once it can be replaced, the next plain run compiles without asking.
TEST_F(CommitTest, AReadOnlyOrFolderMemberLeavesTheOldSet) {
  for (int i = 0; i < kCommitMembers; ++i) {
    for (const bool folder : {false, true}) {
      const std::string name = fs::path(ResolvedPath(CommitMember(i)).str()).filename().string();
      const std::string when = name + (folder ? " is a folder" : " is read-only");
      // An incorporated list that cannot be written over is refused when it is copied ("Access Denied
      // opening"), and the run goes on without it, as the copy in place always did: no commit is tried.
      const std::string own = CommitMember(i).name;
      if (own == kPrivateListFile.name || own == kPointListFile.name) continue;
      Restore();
      if (folder) {
        fs::remove(Path(name));
        fs::create_directory(Path(name));
      } else {
        fs::permissions(Path(name), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
      }
      const std::map<std::string, std::string> before = Members();
      EXPECT_EQ(Run({}), 1) << when << "\n" << output_;
      EXPECT_TRUE(Members() == before) << when << ": the old set is not whole" << Mix(Members());
      EXPECT_TRUE(fs::is_directory(Path(name)) == folder) << when;
      if (folder) {
        fs::remove(Path(name));
        fs::copy_file(dir_ + ".start/" + name, Path(name));
      } else {
        fs::permissions(Path(name), fs::perms::owner_write, fs::perm_options::add);
      }
      // The control file alone would make a plain run ask; the failed commit makes it compile.
      ExpectWholeThenNew(when);
      EXPECT_EQ(output_.find("Recompile nodelist as well"), std::string::npos) << when;
    }
  }
}

TEST_F(CommitTest, AKillOrAPowerLossAtEveryFileOperation) {
  EXPECT_EQ(StopEverywhere(false), 0);
  EXPECT_EQ(StopEverywhere(true), 0);
}

// The stop tables catch a commit that renames members before they are synced (a power loss leaves
// members cut short) and one that renames them before the record is written (a kill leaves a mix).
TEST_F(CommitTest, TheStopTablesCatchBrokenCommitOrders) {
  g_flawForRun = CommitFlaw::SkipMemberSync;
  SetCommitFlawForTesting(g_flawForRun);
  EXPECT_GT(StopEverywhere(true, 90), 0) << "members renamed before they were synced";
  g_flawForRun = CommitFlaw::RenamesBeforeRecord;
  SetCommitFlawForTesting(g_flawForRun);
  EXPECT_GT(StopEverywhere(false, 90), 0) << "members renamed before the record";
}

// A search or an open that fails for any reason: "no such file" is an answer; a search that fails with
// any other error ends the run with exit code 1 and the directory and error named. No such row loses an
// own record or leaves a mixed set, and the next run gives the new set.
TEST_F(CommitTest, SearchesAndOpensThatFailWithEachKindOfError) {
  struct Kind {
    uint16_t code;
    const char* what;
  };
  for (const Fault fault : {Fault::Search, Fault::Open}) {
    for (const Kind kind : {Kind{2, "File not found"}, Kind{5, "Access Denied"}, Kind{4, "Too many open files"},
                            Kind{31, "an I/O error"}}) {
      // A search told "no such file" for a file that is there is taken at its word, with whatever that
      // makes of the set (which the next run's soundness check refuses): no row of its own.
      if (fault == Fault::Search && kind.code == 2) continue;
      for (int n = 1;; ++n) {
        const std::string when = std::string(fault == Fault::Search ? "search " : "open ") + std::to_string(n) +
                                 " fails with " + std::to_string(kind.code);
        SCOPED_TRACE(when);
        Restore();
        host_->Arm(fault, n, false, kind.code);
        const int before = host_->Calls(fault);
        const int code = Run({});
        const bool fired = host_->Calls(fault) - before >= n;
        const std::string path = host_->LastFaultPath();
        host_->Disarm();
        if (!fired) break;
        ASSERT_LT(n, 2000) << when;
        // The lists named by PVTLIST and POINTLIST, Pcp.Dat and the control file keep their own reports.
        const bool input = path.find("sys/") != std::string::npos || path.find("Pcp.Dat") != std::string::npos ||
                           path.find("pcp.dat") != std::string::npos || path.find("MGNODE.CTL") != std::string::npos;
        EXPECT_TRUE(code == 255 || code == 1 || code == 2) << when << " (" << path << "): " << code;
        if (fault == Fault::Search && kind.code != 2 && !input) {
          EXPECT_EQ(code, 1) << when << " (" << path << ")";
          // The message wraps at the screen's last column: compared without line ends and blanks.
          auto flat = [](std::string text) {
            text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == ' '; }),
                       text.end());
            return text;
          };
          const std::string screen = flat(output_);
          if (screen.find("Databaseerror") == std::string::npos) {  // else a search inside the commit
            EXPECT_NE(screen.find(flat("Can't search for ")), std::string::npos) << when << "\n" << output_;
            EXPECT_NE(screen.find(flat(ErrorText(static_cast<uint8_t>(kind.code)).str())), std::string::npos)
                << when << "\n" << output_;
          }
        }
        // "No such file" is taken at its word (a file that is there and is said not to be is no error the
        // run can see); the other errors leave a whole set and every own record.
        if (kind.code == 2) {
          CloseLeftHandles();
          continue;
        }
        if (input) {  // the run goes on without that list, as the control file's step reports it
          CloseLeftHandles();
          ExpectOwnRecordsKept(when + " (" + path + ")");
          continue;
        }
        ExpectWholeThenNew(when + " (" + path + ")");
      }
    }
  }
}

// A symbolic link planted under any name the run writes is replaced or refused, never followed: the file
// it leads to stays as it was.
TEST_F(CommitTest, NothingIsWrittenThroughALink) {
  std::vector<std::string> names = {"mgnode.tmp", "mguser.tmp", "sys/SortWork.Tm1", "sys/SortWork.Tm2",
                                    "sys/TACCESS.ERR", kCommitRecordName, kCommitRecordWorkName,
                                    kVerdictName,      kVerdictWorkName};
  for (int i = 0; i < kCommitMembers; ++i) {
    names.push_back(fs::path(ResolvedPath(CommitMember(i)).str()).filename().string());
    names.push_back(CommitMember(i).staged);
    names.push_back(CommitMember(i).aside);
  }
  const std::string victim = dir_ + ".victim";
  auto victimBytes = [&victim] {
    std::ifstream in(victim, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const std::string& name : names) {
    for (const bool failing : {false, true}) {  // failing: the commit fails, so TACCESS.ERR is written
      const std::string when = name + (failing ? " (a failed commit)" : "");
      Restore();
      std::ofstream(victim, std::ios::binary) << "precious";
      fs::remove(Path(name));
      fs::create_symlink(victim, Path(name));
      if (failing) host_->Arm(Fault::Rename, 1, false, 5, "NodeList.Mgx");
      const int code = Run({});
      host_->Disarm();
      EXPECT_TRUE(code == 255 || code == 1) << when << ": " << code << output_;
      EXPECT_EQ(victimBytes(), "precious") << when;
      CloseLeftHandles();
    }
  }
  fs::remove(victim);
}

}  // namespace
}  // namespace lookup_test
