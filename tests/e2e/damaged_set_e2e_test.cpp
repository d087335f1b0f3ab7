// A damaged compiled set on the real programs: a plain run compiles a damaged member again without asking
// and says which member and why (standard error and the log); a damaged internal database stops every
// run before anything is written; mgdump and mglookup refuse damaged members with exit code 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "tests/support/test_dir.h"

namespace {

namespace fs = std::filesystem;

// The compiled members whose bytes SetUp records after the first forced run; the damaged-member
// test compares each against its saved copy after every recompile.
const char* const kMembers[] = {"NodeList.Mgx", "UserList.Mgx", "PHONE.MGA", "PHONE.MGX", "Pcp.MGa", "mgnode.mga"};

class DamagedSetE2eTest : public ::testing::Test {
 protected:
  // Each test starts from a sound compiled set: the example lists and a Pcp.Dat are placed in nl,
  // Mg.Sys is made by mgsys, a forced /F run compiles everything, and a plain C run must then
  // report up-to-date with empty standard error, so any later compile or message comes from the
  // damage a test makes.
  void SetUp() override {
    dir_.MakeDir("nl");
    for (const char* name : {"NODELIST.123", "MGNET.PVT", "MGPOINT.PVT", "MGNODE.CTL"})
      fs::copy_file(std::string(MG_SOURCE_DIR) + "/examples/mail/" + name, dir_ / ("nl/" + std::string(name)));
    dir_.Write("nl/Pcp.Dat", "NODE XYZAB 1200\r\n555 556 557\r\n305 555\r\n");
    ASSERT_EQ(RunProcess({{MGSYS_BIN, "create", dir_ / "Mg.Sys", "--nodelist-dir", dir_ / "nl", "--address",
                           "21:2101/17", "--country", "1"},
                          {},
                          dir_.path()})
                  .exitCode,
              0);
    const ProcessResult first = Nodecomp({"/F"});
    ASSERT_EQ(first.exitCode, 255) << first.out << first.err;
    for (const char* name : kMembers) {
      ASSERT_TRUE(fs::exists(dir_ / ("nl/" + std::string(name)))) << name;
      // Saved after the forced run, before the C run, which must change nothing.
      sound_[name] = dir_.Read("nl/" + std::string(name));
    }
    const ProcessResult current = Nodecomp({"C"});
    ASSERT_EQ(current.exitCode, 255);
    ASSERT_NE(current.out.find("The nodelist files are up-to-date."), std::string::npos) << current.out;
    ASSERT_EQ(current.err, "");
  }

  // MG names dir_, where mgsys wrote Mg.Sys, so every run reads the same settings.
  ProcessResult Nodecomp(std::vector<std::string> args) {
    args.insert(args.begin(), NODECOMP_BIN);
    return RunProcess({args, {"MG=" + dir_.path()}, dir_.path()});
  }
  ProcessResult Lookup(const std::string& query) {
    return RunProcess({{MGLOOKUP_BIN, query}, {"MG=" + dir_.path()}, dir_.path()});
  }
  // mgdump gets no MG and no working directory; the member's full path is all it is given.
  ProcessResult Dump(const std::string& member) { return RunProcess({{MGDUMP_BIN, dir_ / ("nl/" + member)}}); }
  std::string Member(const std::string& name) const { return dir_.Read("nl/" + name); }

