// mglookup on mail directories compiled by the real driver: every source, sysops, costs, JSON, exit
// codes, and that it reads each file once and changes nothing, also as a user without write permission.
#include "tools/mglookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Every kind of source, with the whole answer.
TEST_F(MgLookupTest, ShowsTheEntryAndWhereItCameFrom) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"2:270/17"},
       "address 2:270/17.0\nsource nodelist NODELIST.123\nkind Node\nname Sunny BBS\nlocation Springfield\n"
       "sysop Jo Sysop\nphone 46-8-123456\ncost 5\nspeed code 7 (9600 bps)\nflags CM,XA,V32 0x00004082\n"
       "boss 270/0\n"},
      {{"--line", "270/17"},
       "address 2:270/17.0\nsource nodelist NODELIST.123 line 3\nkind Node\nname Sunny BBS\nlocation Springfield\n"
       "sysop Jo Sysop\nphone 46-8-123456\ncost 5\nspeed code 7 (9600 bps)\nflags CM,XA,V32 0x00004082\n"
       "boss 270/0\n"},
      {{"--line", "0:270/99"},
       "address 3:270/99.0\nsource nodelist NODELIST.123 line 10\nkind Node\nname Far BBS\nlocation Faraway\n"
       "sysop Fred Far\nphone 27-11-555555\ncost 70\nspeed code 7 (9600 bps)\nflags V34 0x00010000\n"
       "boss 270/0\n"},
      {{"2:270/40"},
       "address 2:270/40.0\nsource private list MGNET.PVT\nkind Node\nname Private One\nlocation Backroom\n"
       "sysop Pri Vate\nphone 46-8-400000\ncost 5\nspeed code 7 (9600 bps)\nflags XA 0x00000080\nboss 270/0\n"},
      {{"--line", "2:270/17.2"},
       "address 2:270/17.2\nsource point list MGPOINT.PVT line 2\nkind Point\nname Point Two\nlocation Attic\n"
       "sysop Po Int\nphone 46-8-200000\ncost 5\nspeed code 7 (9600 bps)\nflags V42 0x00020000\nboss 270/17\n"},
      {{"2:270/50"},
       "address 2:270/50.0\nsource internal database mgnode.mga record 1\nkind Node\nname Own_System\n"
       "location Home\nsysop Own_Er\nphone 46-8-555000\ncost 5\nspeed code 7 (9600 bps)\nflags 0x00000000\n"
       "boss 270/0\n"},
      {{"2:270/18"},
       "address 2:270/18.0\nsource phone override mgnode.mga record 2\nkind Node\nname Rainy BBS\n"
       "location Shelbyville\nsysop Ann Other\nphone 46-8-181818\ncost 5\nspeed code 7 (9600 bps)\n"
       "flags XW 0x00000800\nboss 270/5\n"},
      {{"2:270/19"},
       "address 2:270/19.0\nsource nodelist NODELIST.123\nkind Hold\nname Held BBS\nlocation Capital City\n"
       "sysop Holden Caulfield\nphone -Unpublished-\ncost 0\nspeed code 6 (4800 bps)\nflags MNP 0x00001000\n"
       "boss 270/5\n"},
  };
  for (const Case& c : cases) {
    const Result r = Look(c.args);
    EXPECT_EQ(r.code, 0) << c.args.back() << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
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
  EXPECT_NE(r.out.find("\"source\":{\"type\":\"nodelist\",\"file\":\"NODELIST.123\",\"tag\":\"1\"}"), std::string::npos)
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
  const Result r = Look({"--line", "--sysop", "Many Lines"});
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
  // Mg.Sys, the control file, the node and user indexes, the dial table's two files, mgnode.mga,
  // Pcp.MGa, the three sources, the commit record, read before and after the members, and the verdict
  // kept with the set.
  EXPECT_EQ(host_->Calls(Fault::Open) - opens, 14);
  EXPECT_EQ(host_->Calls(Fault::Write), writes);
  EXPECT_EQ(host_->Calls(Fault::Create), creates);
  for (const auto& [name, bytes] : before) EXPECT_EQ(Read(name), bytes) << name;
  struct stat indexTimeAfter;
  ASSERT_EQ(stat(Path("NodeList.Mgx").c_str(), &indexTimeAfter), 0);
  EXPECT_EQ(indexTimeAfter.st_mtime, indexTime.st_mtime);
}

