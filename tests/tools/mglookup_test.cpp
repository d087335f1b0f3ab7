// mglookup on mail directories compiled by the real driver: every source, sysops, costs, JSON, exit
// codes, and that it reads each file once and changes nothing, also as a user without write permission.
#include "tools/mglookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/lookup_fixture.h"
#include "index/rebuild.h"

namespace lookup_test {
namespace {

namespace fs = std::filesystem;

class MgLookupTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    Compile(kNodelist, ",40,Private_One,Backroom,Pri_Vate,46-8-400000,2400,XA\r\n",
            "Boss,2:270/17\r\n,2,Point_Two,Attic,Po_Int,46-8-200000,9600,V42\r\n");
    DialEntry local;
    local.Cost = 5;
    local.Speed = 9600;
    DialEntry far;
    far.Cost = 70;
    WriteDialTable({{"46-8-", local}, {"INTL", far}});
    // Mg.Sys says country code 0: every number is international here; the test's own Mg.Sys below says 46.
    std::string image = compile_test::SystemFileImage(dir_ + "/", NetAddress{2, 270, 17, 0});
    PutLe16(reinterpret_cast<uint8_t*>(&image[SysFile::kCountryCode]), 46);
    SealSystemFile(reinterpret_cast<uint8_t*>(image.data()));
    Write("sys/Mg.Sys", image);
    WriteDatabase({OwnRecord(2, 270, 50, "Own_Er", "46-8-555000")});
    ASSERT_EQ(RunCatchingEnd([] { RebuildPrivateDatabase({Phone(2, 270, 18, 0, "46-8-181818")}); }), -1);
  }

  static PhoneOverride Phone(uint16_t z, uint16_t n, uint16_t nd, uint16_t p, const std::string& number) {
    PhoneOverride o;
    o.address = NetAddress{z, n, nd, p};
    o.number = number;
    return o;
  }

 public:
  struct Result {
    int code;
    std::string out, err;
  };
  Result Look(std::vector<std::string> args) {
    args.insert(args.begin(), {"--sys", Path("sys/Mg.Sys")});
    std::ostringstream out, err;
    const int code = MgLookupMain(args, out, err);
    return {code, out.str(), err.str()};
  }
};

TEST_F(MgLookupTest, ShowsTheEntryAndWhereItCameFrom) {
  struct Case {
    std::string query;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"2:270/17",
       {"address 2:270/17.0", "source nodelist NODELIST.123 line 3", "kind Node", "name Sunny BBS",
        "location Springfield", "sysop Jo Sysop", "phone 46-8-123456", "cost 5", "speed code 7 (9600 bps)",
        "flags CM,XA,V32 0x00004082", "boss 270/0"}},
      {"270/17", {"address 2:270/17.0", "source nodelist NODELIST.123 line 3"}},
      {"0:270/99", {"address 3:270/99.0", "source nodelist NODELIST.123 line 10", "cost 70"}},
      {"2:270/40", {"source private list MGNET.PVT line 1", "sysop Pri Vate"}},
      {"2:270/17.2", {"source point list MGPOINT.PVT line 2", "kind Point", "boss 270/17"}},
      {"2:270/50", {"source internal database mgnode.mga record 1", "sysop Own_Er", "cost 5"}},
      {"2:270/18", {"source phone override mgnode.mga record 2", "phone 46-8-181818", "sysop Ann Other"}},
      {"2:270/19", {"phone -Unpublished-", "cost 0", "kind Hold"}},
  };
  for (const Case& c : cases) {
    const Result r = Look({c.query});
    EXPECT_EQ(r.code, 0) << c.query << "\n" << r.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos) << c.query << ": " << line << "\n" << r.out;
  }
}

