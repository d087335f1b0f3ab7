// Bringing a nodelist directory up to date: which lists and nodediffs are taken, in which order, what
// is refused, and that a refusal or a failed write leaves the old list and nothing half-written.
#include "nlupdate/update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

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
      {"CRC mismatch", "NODEDIFF.003", changedByte, "NODEDIFF.003: CRC mismatch: the new list NODELIST.003 says "},
      {"first line differs", "NODEDIFF.003", MakeDiff(DayList(361, 1996, 4), l003),
       "NODEDIFF.003: its first line differs from the first line of NODELIST.362: the nodediff does not fit "
       "NODELIST.362; fetch it again or a full list NODELIST.003; NODELIST.362 kept"},
      {"command beyond the end", "NODEDIFF.003", good + "C1\r\n", "command beyond the end of NODELIST.362 (line "},
      {"no CRC in the new first line", "NODEDIFF.003", noCrc,
       "the new list NODELIST.003: its first line carries no CRC"},
      {"truncated archive", "NODEDIFF.Z03", zip.substr(0, zip.size() - 200), "NODEDIFF.Z03: cannot unpack: "},
      {"archive without the nodediff", "NODEDIFF.Z03", MakeZip({{"A.TXT", "a"}, {"B.TXT", "b"}}),
       "NODEDIFF.Z03: cannot unpack: the archive holds no nodediff NODEDIFF.###"},
      {"complete list with a wrong CRC", "NODELIST.Z03", MakeZip({{"NODELIST.003", changedList}}),
       "NODELIST.Z03: CRC mismatch: the full list NODELIST.003 says "},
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
    host.Arm(fault, 1, false, 5, fault == Fault::Rename ? "NODELIST.003" : nlupdate::TemporaryName(::getpid()));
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