// The addresses of the entries an answer shows, in order.
std::vector<std::string> Addresses(const std::string& out) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("address ", 0) == 0) found.push_back(line.substr(8));
  return found;
}

// Names with accents in code page 437, a point list in code page 866, and sysops that share a surname.
class MgLookupNamesTest : public MgLookupTest {
 protected:
  void SetUp() override {
    MgLookupTest::SetUp();
    Compile(
        "Zone,2,Zone_Two,Somewhere,Zed_Coordinator,46-1-000000,9600,CM\r\n"
        "Host,270,Net_270,Springfield,Hal_Host,46-8-100000,2400,XA\r\n"
        ",17,Sunny_BBS,Springfield,Jo_Sysop,46-8-123456,9600,CM,XA,V32B\r\n"
        ",21,M\x81nchen_Box,M\x81nchen,J\x81rgen_M\x81ller,49-89-1,9600,CM\r\n"
        ",22,\x90"
        "cole,Paris,\x90lise_Dossche,33-1-1,9600,\r\n"
        ",23,Other,Gent,Jan_Dossche,32-9-1,9600,\r\n"
        ",24,Dos,Gent,Dirk_Dosso,32-9-2,9600,\r\n"
        ",25,Bonn_Box,Bonn,Hans_Mueller,49-228-1,9600,\r\n",
        "",
        // Точка, Москва, Иван Петров in code page 866.
        "Boss,2:270/17\r\n,3,\x92\xAE\xE7\xAA\xA0,\x8C\xAE\xE1\xAA\xA2\xA0,\x88\xA2\xA0\xAD_\x8F\xA5\xE2\xE0\xAE\xA2,"
        "7-495-1,9600,\r\n");
  }
};

TEST_F(MgLookupNamesTest, SurnamesPrefixesCaseAndAccents) {
  struct Case {
    std::string name;
    std::vector<std::string> addresses;
  };
  const std::string z = "2:270/";
  const std::vector<Case> cases = {
      {"Jürgen Müller", {z + "21.0"}},
      {"Jurgen Muller", {z + "21.0"}},
      {"JURGEN MULLER", {z + "21.0"}},
      {"jürgen_müller", {z + "21.0"}},
      {"J\x81rgen M\x81ller", {z + "21.0"}},  // the list's own bytes, as a DOS user would type them
      {"Müller", {z + "21.0"}},
      {"muller", {z + "21.0"}},
      {"Mueller", {z + "25.0"}},
      {"Dossche", {z + "23.0", z + "22.0"}},  // key order: JAN before ÉLISE
      {"Doss*", {z + "23.0", z + "22.0", z + "24.0"}},
      {"doss *", {z + "23.0", z + "22.0", z + "24.0"}},
      {"Elise Dossche", {z + "22.0"}},
      {"Jan Doss*", {z + "23.0"}},
      {"Dosso*", {z + "24.0"}},
      {"Sysop", {z + "17.0"}},
      {"Jo Sysop", {z + "17.0"}},
      {"Jo", {}},
      {"Dossch", {}},
      {"Иван Петров", {}},  // the point list is code page 437 until it is named code page 866
      {"Nobody Here", {}},
  };
  for (const Case& c : cases) {
    const Result r = Look({"--sysop", c.name});
    EXPECT_EQ(Addresses(r.out), c.addresses) << c.name << "\n" << r.err;
    EXPECT_EQ(r.code, c.addresses.empty() ? 1 : 0) << c.name;
  }
}

