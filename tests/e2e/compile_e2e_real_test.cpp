// The nodecomp program over every real nodelist of the shared data: each compiles with exit code 255, and
// the node and user indexes hold exactly what the token rules and the entry table give for the list
// (one node key per distinct address, kind and boss; one user key per stored entry), with every
// reference leading to the line of its entry. The real point lists are compiled as the point list beside
// a small nodelist. The lists are read in place and copied into a directory under /tmp for the run only
// (the program opens its source for writing, and the shared files are read-only).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "compile/compile_model.h"
#include "compile/driver_fixture.h"
#include "compile/index_reader.h"
#include "e2e/process.h"
#include "shared_data.h"
#include "tests/support/files.h"
#include "tests/support/test_dir.h"

namespace compile_test {
namespace {

using test_support::ReadFile;
using test_support::WriteFile;

const std::string kData = MG_SHARED_DATA;

class RealListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EXPECT_EQ(RunCatchingEnd([] { EngineInit(); }), -1);
  }

  void SetUp() override {
    MG_REQUIRE_SHARED_DATA("fidonet/nodelist.362");
    dir_ = tmp_.path();
    fs::create_directory(dir_ + "/sys");
    fs::create_directory(dir_ + "/nl");
    WriteFile(dir_ + "/sys/Mg.Sys", SystemFileImage(dir_ + "/nl/", NetAddress{2, 270, 17, 0}));
    WriteFile(dir_ + "/nl/MGNODE.CTL", "; nothing to control\r\n");
  }

  void Put(const std::string& name, const std::string& content) { WriteFile(dir_ + "/nl/" + name, content); }

