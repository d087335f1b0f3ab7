// Bringing a nodelist directory up to date: which lists and nodediffs are taken, in which order, what
// is refused, and that a refusal or a failed write leaves the old list and nothing half-written.
#include "nlupdate/update.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dos/file.h"
#include "nlupdate/list_names.h"
#include "nlupdate_fixture.h"
#include "testing/fault_host.h"
#include "tests/support/test_dir.h"

namespace nlupdate_test {
namespace {

namespace fs = std::filesystem;
using nlupdate::UpdateOptions;
using nlupdate::UpdateResult;

// A small list of a day with a right CRC; `net` makes lists of different days differ.
std::string DayList(int day, int year, int nodes) {
  std::vector<std::string> body = {";A", "Zone,1,Test_Zone,Somewhere,Jo_Coordinator,1-555-555-0000,9600,CM",
                                   "Host,100,Test_Net,Somewhere,Jo_Host,1-555-555-0100,9600,CM"};
  for (int n = 1; n <= nodes; ++n)
    body.push_back("," + std::to_string(n) + ",Node_" + std::to_string(n) + "_Of_Day_" + std::to_string(day) +
                   ",Somewhere,Jo_Sysop,1-555-555-" + std::to_string(1000 + n) + ",9600,XA");
  char head[96];
  std::snprintf(head, sizeof head, ";A Test Nodelist for Friday, January 1, %d -- Day number %03d", year, day);
  return SealedList(head, body);
}

// A nodediff from one list to another: the old first line, then the old lines replaced by the new ones
// except the lines the two share at their ends (so that C, D and A all occur).
std::string MakeDiff(const std::string& from, const std::string& to) {
  const auto a = nlupdate::SplitLines(from);
  const auto b = nlupdate::SplitLines(to);
  size_t same = 0;
  while (same + 1 < a.size() && same + 1 < b.size() && a[a.size() - 1 - same] == b[b.size() - 1 - same]) ++same;
  std::string d = std::string(a[0]) + "\r\n";
  d += "D" + std::to_string(a.size() - same) + "\r\n";
  d += "A" + std::to_string(b.size() - same) + "\r\n";
  for (size_t i = 0; i + same < b.size(); ++i) d += std::string(b[i]) + "\r\n";
  if (same > 0) d += "C" + std::to_string(same) + "\r\n";
  return d;
}

class NlupdateUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.MakeDir("nl");
    dir_.MakeDir("in");
    options_.nodelistDir = dir_ / "nl/";
    options_.inboundDir = dir_ / "in/";
    report_.SetQuiet(true);
    report_.SetLog(dir_ / "log");
  }

  UpdateResult Run() {
    const UpdateResult r = nlupdate::UpdateNodelist(options_, report_);
    report_.CloseLog();
    return r;
  }
  std::string Log() const { return dir_.Read("log"); }
  std::vector<std::string> Files(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / sub)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TestDir dir_;
  UpdateOptions options_;
  nlupdate::Reporter report_;
};

TEST_F(NlupdateUpdateTest, AppliesTheNewerNodediffsAcrossTheYearsEnd) {
  const std::string l355 = DayList(355, 1996, 3), l362 = DayList(362, 1996, 4), l003 = DayList(3, 1997, 5),
                    l010 = DayList(10, 1997, 6);
  dir_.Write("nl/NODELIST.355", l355);
  dir_.Write("nl/NODELIST.362", l362);
  dir_.Write("in/NODEDIFF.362", MakeDiff(l355, l362));  // already applied: older than the list
  dir_.Write("in/NODEDIFF.Z03", MakeZip({{"nodediff.003", MakeDiff(l362, l003)}}));
  dir_.Write("in/NODEDIFF.010", MakeDiff(l003, l010));
  const UpdateResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << Log();
  EXPECT_TRUE(r.updated);
  EXPECT_EQ(r.currentList, "NODELIST.010");
  EXPECT_EQ(dir_.Read("nl/NODELIST.003"), l003);
  EXPECT_EQ(dir_.Read("nl/NODELIST.010"), l010);
  // The newest two lists stay; without --clean the inbound files stay too.
  EXPECT_EQ(Files("nl"), (std::vector<std::string>{"NODELIST.003", "NODELIST.010"}));
  EXPECT_EQ(Files("in").size(), 3u);
  EXPECT_NE(Log().find("Applied " + (dir_ / "in/NODEDIFF.Z03") +
                       " (unpacked: nodediff.003) to NODELIST.362: " + (dir_ / "nl/NODELIST.003") + " in place (CRC "),
            std::string::npos)
      << Log();

  // A second run finds nothing to do and changes nothing.
  const UpdateResult again = Run();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_FALSE(again.updated);
  EXPECT_NE(Log().find("Nothing to do: " + (dir_ / "nl/") + "NODELIST.010 is current"), std::string::npos);
}

