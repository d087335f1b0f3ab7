// The commit of the compiled set on the real programs: an internal database that cannot be replaced
// (read-only, or a folder in its place) ends the run with exit code 1 and the old set whole and readable
// by mglookup; and mglookup, asked again and again while compilations of a mail directory with a private
// list and a point list follow each other, never gives a wrong answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_dir.h"
#include "e2e/process.h"

namespace {

namespace fs = std::filesystem;

const char kNodelist[] =
    "Zone,2,Zone_Two,Somewhere,Zed_Coordinator,46-1-000000,9600,CM\r\n"
    "Host,270,Net_270,Springfield,Hal_Host,46-8-100000,2400,XA\r\n"
    ",17,Sunny_BBS,Springfield,Jo_Sysop,46-8-123456,9600,CM,XA,V32B\r\n"
    ",18,Rainy_BBS,Shelbyville,Ann_Other,1-212-555-1234,300,XW\r\n"
    ",19,Held_BBS,Capital_City,Holden_Caulfield,46-8-191919,4800,MNP\r\n";
// Two versions of the private list: the second has a longer first line, so every later entry lies at
// another byte position.
const char kPrivateA[] = "Host,900,Priv,Here,Pri_Vate,1-900,9600,\r\n,1,One,Here,Old_Owner,1-901,9600,\r\n"
                         ",2,Two,There,Sec_Ond,1-902,9600,\r\n";
const char kPrivateB[] = "Host,900,Private_Net_With_A_Longer_Name,Here,Pri_Vate,1-900,9600,\r\n"
                         ",1,One,Here,New_Owner,1-911,9600,\r\n,2,Two,There,Sec_Ond,1-902,9600,\r\n";
const char kPoints[] = ",1,Point_One,Here,Po_Int,1-1,9600,\r\n";
const char kControl[] =
    "PVTLIST PRIV.TXT 2\r\n"
    "POINTLIST PTS.TXT 2:270/17\r\n"
    "PHONE 2:270/18 46-8-181818\r\n"
    "PHONE 2:270/19 46-8-191900\r\n";

const std::vector<std::string> kMembers = {"NodeList.Mgx", "UserList.Mgx", "PHONE.MGA", "PHONE.MGX",
                                           "mgnet.pvt",    "mgpoint.pvt",  "mgnode.mga"};
const std::vector<std::string> kAddresses = {"2:270/17", "2:270/18", "2:270/19", "2:900/1", "2:900/2", "2:270/17.1"};

class CommitE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult sys = RunProcess(
        {{MGSYS_BIN, "create", dir_ / "Mg.Sys", "--force", "--nodelist-dir", "nl", "--address", "2:270/17"},
         {},
         dir_.path()});
    ASSERT_EQ(sys.exitCode, 0) << sys.err;
    dir_.Write("nl/NODELIST.001", kNodelist);
    dir_.Write("nl/MGNODE.CTL", kControl);
    dir_.Write("PRIV.TXT", kPrivateA);
    dir_.Write("PTS.TXT", kPoints);
  }
  ProcessResult Nodecomp(const std::vector<std::string>& args) {
    std::vector<std::string> argv{NODECOMP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess({argv, {"MG=" + dir_.path()}, dir_.path()});
  }
  // mglookup's answer for each address: its exit code and what it wrote.
  std::map<std::string, std::string> Answers() {
    std::map<std::string, std::string> answers;
    for (const std::string& address : kAddresses) {
      const ProcessResult r = RunProcess({{MGLOOKUP_BIN, address}, {"MG=" + dir_.path()}, dir_.path()});
      answers[address] = std::to_string(r.exitCode) + "\n" + r.out;
    }
    return answers;
  }
  std::map<std::string, std::string> Members() {
    std::map<std::string, std::string> members;
    for (const std::string& name : kMembers)
      if (fs::is_regular_file(dir_ / ("nl/" + name))) members[name] = dir_.Read("nl/" + name);
    return members;
  }

  TestDir dir_;
};

TEST_F(CommitE2eTest, AnInternalDatabaseThatCannotBeReplacedLeavesTheOldSetReadable) {
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "read-only");
    dir_.Write("nl/MGNODE.CTL", kControl);
    ASSERT_EQ(Nodecomp({"/F"}).exitCode, 255);
    const std::map<std::string, std::string> old = Members();
    ASSERT_EQ(old.count("mgnode.mga"), 1u);
    const std::map<std::string, std::string> answers = Answers();
    EXPECT_EQ(answers.at("2:270/18").substr(0, 2), "0\n") << answers.at("2:270/18");
    // One PHONE line less, and mgnode.mga cannot be replaced.
    dir_.Write("nl/MGNODE.CTL", "PVTLIST PRIV.TXT 2\r\nPOINTLIST PTS.TXT 2:270/17\r\nPHONE 2:270/18 46-8-181818\r\n");
    // Newer than the dial table by more than the two seconds of a DOS file time.
    fs::last_write_time(dir_ / "nl/MGNODE.CTL", fs::file_time_type::clock::now() + std::chrono::seconds(10));
    const std::string db = dir_ / "nl/mgnode.mga";
    if (folder) {
      fs::rename(db, dir_ / "mgnode.kept");
      fs::create_directory(db);
    } else {
      fs::permissions(db, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
    const ProcessResult run = Nodecomp({});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    std::map<std::string, std::string> now = Members();
    if (folder) {
      EXPECT_TRUE(fs::is_directory(db));
      fs::remove(db);
      fs::rename(dir_ / "mgnode.kept", db);
    } else {
      fs::permissions(db, fs::perms::owner_write, fs::perm_options::add);
    }
    now = Members();
    EXPECT_TRUE(now == old) << "the old set is not whole";
    EXPECT_TRUE(Answers() == answers) << "mglookup answers differently from the old set";
    // Once mgnode.mga can be replaced, a plain run compiles without asking.
    const ProcessResult next = Nodecomp({});
    EXPECT_EQ(next.exitCode, 255) << next.out;
    EXPECT_NE(next.out.find("Processing nodelist"), std::string::npos) << next.out;
  }
}

TEST_F(CommitE2eTest, LookupsDuringRepeatedCompilationsGetNoWrongAnswer) {
  // The answers each version of the private list gives.
  ASSERT_EQ(Nodecomp({"/F"}).exitCode, 255);
  const std::map<std::string, std::string> answersA = Answers();
  dir_.Write("PRIV.TXT", kPrivateB);
  ASSERT_EQ(Nodecomp({"/F"}).exitCode, 255);
  const std::map<std::string, std::string> answersB = Answers();
  ASSERT_NE(answersA.at("2:900/1"), answersB.at("2:900/1"));

  std::atomic<bool> done{false};
  std::thread compiler([&] {
    for (int i = 0; i < 20; ++i) {
      dir_.Write("PRIV.TXT", i % 2 == 0 ? kPrivateA : kPrivateB);
      Nodecomp({"/F"});
    }
    done = true;
  });
  int lookups = 0, wrong = 0;
  std::string example;
  while (!done) {
    for (const std::string& address : kAddresses) {
      const ProcessResult r = RunProcess({{MGLOOKUP_BIN, address}, {"MG=" + dir_.path()}, dir_.path()});
      const std::string answer = std::to_string(r.exitCode) + "\n" + r.out;
      ++lookups;
      if (answer != answersA.at(address) && answer != answersB.at(address)) {
        ++wrong;
        example = address + ": " + answer + r.err;
      }
    }
  }
  compiler.join();
  EXPECT_GT(lookups, 20);
  EXPECT_EQ(wrong, 0) << "of " << lookups << ", for example " << example;
}

}  // namespace