  // Runs nodecomp with MG naming the settings directory, the nodelist directory as working directory and
  // no input. Returns the exit code; the output is kept in output_.
  int RunNodecompProgram(const std::vector<std::string>& args, const std::string& keys = "") {
    std::vector<std::string> argv = {NODECOMP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r =
        RunProcess({argv, {"MG=" + dir_ + "/sys"}, dir_ + "/nl", keys.empty() ? Input::DevNull : Input::Text, keys});
    output_ = r.out + r.err;
    if (r.exitCode == 255) {
      // The set the program left passes the soundness check its next plain run makes.
      const CountedString saved = SystemConfig.NodelistDir;
      SystemConfig.NodelistDir = dir_ + "/nl/";
      const SetCheck check = CheckCompiledSet();
      SystemConfig.NodelistDir = saved;
      EXPECT_FALSE(check.damaged()) << check.Text();
    }
    return r.exitCode;
  }

  // Every user key's reference stands right after the number of its entry's line.
  void ExpectReferencesLeadToTheirLines(const std::vector<IndexEntry>& users, const std::string& nodelist,
                                        const std::string& pointList) {
    for (const IndexEntry& e : users) {
      const uint32_t ref = static_cast<uint32_t>(e.ref);
      const std::string& text = (ref >> 24) == 0x20 ? pointList : nodelist;
      const size_t at = ref & 0x00FFFFFF;
      ASSERT_GE(at, 1u);
      ASSERT_LE(at, text.size());
      const size_t lineStart =
          text.find_last_of("\r\n", at - 1) == std::string::npos ? 0 : text.find_last_of("\r\n", at - 1) + 1;
      std::string last;
      size_t from = lineStart;
      for (size_t comma; (comma = text.find(',', from)) != std::string::npos && comma < at - 1; from = comma + 1)
        if (comma > from) last = text.substr(from, comma - from);
      if (at - 1 > from) last = text.substr(from, at - 1 - from);
      const uint8_t kind = static_cast<uint8_t>(e.key[23]);
      const uint16_t net = GetBe16(reinterpret_cast<const uint8_t*>(e.key.data()) + 17);
      const uint16_t node = GetBe16(reinterpret_cast<const uint8_t*>(e.key.data()) + 19);
      const uint16_t point = GetBe16(reinterpret_cast<const uint8_t*>(e.key.data()) + 21);
      const uint16_t number = kind == 9 ? point : (kind >= 1 && kind <= 3) ? net : node;
      EXPECT_EQ(ParseNumber(CountedString(last)), number)
          << "reference " << ref << " in the line '" << text.substr(lineStart, 60) << "'";
    }
  }

  void CompileAndCheck(const std::string& nodelistFile, const std::string& pointListFile) {
    const std::string nodelist = ReadFile(kData + "/" + nodelistFile);
    ASSERT_FALSE(nodelist.empty()) << nodelistFile;
    Put("NODELIST.362", nodelist);
    std::string points;
    if (!pointListFile.empty()) {
      points = ReadFile(kData + "/" + pointListFile);
      Put("MGPOINT.PVT", points);
    }
    std::vector<ModelEntry> model;
    ModelContext c;
    c.boss = NetAddress{2, 270, 17, 0};
    ASSERT_TRUE(ModelPass(nodelist, 1, c, model));
    if (model.empty()) {
      // A list that gives no entry (a nodediff has no Zone line) is refused; nothing is written.
      ASSERT_EQ(RunNodecompProgram({"/F"}), 2) << output_;
      EXPECT_NE(output_.find("Nodelist holds no entries: "), std::string::npos) << output_;
      for (const char* left : {"mgnode.tmp", "mguser.tmp", "NodeList.New", "UserList.New"})
        EXPECT_FALSE(fs::exists(dir_ + "/nl/" + left)) << left;
      std::cout << "[ info     ] " << nodelistFile << ": no entries, refused\n";
      return;
    }
    ASSERT_EQ(RunNodecompProgram({"/F"}), 255) << output_;
    if (!points.empty()) {
      c.zone = 2;
      c.accepted = true;
      c.regionNet = 270;
      c.regionNode = 17;
      ASSERT_TRUE(ModelPass(points, 3, c, model));
    }
    const std::vector<IndexEntry> nodes = ReadIndexFile(dir_ + "/nl", "NodeList.Mgx", 14, false);
    const std::vector<IndexEntry> users = ReadIndexFile(dir_ + "/nl", "UserList.Mgx", 24, true);
    ExpectIndexesMatch(model, nodes, users);
    ExpectReferencesLeadToTheirLines(users, nodelist, points);
    for (const char* leftover : {"mgnode.tmp", "mguser.tmp", "SortWork.Tm1", "SortWork.Tm2", "TACCESS.ERR"})
      EXPECT_FALSE(fs::exists(dir_ + "/nl/" + leftover)) << leftover;
    std::cout << "[ info     ] " << nodelistFile << (pointListFile.empty() ? "" : " + " + pointListFile) << ": "
              << model.size() << " entries stored, " << nodes.size() << " node keys\n";
  }

  TestDir tmp_{"mge-"};
  std::string dir_;
  std::string output_;
};

TEST_F(RealListTest, EveryNodelistCompiles) {
  for (const char* file :
       {"fidonet/nodelist.362", "fidonet/nodelist.003", "fidonet/nodediff.003", "fidonet/NODELIST.122",
        "fidonet/Z2DAILY.067", "fsxnet/FSXNET.036", "fsxnet/FSXNET.004", "tqwnet/tqwnet.233", "tqwnet/tqwnet.226",
        "tqwnet/tqwnet.d33", "retrox/retrox.070", "cfido/NODELIST.346", "cfido/NODELIST.093",
        "perl-samples/nodelist.003", "perl-samples/pntlist3.006", "pointlists/pnt5045.pvt", "pointlists/R48PNT"}) {
    SCOPED_TRACE(file);
    CompileAndCheck(file, "");
  }
}

TEST_F(RealListTest, EveryPointListCompilesAsThePointList) {
  for (const char* file : {"pointlists/pnt5045.pvt", "pointlists/pnt1998.pvt", "pointlists/R48PNT",
                           "perl-samples/pntlist1.004", "perl-samples/pntlist2.005"}) {
    SCOPED_TRACE(file);
    CompileAndCheck("perl-samples/nodelist.003", file);
  }
}

// Every byte of both indexes, the unused parts of their pages included, is what a known-good build wrote
// for the list: how the records are read, sorted, cached and written may change, the files may not.
TEST_F(RealListTest, EveryListGivesTheSameIndexBytes) {
  // The user index of a list that stores no entry (a nodediff, a point list without its Boss line).
  constexpr uint64_t kNoEntries = 0xd039ff5895e3bab8ull;
  struct Case {
    const char* nodelist;
    const char* pointList;
    uint64_t node, user;
  };
  const Case cases[] = {
      {"fidonet/nodelist.362", "", 0x16a0c60fb5611f5bull, 0xaf67cc45f91ed9bbull},
      {"fidonet/nodelist.003", "", 0x53d46e0299d9c7c3ull, 0x252b4200b5e45864ull},
      {"fidonet/nodediff.003", "", 0x237875c782dd1685ull, 0xd039ff5895e3bab8ull},
      {"fidonet/NODELIST.122", "", 0x2c946bacc110f726ull, 0xb17c199852a86e3full},
      {"fidonet/Z2DAILY.067", "", 0x85a016443e573943ull, 0xe2d7be64c97eb943ull},
      {"fsxnet/FSXNET.036", "", 0x2c89051647636441ull, 0x871198cf496acadaull},
      {"fsxnet/FSXNET.004", "", 0xa588f465db4572b8ull, 0x3307fee0d3699a19ull},
      {"tqwnet/tqwnet.233", "", 0xf7c925b321da9566ull, 0xbaf4c9161252dff5ull},
      {"tqwnet/tqwnet.226", "", 0x192caabffa646435ull, 0xcbd7e05c4f5e3eb4ull},
      {"tqwnet/tqwnet.d33", "", 0x4581224d3ba8fe0bull, 0xd039ff5895e3bab8ull},
      {"retrox/retrox.070", "", 0x6dd00edb31fc9857ull, 0x1826f6e547dae9adull},
      {"cfido/NODELIST.346", "", 0x469380d5eb9ff8a9ull, 0xd3a0d578f00e9448ull},
      {"cfido/NODELIST.093", "", 0x8590abdccae2ee95ull, 0xfa86beaa33f2b8f2ull},
      {"perl-samples/nodelist.003", "", 0x779c628b8659ddbaull, 0xc26304c6ac1de3e1ull},
      {"perl-samples/pntlist3.006", "", 0xfb22f98baf16ff94ull, 0x853be93d435ca338ull},
      {"pointlists/pnt5045.pvt", "", 0x8d2c276ba656b0d3ull, 0xd039ff5895e3bab8ull},
      {"pointlists/R48PNT", "", 0x8d2c276ba656b0d3ull, 0xd039ff5895e3bab8ull},
      {"perl-samples/nodelist.003", "pointlists/pnt5045.pvt", 0xf8b8a8dbad97a76aull, 0x3ccb721fbc030606ull},
      {"perl-samples/nodelist.003", "pointlists/pnt1998.pvt", 0x50ad386b53d94ccbull, 0xd802328b99d6adf9ull},
      {"perl-samples/nodelist.003", "pointlists/R48PNT", 0x5ea3cd55a801f722ull, 0xf2e135e1af39982full},
      {"perl-samples/nodelist.003", "perl-samples/pntlist1.004", 0xa34c32b18bdb6a05ull, 0x2717c1866167c3e2ull},
      {"perl-samples/nodelist.003", "perl-samples/pntlist2.005", 0x3afc94bea64137abull, 0xd972eda60a80807eull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nodelist) + " " + c.pointList);
    Put("NODELIST.362", ReadFile(kData + "/" + c.nodelist));
    std::error_code ec;
    fs::remove(dir_ + "/nl/MGPOINT.PVT", ec);
    if (*c.pointList != 0) Put("MGPOINT.PVT", ReadFile(kData + "/" + c.pointList));
    if (c.user == kNoEntries) {
      // A list that gives no entry is refused, and the indexes of the case before stay.
      EXPECT_EQ(RunNodecompProgram({"/F"}), 2) << output_;
      EXPECT_NE(output_.find("Nodelist holds no entries: "), std::string::npos) << output_;
      continue;
    }
    ASSERT_EQ(RunNodecompProgram({"/F"}), 255) << output_;
    const uint64_t node = FileDigest(dir_ + "/nl/NodeList.Mgx");
    const uint64_t user = FileDigest(dir_ + "/nl/UserList.Mgx");
    EXPECT_EQ(node, c.node) << std::hex << node;
    EXPECT_EQ(user, c.user) << std::hex << user;
  }
}