// The current list is the newest by day and year, not by file time or name: 003 of 1997 after 362 of
// 1996 even when its file is older; 300 of 1997 after 003 of 1997.
TEST_F(NlupdateUpdateTest, TheCurrentListIsTheNewestByDay) {
  struct {
    int oldDay, oldYear, newDay, newYear, nextDay;
  } cases[] = {{362, 1996, 3, 1997, 10}, {3, 1997, 300, 1997, 307}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newDay);
    for (const std::string& f : Files("nl")) fs::remove(dir_ / ("nl/" + f));
    for (const std::string& f : Files("in")) fs::remove(dir_ / ("in/" + f));
    const std::string older = DayList(c.oldDay, c.oldYear, 3), newer = DayList(c.newDay, c.newYear, 4),
                      next = DayList(c.nextDay, c.newYear, 5);
    const std::string olderName = nlupdate::ListName(c.oldDay), newerName = nlupdate::ListName(c.newDay);
    dir_.Write("nl/" + newerName, newer);
    dir_.Write("nl/" + olderName, older);  // written last: the newest file
    fs::last_write_time(dir_ / ("nl/" + newerName),
                        fs::last_write_time(dir_ / ("nl/" + olderName)) - std::chrono::hours(24));
    dir_.Write("in/NODEDIFF." + nlupdate::ListName(c.nextDay).substr(9), MakeDiff(newer, next));
    const UpdateResult r = Run();
    EXPECT_EQ(r.exitCode, 0) << Log();
    EXPECT_EQ(r.currentList, nlupdate::ListName(c.nextDay));
    EXPECT_EQ(dir_.Read("nl/" + nlupdate::ListName(c.nextDay)), next);
  }
}

TEST_F(NlupdateUpdateTest, ANewerCompleteListReplacesTheChain) {
  const std::string l362 = DayList(362, 1996, 4), l003 = DayList(3, 1997, 5), l010 = DayList(10, 1997, 6),
                    l017 = DayList(17, 1997, 7);
  dir_.Write("nl/NODELIST.362", l362);
  dir_.Write("in/NODEDIFF.003", MakeDiff(l362, l003));
  // An LF-only list in the archive is put in place with CR LF line ends.
  std::string lf = l010;
  for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  dir_.Write("in/NODELIST.Z10", MakeZip({{"NODELIST.010", lf}}));
  dir_.Write("in/NODEDIFF.017", MakeDiff(l010, l017));
  options_.clean = true;
  options_.keep = 5;
  const UpdateResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << Log();
  EXPECT_EQ(dir_.Read("nl/NODELIST.010"), l010);
  EXPECT_EQ(dir_.Read("nl/NODELIST.017"), l017);
  EXPECT_FALSE(fs::exists(dir_ / "nl/NODELIST.003"));
  // --clean removes what was used; the nodediff the complete list made needless stays.
  EXPECT_EQ(Files("in"), std::vector<std::string>{"NODEDIFF.003"});
  EXPECT_EQ(Files("nl"), (std::vector<std::string>{"NODELIST.010", "NODELIST.017", "NODELIST.362"}));
  // Both lists were written within one of DOS's 2-second steps; NODECOMP, which takes the newest file,
  // must see the later list as the newer one.
  uint32_t time010 = 0, time017 = 0;
  for (const DirEntry& e : FindFiles(CountedString(dir_ / "nl/NODELIST.*"), DosAttr::kOrdinaryFiles)) {
    if (e.name == "NODELIST.010") time010 = e.packedTime;
    if (e.name == "NODELIST.017") time017 = e.packedTime;
  }
  EXPECT_GT(time017, time010);
}