TEST_F(MgLookupTest, SysopsCostsAndJson) {
  Result r = Look({"--sysop", "Jo Sysop"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("address 2:270/17.0\n"), std::string::npos) << r.out;
  r = Look({"--sysop", "pat_point"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("address 2:270/17.1\n"), std::string::npos) << r.out;
  r = Look({"--sysop", "Nobody Here"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");

  r = Look({"--cost", "46-8-123"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "number 46-8-123\ncost 5\nspeed code 7 (9600 bps)\n");
  r = Look({"--json", "--cost", "1-212-555"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "{\"number\":\"1-212-555\",\"cost\":70,\"speedCode\":null,\"speed\":null}\n");

  r = Look({"--json", "2:270/17"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("{\"query\":\"2:270/17\",\"found\":true,\"entry\":{\"address\":\"2:270/17.0\"", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("\"source\":{\"type\":\"nodelist\",\"file\":\"NODELIST.123\",\"line\":3,\"tag\":\"1\"}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"flags\":[\"CM\",\"XA\",\"V32\"],\"flagBits\":16514"), std::string::npos) << r.out;
  r = Look({"--json", "2:270/77"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "{\"query\":\"2:270/77\",\"found\":false}\n");
}

// Many entries of one sysop in one source: each gets its own line, whatever ends the lines before it (CR LF,
// a LF alone, a CR alone).
TEST_F(MgLookupTest, ManyEntriesOfOneSysopGetTheirOwnLines) {
  std::string list =
      "Zone,2,Zone_Two,Somewhere,Zed_Coordinator,46-1-000000,9600,CM\r\n"
      "Host,270,Net_270,Springfield,Many_Lines,46-8-100000,2400,XA\n"
      ";S a comment ended by a CR alone\r"
      ";S a comment ended by CR LF\r\n";
  // Nodes 1001 to 1300 (the fixture's private list and database hold nodes of net 270 below 100).
  constexpr int kNodes = 300;
  for (int n = 1; n <= kNodes; ++n)
    list += "," + std::to_string(1000 + n) + ",Node_" + std::to_string(n) + ",Springfield,Many_Lines,46-8-" +
            std::to_string(100000 + n) + ",9600,\r\n";
  Compile(list);
  const Result r = Look({"--sysop", "Many Lines"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto shows = [&r](const std::string& address, int line) {
    return r.out.find("address " + address + "\nsource nodelist NODELIST.123 line " + std::to_string(line) + "\n") !=
           std::string::npos;
  };
  EXPECT_TRUE(shows("2:270/0.0", 2)) << r.out;
  for (int n = 1; n <= kNodes; ++n) EXPECT_TRUE(shows("2:270/" + std::to_string(1000 + n) + ".0", 4 + n)) << n;
}

TEST_F(MgLookupTest, ExitCodes) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(MgLookupTest&)> damage;
    int code;
    std::string err;  // a part of the message
  };
  const std::vector<Case> cases = {
      {"no argument", {}, nullptr, 64, "usage:"},
      {"two questions", {"--cost", "1", "2:270/17"}, nullptr, 64, "unexpected argument"},
      {"not an address", {"17"}, nullptr, 64, "not an address"},
      {"unknown option", {"--bogus", "2:270/17"}, nullptr, 64, "mglookup: unknown option --bogus\nusage: mglookup"},
      {"unknown short option", {"2:270/17", "-x"}, nullptr, 64, "mglookup: unknown option -x\nusage: mglookup"},
      {"not found", {"2:270/77"}, nullptr, 1, "2:270/77.0: not found"},
      {"no dial table",
       {"2:270/17"},
       [](MgLookupTest& t) { fs::remove(t.Path("PHONE.MGX")); },
       2,
       "Can't open phone index."},
      {"no node index",
       {"2:270/17"},
       [](MgLookupTest& t) { fs::remove(t.Path("NodeList.Mgx")); },
       2,
       "Can't open the nodelist index."},
      {"a damaged internal database",
       {"2:270/50"},
       [](MgLookupTest& t) { t.Write("mgnode.mga", std::string(100, '\x07')); },
       2,
       "mgnode.mga: damaged (100 bytes long"},
      {"a node index cut to half its pages",
       {"2:270/17"},
       [](MgLookupTest& t) {
         const std::string index = t.Read("NodeList.Mgx");
         t.Write("NodeList.Mgx", index.substr(0, index.size() / 741 / 2 * 741));
       },
       2,
       "NodeList.Mgx: damaged ("},
      {"a dial table entry beyond the dial table",
       {"--cost", "1-555"},
       [](MgLookupTest& t) {
         const std::string table = t.Read("PHONE.MGA");
         t.Write("PHONE.MGA", table.substr(0, table.size() - 49));
       },
       2,
       "PHONE.MGX: damaged ("},
      {"no settings file",
       {"2:270/17"},
       [](MgLookupTest& t) { fs::remove(t.Path("sys/Mg.Sys")); },
       2,
       "cannot read the settings file"},
  };
  for (const Case& c : cases) {
    const std::string keep = dir_ + ".keep";
    fs::copy(dir_, keep, fs::copy_options::recursive);
    if (c.damage) c.damage(*this);
    const Result r = Look(c.args);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_FALSE(Exists("TACCESS.ERR")) << c.what;
    fs::remove_all(dir_);
    fs::rename(keep, dir_);
  }
}

TEST_F(MgLookupTest, ReadsEachFileOnceAndChangesNothing) {
  std::vector<std::pair<std::string, std::string>> before;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.is_regular_file()) before.push_back({e.path().filename().string(), Read(e.path().filename().string())});
  struct stat indexTime;
  ASSERT_EQ(stat(Path("NodeList.Mgx").c_str(), &indexTime), 0);
  const int opens = host_->Calls(Fault::Open);
  const int writes = host_->Calls(Fault::Write);
  const int creates = host_->Calls(Fault::Create);
  const Result r = Look({"--sysop", "Jo Sysop"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Mg.Sys, the node and user indexes, the dial table's two files, mgnode.mga, Pcp.MGa, the three sources,
  // and the commit record, read before and after the members.
  EXPECT_EQ(host_->Calls(Fault::Open) - opens, 12);
  EXPECT_EQ(host_->Calls(Fault::Write), writes);
  EXPECT_EQ(host_->Calls(Fault::Create), creates);
  for (const auto& [name, bytes] : before) EXPECT_EQ(Read(name), bytes) << name;
  struct stat indexTimeAfter;
  ASSERT_EQ(stat(Path("NodeList.Mgx").c_str(), &indexTimeAfter), 0);
  EXPECT_EQ(indexTimeAfter.st_mtime, indexTime.st_mtime);
}

// The installed programs, run by a user who may read the files but write nothing.
TEST_F(MgLookupTest, TheProgramsRunWithoutWritePermission) {
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    fs::permissions(e.path(), e.is_directory() ? fs::perms(0555) : fs::perms(0444));
  fs::permissions(dir_, fs::perms(0555));
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  const std::string look = asNobody + MGLOOKUP_BIN + " --sys " + Path("sys/Mg.Sys") + " 2:270/17 >" +
                           "/tmp/mglookup-out-" + std::to_string(getpid()) + " 2>&1";
  const int status = std::system(look.c_str());
  const std::string outPath = "/tmp/mglookup-out-" + std::to_string(getpid());
  std::ifstream outFile(outPath);
  const std::string out((std::istreambuf_iterator<char>(outFile)), std::istreambuf_iterator<char>());
  fs::remove(outPath);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("name Sunny BBS"), std::string::npos) << out;
  const std::string dump = asNobody + MGDUMP_BIN + " --lines " + Path("NodeList.Mgx") + " >/dev/null 2>&1";
  EXPECT_EQ(WEXITSTATUS(std::system(dump.c_str())), 0);
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    fs::permissions(e.path(), e.is_directory() ? fs::perms(0755) : fs::perms(0644));
  fs::permissions(dir_, fs::perms(0755));
}

}  // namespace
}  // namespace lookup_test