// mgdump shows every entry of both indexes with the nodelist line its reference points into: the line
// of the entry's own number.
TEST_F(RealListTest, MgdumpShowsEveryEntryWithItsLine) {
  Put("NODELIST.003", ReadFile(kData + "/perl-samples/nodelist.003"));
  Put("MGPOINT.PVT", ReadFile(kData + "/perl-samples/pntlist2.005"));
  ASSERT_EQ(RunNodecompProgram({"/F"}), 255) << output_;
  const size_t nodeKeys = ReadIndexFile(dir_ + "/nl", "NodeList.Mgx", 14, false).size();
  const size_t userKeys = ReadIndexFile(dir_ + "/nl", "UserList.Mgx", 24, true).size();
  ASSERT_EQ(nodeKeys, 45u);
  for (const char* index : {"NodeList.Mgx", "UserList.Mgx"}) {
    SCOPED_TRACE(index);
    const ProcessResult r = RunProcess({{MGDUMP_BIN, "--lines", dir_ + "/nl/" + index}, {}, dir_});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    size_t shown = 0;
    for (size_t at = 0; at < r.out.size();) {
      const size_t end = r.out.find('\n', at);
      const std::string line = r.out.substr(at, end - at);
      at = end == std::string::npos ? r.out.size() : end + 1;
      if (line.compare(0, 5, "node ") != 0 && line.compare(0, 5, "user ") != 0) continue;
      ++shown;
      // "... Z:N/F.P ... kind K ref TTh N | <line>": the line holds the entry's number right before the
      // reference (the point for points, the net for zones, regions and hosts, else the node).
      const size_t bar = line.find(" | ");
      ASSERT_NE(bar, std::string::npos) << line;
      const std::string source = line.substr(bar + 3);
      const size_t afterName = line.compare(0, 5, "user ") == 0 ? line.find('"', 6) + 1 : 5;
      const size_t colon = line.find(':', afterName), slash = line.find('/', colon), dot = line.find('.', slash);
      ASSERT_TRUE(colon != std::string::npos && slash != std::string::npos && dot != std::string::npos) << line;
      const std::string net = line.substr(colon + 1, slash - colon - 1);
      const std::string node = line.substr(slash + 1, dot - slash - 1);
      const std::string point = line.substr(dot + 1, line.find(' ', dot) - dot - 1);
      const std::string kind = line.substr(line.find(" kind ") + 6, line.find(" ref ") - line.find(" kind ") - 6);
      const std::string number = kind == "Point"                                          ? point
                                 : (kind == "Zone" || kind == "Region" || kind == "Host") ? net
                                                                                          : node;
      const size_t firstComma = source.find(',');
      ASSERT_NE(firstComma, std::string::npos) << line;
      const std::string field = source.substr(firstComma + 1, source.find(',', firstComma + 1) - firstComma - 1);
      EXPECT_EQ(field, number) << line;
    }
    EXPECT_EQ(shown, std::string(index) == "NodeList.Mgx" ? nodeKeys : userKeys);
    EXPECT_NE(r.out.find("entries " + std::to_string(shown) + "\n"), std::string::npos) << r.out;
  }
}