TEST_F(NlupdateUpdateTest, RefusalsKeepTheOldList) {
  const std::string l362 = DayList(362, 1996, 4), l003 = DayList(3, 1997, 5);
  const std::string good = MakeDiff(l362, l003);
  std::string changedByte = good;
  changedByte[changedByte.find("Node_2_Of_Day_3")] = 'n';
  std::string noCrc = good;
  noCrc.replace(noCrc.find(" : ", noCrc.find("Day number 003")), 8, "");
  const std::string zip = MakeZip({{"NODEDIFF.003", good + std::string(4000, ';') + "\r\n"}});
  std::string changedList = l003;
  changedList[changedList.find("Node_2_Of_Day_3")] = 'n';
  struct {
    const char* what;
    const char* name;
    std::string bytes;
    std::string words;
  } cases[] = {
      {"CRC mismatch", "NODEDIFF.003", changedByte, "NODEDIFF.003: CRC mismatch: the first line says "},
      {"first line differs", "NODEDIFF.003", MakeDiff(DayList(361, 1996, 4), l003),
       "NODEDIFF.003: its first line differs from the first line of NODELIST.362; NODELIST.362 kept"},
      {"command beyond the end", "NODEDIFF.003", good + "C1\r\n", "command beyond the end of NODELIST.362 (line "},
      {"no CRC in the new first line", "NODEDIFF.003", noCrc, "the new list's first line carries no CRC"},
      {"truncated archive", "NODEDIFF.Z03", zip.substr(0, zip.size() - 200), "NODEDIFF.Z03: cannot unpack: "},
      {"archive without the nodediff", "NODEDIFF.Z03", MakeZip({{"A.TXT", "a"}, {"B.TXT", "b"}}),
       "NODEDIFF.Z03: cannot unpack: the archive holds no NODEDIFF.nnn"},
      {"complete list with a wrong CRC", "NODELIST.Z03", MakeZip({{"NODELIST.003", changedList}}),
       "NODELIST.Z03: CRC mismatch: the first line says "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : Files("in")) fs::remove(dir_ / ("in/" + f));
    fs::remove(dir_ / "log");
    dir_.Write("nl/NODELIST.362", l362);
    dir_.Write(std::string("in/") + c.name, c.bytes);
    const UpdateResult r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.updated);
    EXPECT_NE(Log().find(c.words), std::string::npos) << Log();
    EXPECT_EQ(Files("nl"), std::vector<std::string>{"NODELIST.362"});
    EXPECT_EQ(dir_.Read("nl/NODELIST.362"), l362);
  }
}

// A write that fails at any step leaves the old list and no temporary file.
TEST_F(NlupdateUpdateTest, FailedWritesLeaveNothingHalfWritten) {
  const std::string l362 = DayList(362, 1996, 400), l003 = DayList(3, 1997, 400);
  for (Fault fault : {Fault::Create, Fault::Write, Fault::WriteShort, Fault::Commit, Fault::Close, Fault::Rename}) {
    SCOPED_TRACE(static_cast<int>(fault));
    dir_.Write("nl/NODELIST.362", l362);
    dir_.Write("in/NODEDIFF.003", MakeDiff(l362, l003));
    FaultHost host(&CurrentHost());
    host.Arm(fault, 1, false, 5, fault == Fault::Rename ? "NODELIST.003" : "NLUPDATE.TMP");
    const UpdateResult r = [&] {
      const HostScope installed(&host);
      return Run();
    }();
    EXPECT_TRUE(host.Fired());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Files("nl"), std::vector<std::string>{"NODELIST.362"});
    EXPECT_EQ(dir_.Read("nl/NODELIST.362"), l362);
  }
}