TEST_F(MgLookupNamesTest, TextsComeOutInUtf8) {
  Result r = Look({"2:270/21"});
  EXPECT_EQ(r.out,
            "address 2:270/21.0\nsource nodelist NODELIST.123\nkind Node\nname München Box\nlocation München\n"
            "sysop Jürgen Müller\nphone 49-89-1\ncost 70\nspeed code 7 (9600 bps)\nflags CM 0x00000002\n"
            "boss 270/0\n");
  r = Look({"--json", "--sysop", "Jürgen Müller"});
  EXPECT_NE(r.out.find("{\"query\":\"Jürgen Müller\",\"found\":true,\"entries\":[{\"address\":\"2:270/21.0\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"name\":\"München Box\",\"location\":\"München\",\"sysop\":\"Jürgen Müller\""),
            std::string::npos)
      << r.out;

  // The point list in code page 866: named on the command line or in the control file.
  const std::string point866 = "name Точка\nlocation Москва\nsysop Иван Петров\n";
  r = Look({"2:270/17.3"});
  EXPECT_EQ(r.out.find(point866), std::string::npos) << r.out;
  r = Look({"--charset", "MGPOINT.PVT=cp866", "2:270/17.3"});
  EXPECT_NE(r.out.find(point866), std::string::npos) << r.out;
  Write("MGNODE.CTL", "; the point list of 2:5045\r\ncharset mgpoint.pvt CP866\r\nCHARSET MGPOINT.PVT KOI8\r\n");
  r = Look({"--json", "2:270/17.3"});
  EXPECT_NE(r.out.find("\"name\":\"Точка\",\"location\":\"Москва\",\"sysop\":\"Иван Петров\""), std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "mglookup: MGNODE.CTL:3: not CHARSET NODELIST|MGNET.PVT|MGPOINT.PVT CP437|CP866, ignored\n");
  for (const std::string name : {"Иван Петров", "иван петров", "Петров", "пет*"}) {
    r = Look({"--sysop", name});
    EXPECT_EQ(Addresses(r.out), std::vector<std::string>{"2:270/17.3"}) << name;
  }
  // The command line decides over the control file.
  r = Look({"--charset", "MGPOINT.PVT=cp437", "--sysop", "Петров"});
  EXPECT_EQ(r.code, 1);
}

TEST_F(MgLookupTest, BadQuestionsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the first line
  };
  const std::vector<Case> cases = {
      {{"--cost", "abc"}, "mglookup: abc: not a phone number (digits and hyphens only)"},
      {{"--cost", "49 40 123"}, "mglookup: 49 40 123: not a phone number (digits and hyphens only)"},
      {{"--cost", "+49-40-x"}, "mglookup: +49-40-x: not a phone number (digits and hyphens only)"},
      {{"--cost", "-Unpublished-"}, "mglookup: -Unpublished-: not a phone number (digits and hyphens only)"},
      {{"--cost="}, "mglookup: --cost needs a value"},
      {{"--sysop", "*"}, "mglookup: --sysop needs a name"},
      {{"--charset", "MGPOINT.PVT=koi8", "2:270/17"},
       "mglookup: --charset MGPOINT.PVT=koi8: not NODELIST, MGNET.PVT or MGPOINT.PVT = cp437 or cp866"},
      {{"--charset", "other.pvt=cp866", "2:270/17"},
       "mglookup: --charset other.pvt=cp866: not NODELIST, MGNET.PVT or MGPOINT.PVT = cp437 or cp866"},
      {{"--all", "--format", "xml"}, "mglookup: --format xml: not text, json, csv or binkd"},
      {{"--all", "--zone", "70000"}, "mglookup: --zone 70000: not a number from 0 to 65535"},
      {{"--zone", "2", "2:270/17"}, "mglookup: --format, --zone, --net and --flag go with --all"},
      {{"--all", "2:270/17"}, "mglookup: unexpected argument 2:270/17"},
      {{"--json", "--all", "--format", "csv"}, "mglookup: --json and --format differ"},
  };
  for (const Case& c : cases) {
    const Result r = Look(c.args);
    EXPECT_EQ(r.code, 64) << c.err;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
    EXPECT_EQ(r.out, "");
  }
  for (const std::string number : {"46-8-123", "4681234", "-"}) EXPECT_NE(Look({"--cost", number}).code, 64) << number;
}