// Members are known by their base name: a directory part or ".." in it never leads a write outside the
// network's directory, and a member larger than the limit is refused as the archive's whole content.
TEST_F(NlupdateUpdateTest, MemberNamesNeverLeadOutside) {
  const std::string l362 = DayList(362, 1996, 4), l003 = DayList(3, 1997, 5);
  dir_.Write("nl/NODELIST.362", l362);
  dir_.Write("in/upload.zip", MakeZip({{"../../outside/NODEDIFF.003", MakeDiff(l362, l003)}}));
  EXPECT_EQ(Run().exitCode, 0) << Log();
  EXPECT_EQ(dir_.Read("nl/NODELIST.003"), l003);
  EXPECT_EQ(Files(""), (std::vector<std::string>{"in", "log", "nl"}));

  const std::string l010 = DayList(10, 1997, 6);
  dir_.Write("in/big.zip", MakeZip({{"NODEDIFF.010", MakeDiff(l003, l010) + std::string(4000, ';') + "\r\n"}}));
  dir_.Write("in/other.zip", MakeZip({{"README", std::string(4000, 'x')}}));
  options_.limit = 2048;
  EXPECT_EQ(Run().exitCode, 1) << Log();
  EXPECT_NE(Log().find("big.zip: cannot unpack NODEDIFF.010: unpacks to more than 2048 bytes (the limit)"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("? "), std::string::npos) << Log();
  EXPECT_NE(Log().find("other.zip: passed over: cannot unpack: unpacks to more than 2048 bytes"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "nl/NODELIST.010"));
}

// A third network's weekly lists with their nodediffs, named "RETRO.###" / "retro.d##": over the year's
// end, one week's nodediff missing, a full list that arrives later zipped under an odd name. Every list
// put in place is the generated one byte for byte.
class NlupdateCatchUpTest : public NlupdateUpdateTest {
 protected:
  void SetUp() override {
    NlupdateUpdateTest::SetUp();
    dir_.MakeDir("retro");
    nlupdate::Network retro;
    retro.name = "retro";
    retro.listPattern = "RETRO.###";
    retro.diffPattern = "retro.d##";
    retro.dir = dir_ / "retro/";
    options_.networks = {retro};
    for (int day : {344, 351, 358, 365}) week_[day] = DayList(day, 1996, day - 340, "Retro");
    for (int day : {6, 13}) week_[day] = DayList(day, 1997, day + 30, "Retro");
  }
  std::map<int, std::string> week_;
};

TEST_F(NlupdateCatchUpTest, EveryOutcome) {
  dir_.Write("retro/RETRO.344", week_[344]);
  dir_.Write("in/retro.d51", MakeDiff(week_[344], week_[351]));
  dir_.Write("in/RETRO.D58", MakeDiff(week_[351], week_[358]));
  // The nodediff of day 365 is missing; day 006's comes as a bare .gz.
  dir_.Write("in/retro.d06.gz", MakeGzip(MakeDiff(week_[365], week_[6])));
  dir_.Write("in/retro.d13", MakeDiff(week_[6], week_[13]));
  dir_.Write("in/mail.pkt", "not an archive, not a list");

  // The chain goes as far as it can: 351 and 358, then the missing day is named and the run ends with 1.
  UpdateResult r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.updated);
  EXPECT_EQ(r.currentList, "RETRO.358");
  EXPECT_NE(Log().find("] no diff for day 365 of retro: fetch retro.d65 or a full list (" + (dir_ / "in/") +
                       "retro.d06.gz starts from the list of day 365); RETRO.358 kept\n"),
            std::string::npos)
      << Log();
  EXPECT_EQ(Files("retro"), (std::vector<std::string>{"RETRO.351", "RETRO.358"}));
  EXPECT_EQ(dir_.Read("retro/RETRO.351"), week_[351]);
  EXPECT_EQ(dir_.Read("retro/RETRO.358"), week_[358]);

  // The full list of day 365 arrives zipped under an odd name: the chain goes on from it, over the
  // year's end, to day 013.
  dir_.Write("in/weekly.bundle", MakeZip({{"pack/RETRO.365", week_[365]}}));
  options_.clean = true;
  r = Run();
  EXPECT_EQ(r.exitCode, 0) << Log();
  EXPECT_EQ(r.currentList, "RETRO.013");
  // The lists of this run stay; of the older ones none is among the newest two.
  EXPECT_EQ(Files("retro"), (std::vector<std::string>{"RETRO.006", "RETRO.013", "RETRO.365"}));
  EXPECT_EQ(dir_.Read("retro/RETRO.006"), week_[6]);
  EXPECT_EQ(dir_.Read("retro/RETRO.013"), week_[13]);
  EXPECT_NE(Log().find("Took " + (dir_ / "in/weekly.bundle") +
                       " (unpacked: pack/RETRO.365): " + (dir_ / "retro/RETRO.365") + " in place"),
            std::string::npos)
      << Log();
  // The files used are gone; the older nodediffs (not needed) and the mail stay.
  EXPECT_EQ(Files("in"), (std::vector<std::string>{"RETRO.D58", "mail.pkt", "retro.d51"}));
}