TEST_F(NlupdateUpdateTest, DryRunChangesNothing) {
  const std::string l362 = DayList(362, 1996, 4), l003 = DayList(3, 1997, 5);
  dir_.Write("nl/NODELIST.355", DayList(355, 1996, 3));
  dir_.Write("nl/NODELIST.362", l362);
  dir_.Write("in/NODEDIFF.003", MakeDiff(l362, l003));
  options_.dryRun = true;
  options_.clean = true;
  const UpdateResult r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Files("nl"), (std::vector<std::string>{"NODELIST.355", "NODELIST.362"}));
  EXPECT_EQ(Files("in"), std::vector<std::string>{"NODEDIFF.003"});
  const std::string log = Log();
  EXPECT_NE(log.find("Would apply " + (dir_ / "in/NODEDIFF.003") + " to NODELIST.362: " + (dir_ / "nl/NODELIST.003") +
                     " (CRC "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Would remove old list " + (dir_ / "nl/NODELIST.355")), std::string::npos) << log;
  EXPECT_NE(log.find("Would remove used file " + (dir_ / "in/NODEDIFF.003")), std::string::npos) << log;
}

// A configured command unpacks a format the library does not read; its output is the nodediff, whose
// day follows from the list its first line names.
TEST_F(NlupdateUpdateTest, ConfiguredCommandUnpacks) {
  const std::string l362 = DayList(362, 1996, 4), l003 = DayList(3, 1997, 5);
  dir_.Write("nl/NODELIST.362", l362);
  dir_.Write("in/NODEDIFF.A03", MakeDiff(l362, l003));
  dir_.Write("nl/NLUPDATE.TMP", "left over from a broken run");
  std::string error;
  ASSERT_TRUE(nlupdate::ParseUnpackCommand("cat %f", &options_.commands['A'], &error));
  const UpdateResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << Log();
  EXPECT_EQ(dir_.Read("nl/NODELIST.003"), l003);
  EXPECT_EQ(Files("nl"), (std::vector<std::string>{"NODELIST.003", "NODELIST.362"}));
  EXPECT_NE(Log().find("(unpacked: the command's output)"), std::string::npos) << Log();
}

// The log's line form, and a name from inside an archive that carries control characters.
TEST_F(NlupdateUpdateTest, LogLinesAndNamesFromArchives) {
  EXPECT_EQ(nlupdate::Reporter::LogLine('!', "text", 4711, 1, 3, 4, 5, 6), "! 03 Jan 04:05:06 [4711] text");
  const std::string l362 = DayList(362, 1996, 4), l003 = DayList(3, 1997, 5);
  dir_.Write("nl/NODELIST.362", l362);
  dir_.Write("in/NODEDIFF.Z03", MakeZip({{"\x1B[2J\a", MakeDiff(l362, l003)}}));
  EXPECT_EQ(Run().exitCode, 0) << Log();
  EXPECT_NE(Log().find("(unpacked: ?[2J?)"), std::string::npos) << Log();
  EXPECT_EQ(Log().find('\x1B'), std::string::npos);
}

TEST_F(NlupdateUpdateTest, MissingDirectoriesAndLists) {
  UpdateResult r = Run();
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(Log().find("no nodelist (NODELIST.nnn) in " + (dir_ / "nl/")), std::string::npos) << Log();
  options_.inboundDir = dir_ / "nothing/";
  r = Run();
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(Log().find("the inbound directory " + (dir_ / "nothing/") + " does not exist"), std::string::npos);
}

}  // namespace
}  // namespace nlupdate_test