// The settings file holds a nodelist directory of up to 64 characters; so does --dir.
TEST_F(MgLookupTest, LongNodelistDirectory) {
  for (const size_t length : {53, 63, 64, 65}) {
    std::string path = "/tmp/mglookup-" + std::to_string(getpid()) + "-";
    path += std::string(length - path.size(), 'd');
    ASSERT_EQ(path.size(), length);
    fs::remove(path);
    fs::create_directory_symlink(dir_, path);
    std::ostringstream out, err;
    MgLookupOptions options;
    options.dir = path;
    options.query = "2:270/17";
    const int code = MgLookup(options, out, err);
    if (length <= 64) {
      EXPECT_EQ(code, 0) << length << " " << err.str();
      EXPECT_NE(out.str().find("name Sunny BBS"), std::string::npos) << length;
      // The same directory named by Mg.Sys.
      std::string image = compile_test::SystemFileImage("", NetAddress{2, 270, 17, 0});
      image.replace(SysFile::kNodelistDir, path.size(), path);  // all 64 bytes when it is that long
      SealSystemFile(reinterpret_cast<uint8_t*>(image.data()));
      Write("sys/Long.Sys", image);
      const Result r = Look({"--sys", Path("sys/Long.Sys"), "2:270/17"});
      EXPECT_EQ(r.code, 0) << length << " " << r.err;
    } else {
      EXPECT_EQ(code, 2);
      EXPECT_EQ(err.str(), "mglookup: " + path + "/: nodelist directory name too long\n");
    }
    fs::remove(path);
  }
}

// Nodes reachable over the internet, for the binkd export, and some that are not.
class MgLookupAllTest : public MgLookupTest {
 protected:
  void SetUp() override {
    MgLookupTest::SetUp();
    Compile(
        "Zone,2,Zone_Two,Somewhere,Zed_Coordinator,46-1-000000,9600,CM\r\n"
        "Host,270,Net_270,Springfield,Hal_Host,46-8-100000,2400,XA,IBN:net270.example.org\r\n"
        ",1,bbs.example.com,Town,A_B,-Unpublished-,300,IBN\r\n"
        ",2,Two_BBS,Town,C_D,-Unpublished-,300,IBN:24555,INA:two.example.net\r\n"
        ",3,Three,Town,E_F,-Unpublished-,300,INA:three.example.org,IBN\r\n"
        ",4,Four,Town,G_H,-Unpublished-,300,IBN:four.example.org:24556,ITN\r\n"
        ",5,Five,Town,I_J,-Unpublished-,300,ITN:five.example.org\r\n"
        ",6,No_Host,Town,K_L,-Unpublished-,300,IBN\r\n"
        ",7,Plain,Town,M_N,46-8-7,9600,CM\r\n"
        ",8,Bad,Town,O_P,-Unpublished-,300,IBN:bad;host\r\n"
        "Zone,3,Zone_Three,Elsewhere,Zara_Three,27-1-000000,9600,\r\n"
        "Host,5,Net_5,Faraway,Fay_Host,-Unpublished-,300,IBN:[2001:db8::1]:24554\r\n",
        "", "Boss,2:270/1\r\n,1,Pt,Town,Q_R,-Unpublished-,300,IBN:pt.example.org\r\n");
  }
};