  TestDir dir_;
  std::map<std::string, std::string> sound_;
};

TEST_F(DamagedSetE2eTest, APlainRunCompilesADamagedMemberAgainAndSaysWhichAndWhy) {
  struct Case {
    const char* member;
    std::string (*damage)(const std::string&);
    const char* why;
  };
  auto halved = [](const std::string& b) { return b.substr(0, b.size() / 2); };
  auto oneByteMore = [](const std::string& b) { return b + '\0'; };
  // Pages are taken as 1061 bytes: the last page's number goes little-endian into bytes 8 to 11
  // and that page's first byte is zeroed. For a 3183-byte file, last is 2, bytes 8 to 11 become 02
  // 00 00 00 and byte 2122 becomes 0; the case expects "holds 0 items".
  auto rootAtLastPage = [](const std::string& b) {
    std::string d = b;
    const uint32_t last = static_cast<uint32_t>(b.size() / 1061 - 1);
    for (int i = 0; i < 4; ++i) d[8 + static_cast<size_t>(i)] = static_cast<char>((last >> (8 * i)) & 0xFF);
    d[static_cast<size_t>(last) * 1061] = 0;
    return d;
  };
  // Each damage is paired with the reason the run must print; mgnode.mga is left out because its
  // damage stops every run instead.
  const std::vector<Case> cases = {
      {"NodeList.Mgx", +halved, "damaged ("},
      {"UserList.Mgx", +rootAtLastPage, "holds 0 items"},
      {"PHONE.MGA", +oneByteMore, "not a whole number of 49-byte records"},
      {"PHONE.MGX", +halved, "damaged ("},
      {"Pcp.MGa", +oneByteMore, "not a whole number of 143-byte records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    const std::string path = dir_ / ("nl/" + std::string(c.member));
    dir_.Write("nl/" + std::string(c.member), c.damage(sound_[c.member]));
    // Only the index members are dumped: names holding "Mgx", plus PHONE.MGX, whose upper-case
    // name the search for "Mgx" misses.
    if (std::string(c.member).find("Mgx") != std::string::npos || std::string(c.member) == "PHONE.MGX") {
      const ProcessResult dump = Dump(c.member);
      EXPECT_EQ(dump.exitCode, 2) << dump.err;
      EXPECT_NE(dump.err.find("damaged index ("), std::string::npos) << dump.err;
    }
    if (std::string(c.member) != "Pcp.MGa") {  // the dialler's list, which mglookup does not read
      const ProcessResult lookup = Lookup("21:2101/2");
      EXPECT_EQ(lookup.exitCode, 2) << lookup.out << lookup.err;
      EXPECT_NE(lookup.err.find(std::string(c.member) + ": damaged ("), std::string::npos) << lookup.err;
      EXPECT_EQ(lookup.out, "") << "nothing is answered from a damaged set";
    }

    // The plain run must recompile rather than report up-to-date, name the member's full path at
    // the very start of standard error with the reason, and log a line with "? ".
    const ProcessResult run = Nodecomp({"C", "--log", dir_ / "nodecomp.log"});
    EXPECT_EQ(run.exitCode, 255) << run.out << run.err;
    EXPECT_EQ(run.out.find("up-to-date"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.rfind("nodecomp: " + path + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("compiled again"), std::string::npos) << run.err;
    const std::string log = dir_.Read("nodecomp.log");
    EXPECT_NE(log.find("? "), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(c.member) + ": damaged ("), std::string::npos) << log;
    fs::remove(dir_ / "nodecomp.log");
    // Recompiling gives back every member byte for byte, and the next C run and lookup succeed, so
    // each case starts again from the sound set.
    for (const char* name : kMembers) EXPECT_EQ(Member(name), sound_[name]) << name << " compiled again";
    EXPECT_NE(Nodecomp({"C"}).out.find("up-to-date"), std::string::npos);
    EXPECT_EQ(Lookup("21:2101/2").exitCode, 0);
  }
  // Without a Pcp.Dat no compilation makes the PCP list again: a damaged one left from before does not
  // make every run compile.
  fs::remove(dir_ / "nl/Pcp.Dat");
  // One extra byte leaves the size off a whole number of 143-byte records.
  dir_.Write("nl/Pcp.MGa", sound_["Pcp.MGa"] + "x");
  const ProcessResult run = Nodecomp({"C"});
  EXPECT_NE(run.out.find("up-to-date"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

// The internal database has 178-byte records; two damages are tried: a free chain looping back on
// itself, and a file cut 30 bytes short of a whole record.
TEST_F(DamagedSetE2eTest, ADamagedInternalDatabaseStopsEveryRunAndIsNamedWithWhatToDo) {
  const std::string db = sound_["mgnode.mga"];
  ASSERT_EQ(db.size() % 178, 0u);
  std::string looped = db;
  looped[0] = 1, looped[1] = looped[2] = looped[3] = 0;  // the free chain from record 1 ...
  looped[178] = 1, looped[179] = looped[180] = looped[181] = 0;  // ... back to record 1
  for (const std::string& damaged : {looped, db.substr(0, db.size() - 30)}) {
    dir_.Write("nl/mgnode.mga", damaged);
    // A plain run and a forced one must both end with exit code 1, naming mgdump and a restore,
    // and leave every member as it was, with no mgnode.new begun.
    for (const char* switches : {"C", "/F"}) {
      SCOPED_TRACE(switches);
      const ProcessResult run = Nodecomp({switches});
      EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
      const std::string path = dir_ / "nl/mgnode.mga";
      EXPECT_EQ(run.err.rfind("nodecomp: " + path + ": damaged (", 0), 0u) << run.err;
      EXPECT_NE(run.err.find("mgdump " + path), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("restore it from a copy"), std::string::npos) << run.err;
      EXPECT_EQ(Member("mgnode.mga"), damaged) << "left as it was";
      for (const char* name : kMembers) {
        if (std::string(name) != "mgnode.mga") {
          EXPECT_EQ(Member(name), sound_[name]) << name;
        }
      }
      EXPECT_FALSE(fs::exists(dir_ / "nl/mgnode.new"));
    }
    const ProcessResult look = Dump("mgnode.mga");
    EXPECT_EQ(look.exitCode, 2) << look.out << look.err;
    EXPECT_NE(look.err.find("damaged ("), std::string::npos) << look.err;
    EXPECT_EQ(Lookup("21:2101/2").exitCode, 2);
  }
  // Writing back the saved bytes is enough for a plain run and mgdump to succeed again.
  dir_.Write("nl/mgnode.mga", db);
  EXPECT_EQ(Nodecomp({"C"}).exitCode, 255);
  EXPECT_EQ(Dump("mgnode.mga").exitCode, 0);
}

}  // namespace