// One real point list has a comment glued to a Boss address ("Boss,100:273/666;..."): the semicolon makes
// the address token a comment, so the address is empty and invalid, and the run ends there.
TEST_F(RealListTest, APointListWithACommentInABossAddressIsRefused) {
  Put("NODELIST.003", ReadFile(kData + "/perl-samples/nodelist.003"));
  Put("MGPOINT.PVT", ReadFile(kData + "/pointlists/pnt273.pvt"));
  EXPECT_EQ(RunNodecompProgram({"/F"}), 2);
  // The message ends with the empty address (a log line keeps no trailing blank).
  EXPECT_NE(output_.find("\nInvalid boss address:\n"), std::string::npos) << output_;
  EXPECT_FALSE(fs::exists(dir_ + "/nl/NodeList.Mgx"));
}

TEST_F(RealListTest, TheLargestListInDetail) {
  const std::string nodelist = ReadFile(kData + "/fidonet/nodelist.362");
  Put("NODELIST.362", nodelist);
  ASSERT_EQ(RunNodecompProgram({"/F"}), 255) << output_;
  EXPECT_NE(output_.find("Processing nodelist: "), std::string::npos) << output_;
  const std::vector<IndexEntry> nodes = ReadIndexFile(dir_ + "/nl", "NodeList.Mgx", 14, false);
  // The world list of zones 1 to 6: six Zone keys.
  int zones = 0;
  for (const IndexEntry& e : nodes)
    if (static_cast<uint8_t>(e.key[12]) == 1) ++zones;
  EXPECT_EQ(zones, 6);
  // The stamp: extension 362, version 2.3, zones 1 to 6.
  const std::string index = ReadFile(dir_ + "/nl/NodeList.Mgx");
  EXPECT_EQ(index.substr(256, 6), std::string("\x03"
                                              "362\x02\x03",
                                              6));
  EXPECT_EQ(index.substr(272, 3), std::string("\x06\0\x7e", 3));
  // A second run without /F finds everything current up to the control file: with a control file newer
  // than the dial table it asks, and with no answer possible it leaves the indexes alone.
  const std::string phone = dir_ + "/nl/PHONE.MGA";
  fs::last_write_time(phone, fs::last_write_time(phone) - std::chrono::hours(1));
  ASSERT_EQ(RunNodecompProgram({}), 255);
  EXPECT_NE(output_.find("The control file has been updated. Recompile nodelist as well [Y/N]? N"), std::string::npos)
      << output_;
  EXPECT_TRUE(ReadFile(dir_ + "/nl/NodeList.Mgx") == index);
  // Piped answers: keys other than Y and N are passed over.
  fs::last_write_time(phone, fs::last_write_time(phone) - std::chrono::hours(1));
  ASSERT_EQ(RunNodecompProgram({}, "q7y"), 255);
  EXPECT_NE(output_.find("Recompile nodelist as well [Y/N]? Y\n"), std::string::npos) << output_;
  EXPECT_NE(output_.find("Processing nodelist: "), std::string::npos) << output_;
  EXPECT_EQ(ReadIndexFile(dir_ + "/nl", "NodeList.Mgx", 14, false), nodes);
}

}  // namespace
}  // namespace compile_test