TEST_F(MgLookupAllTest, BinkdNodeLines) {
  const Result r = Look({"--all", "--format", "binkd"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "mglookup: 2 entries with an IBN, INA or ITN flag but no host name left out\n");
  struct Line {
    std::string address, host;
  };
  const std::vector<Line> expected = {
      {"2:270/0", "net270.example.org"}, {"2:270/1", "bbs.example.com"},         // host: the system name
      {"2:270/1.1", "pt.example.org"},   {"2:270/2", "two.example.net:24555"},   // port of IBN, host of INA
      {"2:270/3", "three.example.org"},  {"2:270/4", "four.example.org:24556"},  // IBN host and port
      {"2:270/5", "five.example.org"},   {"3:5/0", "[2001:db8::1]:24554"},
  };
  std::istringstream lines(r.out);
  std::string line;
  size_t i = 0;
  for (; std::getline(lines, line); ++i) {
    std::istringstream fields(line);
    std::string keyword, address, host, password, more;
    fields >> keyword >> address >> host >> password;
    ASSERT_LT(i, expected.size()) << line;
    EXPECT_EQ(keyword, "node") << line;
    EXPECT_EQ(address, expected[i].address) << line;
    EXPECT_EQ(host, expected[i].host) << line;
    EXPECT_EQ(password, "-") << line;
    EXPECT_FALSE(fields >> more) << line;
  }
  EXPECT_EQ(i, expected.size()) << r.out;
}

TEST_F(MgLookupAllTest, EveryEntryInEachFormat) {
  // The fixture's private list and internal database stay beside this nodelist.
  const std::vector<std::string> all = {"2:2/0.0",   "2:5/40.0",  "2:270/0.0",  "2:270/1.0", "2:270/1.1",
                                        "2:270/2.0", "2:270/3.0", "2:270/4.0",  "2:270/5.0", "2:270/6.0",
                                        "2:270/7.0", "2:270/8.0", "2:270/50.0", "3:3/0.0",   "3:5/0.0"};
  Result r = Look({"--all"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(Addresses(r.out), all);
  // Text: the answers of the single lookups, an empty line between.
  std::string joined;
  for (const std::string& a : all) joined += (joined.empty() ? "" : "\n") + Look({a}).out;
  EXPECT_EQ(r.out, joined);

  // JSON: an object per line, each the entry a lookup shows.
  r = Look({"--all", "--format", "json"});
  std::istringstream lines(r.out);
  std::string line;
  for (const std::string& a : all) {
    ASSERT_TRUE(std::getline(lines, line));
    const std::string single = Look({"--json", a}).out;
    const std::string prefix = "{\"query\":\"" + a + "\",\"found\":true,\"entry\":";
    ASSERT_EQ(single.rfind(prefix, 0), 0u) << single;
    EXPECT_EQ(line, single.substr(prefix.size(), single.size() - prefix.size() - 2));
  }
  EXPECT_FALSE(std::getline(lines, line));
  EXPECT_EQ(Look({"--json", "--all"}).out, r.out);

  // CSV: a header, then a row per entry.
  r = Look({"--all", "--format=csv", "--zone=2", "--net", "270", "--flag", "ina", "--line"});
  EXPECT_EQ(r.out,
            "address,zone,net,node,point,type,file,line,record,tag,kind,name,location,sysop,phone,cost,speedCode,"
            "speed,flags,flagBits,bossNet,bossNode\n"
            "2:270/2.0,2,270,2,0,nodelist,NODELIST.123,4,,1,Node,Two BBS,Town,C D,-Unpublished-,0,2,300,,0,270,0\n"
            "2:270/3.0,2,270,3,0,nodelist,NODELIST.123,5,,1,Node,Three,Town,E F,-Unpublished-,0,2,300,,0,270,0\n");

  // Filters: a zone, a net, a flag with or without its value.
  struct Filter {
    std::vector<std::string> args;
    std::vector<std::string> addresses;
  };
  const std::vector<Filter> filters = {
      {{"--zone", "3"}, {"3:3/0.0", "3:5/0.0"}},       {{"--net", "5"}, {"2:5/40.0", "3:5/0.0"}},
      {{"--zone", "2", "--net", "5"}, {"2:5/40.0"}},   {{"--zone", "2", "--net", "6"}, {}},
      {{"--flag", "ITN"}, {"2:270/4.0", "2:270/5.0"}}, {{"--flag", "IBN:24555"}, {"2:270/2.0"}},
      {{"--flag", "cm"}, {"2:2/0.0", "2:270/7.0"}},    {{"--zone", "4"}, {}},
  };
  for (const Filter& f : filters) {
    std::vector<std::string> args = {"--all"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    r = Look(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Addresses(r.out), f.addresses) << f.args.back();
  }
}

// A nodelist of 20,000 nodes in net 2:270 (node n: sysop Sysop_n).
std::string TwentyThousandNodes() {
  std::string list =
      "Zone,2,Zone_Two,Somewhere,Zed_Coordinator,46-1-000000,9600,CM\r\n"
      "Host,270,Net_270,Springfield,Hal_Host,46-8-100000,2400,XA\r\n";
  for (int n = 1; n <= 20000; ++n)
    list += "," + std::to_string(n) + ",Node_" + std::to_string(n) + ",Springfield,Sysop_" + std::to_string(n) +
            ",46-8-" + std::to_string(100000 + n) + ",9600,CM\r\n";
  return list;
}

// An answer reads the line it needs, not the list: on a list of 20,000 nodes an address takes about as
// many reads of the list as on the fixture's ten lines, and a sysop a few more per entry. (The indexes are
// read whole by the soundness check before every answer.)
TEST_F(MgLookupTest, ReadsOnlyTheLinesTheAnswerNeeds) {
  host_->Arm(Fault::Read, 1 << 30, false, 5, "NODELIST.123");  // never fires: counts the list's reads
  auto reads = [this](const std::vector<std::string>& args) {
    const int before = host_->Calls(Fault::Read);
    const Result r = Look(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return host_->Calls(Fault::Read) - before;
  };
  const int small = reads({"2:270/17"});
  Compile(TwentyThousandNodes());
  EXPECT_LE(reads({"2:270/19999"}), small + 1);
  EXPECT_LE(reads({"--sysop", "Sysop_12345"}), small + 1);
  // The line number is the one answer that reads the list up to the entry.
  EXPECT_GT(reads({"--line", "2:270/19999"}), small + 10);
  host_->Disarm();
}

// The verdict the compiler keeps with the set spares an answer the check of the members it vouches for:
// an address reads a few blocks of the node index. Without the verdict, or once a member has changed
// since, the member is checked whole again, and a damaged one is refused.
TEST_F(MgLookupTest, UnchangedMembersAreTakenOnTheVerdictChangedOnesAreCheckedAgain) {
  Compile(TwentyThousandNodes());
  ASSERT_TRUE(Exists("MGCHECK.DAT"));
  host_->Arm(Fault::Read, 1 << 30, false, 5, "NodeList.Mgx");  // never fires: counts the index's reads
  auto reads = [this](int expectedCode) {
    const int before = host_->Calls(Fault::Read);
    const Result r = Look({"2:270/19999"});
    EXPECT_EQ(r.code, expectedCode) << r.err;
    return host_->Calls(Fault::Read) - before;
  };
  const int taken = reads(0);
  EXPECT_LE(taken, 6);
  fs::remove(Path("MGCHECK.DAT"));
  EXPECT_GT(reads(0), taken + 10);
  // A plain run finds the set up to date and keeps the verdict with it again.
  EXPECT_EQ(Run({"/C"}), 255) << output_;
  EXPECT_EQ(reads(0), taken);
  // The index changed in place (the same length, even its time of last write set back): its page size
  // no longer its own. The check reads it again and refuses it.
  const fs::file_time_type written = fs::last_write_time(Path("NodeList.Mgx"));
  std::string index = Read("NodeList.Mgx");
  index[12] = static_cast<char>(index[12] + 1);
  Write("NodeList.Mgx", index);
  fs::last_write_time(Path("NodeList.Mgx"), written);
  reads(2);
  host_->Disarm();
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