// Several networks in one run, each in its own directory: one refused does not stop the others; a daily
// list without nodediffs; a network that publishes wrong CRCs (crc = warn) gets its list, and the log
// says so.
TEST_F(NlupdateCatchUpTest, NetworksGoOnTheirOwn) {
  nlupdate::Network daily, loose;
  daily.name = "daily";
  daily.listPattern = "Z2DAILY.###";
  daily.diffPattern = "";
  daily.dir = dir_ / "daily/";
  loose.name = "loose";
  loose.listPattern = "LOOSE.###";
  loose.diffPattern = "LOOSE.D##";
  loose.dir = dir_ / "loose/";
  loose.crcWarn = true;
  options_.networks.push_back(daily);
  options_.networks.push_back(loose);
  dir_.Write("retro/RETRO.344", week_[344]);
  std::string damaged = MakeDiff(week_[344], week_[351]);
  damaged[damaged.find("Node_2_Of_Day_351")] = 'n';
  dir_.Write("in/retro.d51", damaged);
  dir_.Write("daily/Z2DAILY.066", DayList(66, 2025, 5, "Daily"));
  dir_.Write("in/Z2DAILY.067", DayList(67, 2025, 6, "Daily"));
  const std::string l10 = DayList(10, 2025, 5, "Loose"), l17 = DayList(17, 2025, 6, "Loose");
  std::string wrong = MakeDiff(l10, l17);
  wrong[wrong.find("Node_2_Of_Day_17")] = 'n';
  dir_.Write("loose/LOOSE.010", l10);
  dir_.Write("in/LOOSE.D17", wrong);

  const UpdateResult r = Run();
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.networks.size(), 3u);
  EXPECT_EQ(r.networks[0].exitCode, 1);
  EXPECT_EQ(dir_.Read("retro/RETRO.344"), week_[344]);
  EXPECT_EQ(Files("retro"), std::vector<std::string>{"RETRO.344"});
  EXPECT_EQ(r.networks[1].exitCode, 0);
  EXPECT_EQ(dir_.Read("daily/Z2DAILY.067"), DayList(67, 2025, 6, "Daily"));
  EXPECT_EQ(r.networks[2].exitCode, 0);
  EXPECT_EQ(r.networks[2].currentList, "LOOSE.017");
  EXPECT_NE(Log().find("? "), std::string::npos) << Log();
  EXPECT_NE(Log().find("LOOSE.D17: CRC mismatch taken (crc = warn): the new list LOOSE.017 says "), std::string::npos)
      << Log();
}

// The base list's own CRC is checked too when the new list's does not hold: the refusal names the side
// that does not hold and what to fetch.
TEST_F(NlupdateUpdateTest, CrcRefusalsNameTheSideAndWhatToFetch) {
  const std::string l362 = DayList(362, 1996, 4), l003 = DayList(3, 1997, 5);
  // A new list with the old one's body: its nodediff copies every line after the first.
  auto lines = nlupdate::SplitLines(l362);
  const std::string same003 = SealedList(";A Test Nodelist for Friday, January 3, 1997 -- Day number 003",
                                         std::vector<std::string>(lines.begin() + 1, lines.end()));
  const std::string copyDiff = std::string(lines[0]) + "\r\nD1\r\nA1\r\n" +
                               std::string(nlupdate::SplitLines(same003)[0]) + "\r\nC" +
                               std::to_string(lines.size() - 1) + "\r\n";
  std::string changedBase = l362;
  changedBase[changedBase.find("Node_2_Of_Day_362")] = 'n';  // its header CRC no longer holds
  std::string changedDiff = MakeDiff(l362, l003);
  changedDiff[changedDiff.find("Node_2_Of_Day_3")] = 'n';
  struct {
    const char* what;
    std::string base;
    std::string diff;
    std::string words;
  } cases[] = {
      {"the base list", changedBase, copyDiff,
       ", and the base list NODELIST.362 does not hold its own CRC either (says " +
           std::string(lines[0].substr(lines[0].size() - 5)) + ", its text gives " +
           nlupdate::CrcText(nlupdate::CheckListCrc(changedBase).computed) +
           "): NODELIST.362 is not the list as published; fetch a full list NODELIST.003"},
      {"the nodediff or its result", l362, changedDiff,
       ", while the base list NODELIST.362 holds its CRC: the nodediff is damaged or its CRC was published wrong; "
       "fetch NODEDIFF.003 again or a full list NODELIST.003 (a network whose lists never hold their CRC: crc = "
       "warn); NODELIST.362 kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "log");
    dir_.Write("nl/NODELIST.362", c.base);
    dir_.Write("in/NODEDIFF.003", c.diff);
    const UpdateResult r = Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(Log().find(c.words), std::string::npos) << Log();
    EXPECT_EQ(Files("nl"), std::vector<std::string>{"NODELIST.362"});
  }
  // The same nodediff on the undamaged base list gives a list that holds.
  dir_.Write("nl/NODELIST.362", l362);
  dir_.Write("in/NODEDIFF.003", copyDiff);
  EXPECT_EQ(Run().exitCode, 0) << Log();
  EXPECT_EQ(dir_.Read("nl/NODELIST.003"), same003);
}

}  // namespace
}  // namespace nlupdate_test
