// The control file on the real nodecomp program: a mail directory with a real nodelist, a control file
// that uses every keyword, real lists incorporated from where they lie, and a Pcp.Dat. The dial table,
// the PCP list, the incorporated lists and the indexes are checked byte for byte: the dial table's index
// against its fixture in fixtures/control, the node and user indexes against the size and CRC-32 kept
// there (and key by key against the model), the rest against what the sources give; mgdump shows the
// dial table. The real lists are read in place; the numbered nodelist is copied into the
// run's directory (the program opens it for writing, and the shared files are read-only).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compile/compile_model.h"
#include "compile/driver_fixture.h"
#include "compile/index_reader.h"
#include "e2e/process.h"
#include "shared_data.h"
#include "tests/support/files.h"
#include "tests/support/records.h"
#include "tests/support/test_dir.h"

namespace compile_test {
namespace {

using test_support::DialRecordImage;
using test_support::ReadFile;
using test_support::WriteFile;

const std::string kData = MG_SHARED_DATA;
const std::string kFixtures = std::string(MG_SOURCE_DIR) + "/tests/e2e/fixtures/control";

// The fixture of a file: its bytes for the dial table index; for the node and user indexes, whose keys
// come from the real lists and so stay out of the project, their size and CRC-32.
std::string Fingerprint(const std::string& bytes) {
  char text[40];
  std::snprintf(text, sizeof text, "%zu %08X", bytes.size(),
                static_cast<unsigned>(SystemCrc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  return text;
}

// Compares a file with its fixture; with MG_UPDATE_FIXTURES set in the environment the fixture is written
// instead (after a change of format, to be reviewed with git diff).
void ExpectFixture(const std::string& actual, const std::string& fixtureName) {
  const std::string path = kFixtures + "/" + fixtureName;
  if (std::getenv("MG_UPDATE_FIXTURES") != nullptr) WriteFile(path, actual);
  EXPECT_TRUE(actual == ReadFile(path)) << fixtureName;
}

// A list as incorporating copies it: 20,000-byte blocks without their trailing end-of-file marks (but
// never a block's first byte).
std::string Copied(const std::string& source) {
  std::string out;
  for (size_t at = 0;; at += 20000) {
    std::string block = source.substr(std::min(at, source.size()), 20000);
    const size_t read = block.size();
    while (block.size() > 1 && block.back() == '\x1A') block.pop_back();
    out += block;
    if (read < 20000) return out;
  }
}

std::string PcpRecord(uint16_t areaCode, std::initializer_list<int> exchanges, const std::string& dial) {
  std::string r(143, '\0');
  r[0] = static_cast<char>(areaCode & 0xFF);
  r[1] = static_cast<char>(areaCode >> 8);
  for (int e : exchanges) r[static_cast<size_t>(2 + (e - 200) / 8)] |= static_cast<char>(1 << ((e - 200) % 8));
  r[102] = static_cast<char>(dial.size());
  r.replace(103, dial.size(), dial);
  return r;
}

class ControlEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EXPECT_EQ(RunCatchingEnd([] { EngineInit(); }), -1);
  }

  void SetUp() override {
    dir_ = tmp_.path();
    fs::create_directory(dir_ + "/sys");
    fs::create_directory(dir_ + "/nl");
    WriteFile(dir_ + "/sys/Mg.Sys", SystemFileImage(dir_ + "/nl/", NetAddress{21, 1, 100, 0}));
  }

  void Put(const std::string& name, const std::string& content) { WriteFile(dir_ + "/" + name, content); }
  std::string Get(const std::string& name) { return ReadFile(dir_ + "/" + name); }

  // nodecomp with MG naming the mail system's directory, started from the directory above it (relative list
  // names in the control file are found in the mail system's directory all the same).
  ProcessResult Nodecomp(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {NODECOMP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess({argv, {"MG=" + dir_ + "/sys"}, dir_});
  }

  TestDir tmp_{"mgectl-"};
  std::string dir_;
};

TEST_F(ControlEndToEndTest, EveryKeywordOnARealMailDirectory) {
  MG_REQUIRE_SHARED_DATA("fsxnet/FSXNET.036");
  MG_REQUIRE_SHARED_DATA("tqwnet/tqwnet.233");
  MG_REQUIRE_SHARED_DATA("pointlists/pnt5045.pvt");
  const std::string nodelist = ReadFile(kData + "/fsxnet/FSXNET.036");
  const std::string privateList = ReadFile(kData + "/tqwnet/tqwnet.233");
  const std::string pointList = ReadFile(kData + "/pointlists/pnt5045.pvt");
  ASSERT_FALSE(nodelist.empty() || privateList.empty() || pointList.empty());
  Put("nl/NODELIST.036", nodelist);
  const std::string extra = "Host,9,Extra_Net,Here,Extra_Host,-Unpublished-,300\r\n,1,Extra,Here,Extra_Node,1\r\n";
  Put("sys/EXTRA.PVT", extra);
  const std::string control =
      "; MGNODE.CTL of the end-to-end run\r\n"
      "DIAL 1- 011-\r\n"
      "1-305- 305\r\n"
      "46-8- =\r\n"
      "ABC 99\r\n"
      "END\r\n"
      "cost 10 80\r\n"
      "1-305- 50 2400\r\n"
      "46- 120 9600\r\n"
      "end\r\n"
      "USE ZONE 21\r\n"
      "PVTLIST EXTRA.PVT 5\r\n"
      "PVTLIST " +
      kData +
      "/tqwnet/TQWNET.233 7\r\n"
      "POINTLIST " +
      kData +
      "/pointlists/PNT5045.PVT 21:1/100\r\n"
      "PHONE 21:1/100 555-1234\r\n"
      "PHONE 1/2 555-9999\r\n"
      "PHONE bogus 1\r\n"
      "SWEPULSE\r\n"
      "MODEM\r\n"
      "ATZ\r\n"
      "END\r\n";
  Put("nl/MGNODE.CTL", control);
  Put("nl/Pcp.Dat", "NODE XYZAB 1200\r\n305 555 556\r\n305 557\r\nPREFIX 9\r\n407 200 999\r\n0 555\r\n");

  const ProcessResult run = Nodecomp({});
  ASSERT_EQ(run.exitCode, 255) << run.out << run.err;
  EXPECT_NE(run.out.find("Using zone:  21\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Incorporating Extra.Pvt\n"), std::string::npos) << run.out;

  // The dial table: records in the order the lines made them, and its index as the fixture holds it.
  EXPECT_TRUE(Get("nl/PHONE.MGA") == Get("nl/PHONE.MGA").substr(0, 49) + DialRecordImage("1-", 10, 0) +
                                         DialRecordImage("011-", 80, 0) + DialRecordImage("305", 50, 2400) +
                                         DialRecordImage("=", -32768, 0) + DialRecordImage("=", 120, 9600));
  ExpectFixture(Get("nl/PHONE.MGX"), "PHONE.MGX");
  const ProcessResult dump = RunProcess({{MGDUMP_BIN, "--lines", dir_ + "/nl/PHONE.MGX"}, {}, dir_});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("phone \"1-305-\" ref 3 | text \"305\" cost 50 speed 2400\n"
                          "phone \"46-\" ref 5 | text \"=\" cost 120 speed 9600\n"
                          "phone \"46-8-\" ref 4 | text \"=\" cost none speed 0\n"
                          "phone \"DOM\" ref 1 | text \"1-\" cost 10 speed 0\n"
                          "phone \"INTL\" ref 2 | text \"011-\" cost 80 speed 0\n"
                          "entries 5\n"),
            std::string::npos)
      << dump.out;

  // The PCP list; the area code 0 line is left out with its exchange.
  EXPECT_TRUE(Get("nl/Pcp.MGa") ==
              PcpRecord(305, {555, 556, 557}, "*Pcp*XYZAB/12*") + PcpRecord(407, {200, 999}, "*Pcp*XYZAB/12*9"));

  // The incorporated lists, found in any case, absolute or in the mail system's directory.
  EXPECT_TRUE(Get("nl/mgnet.pvt") == Copied(extra) + Copied(privateList));
  EXPECT_TRUE(Get("nl/mgpoint.pvt") == "boss,21:1/100,\r\n" + Copied(pointList));

  // The indexes: what the model stores for the three passes (the private list's entries after the zone
  // line of the second list lie outside USE ZONE 21), and byte for byte what the fixtures hold.
  std::vector<ModelEntry> model;
  ModelContext c;
  c.ownZone = 21;
  c.boss = NetAddress{21, 1, 100, 0};
  ASSERT_TRUE(ModelPass(nodelist, 1, c, model));
  std::vector<ModelEntry> privateEntries;
  c.zone = 5;
  c.accepted = true;
  c.regionNet = c.regionNode = 0;
  ASSERT_TRUE(ModelPass(Get("nl/mgnet.pvt"), 2, c, privateEntries));
  bool inOtherZone = false;
  for (const ModelEntry& e : privateEntries) {
    if (e.rec.kind == 1) inOtherZone = e.rec.net != 21;
    if (!inOtherZone) model.push_back(e);
  }
  c.zone = 21;
  c.accepted = true;
  c.regionNet = 1;
  c.regionNode = 100;
  ASSERT_TRUE(ModelPass(Get("nl/mgpoint.pvt"), 3, c, model));
  // Each PHONE line's node is found through a record of the internal database made for it, in the order
  // of the lines (records 1, 2, ...): its keys carry that record's reference, and a Hold, Pvt or Down
  // entry becomes an ordinary node.
  int32_t record = 0;
  for (const NetAddress& a : {NetAddress{21, 1, 100, 0}, NetAddress{21, 1, 2, 0}}) {
    std::vector<ModelEntry*> at;
    for (ModelEntry& e : model)
      if (e.rec.zone == a.zone && e.rec.net == a.net && e.rec.node == a.node && e.rec.point == a.point)
        at.push_back(&e);
    ASSERT_LE(at.size(), 1u) << AddressText(a);
    if (at.empty()) continue;
    at[0]->rec.ref = 0x01000000u + static_cast<uint32_t>(++record);
    if (at[0]->rec.kind >= 5 && at[0]->rec.kind <= 7) at[0]->rec.kind = 0;
  }
  EXPECT_EQ(Get("nl/mgnode.mga").size(), static_cast<size_t>(178 * (record + 1)));
  ExpectIndexesMatch(model, ReadIndexFile(dir_ + "/nl", "NodeList.Mgx", 14, false),
                     ReadIndexFile(dir_ + "/nl", "UserList.Mgx", 24, true));
  const std::string nodeIndex = Get("nl/NodeList.Mgx");
  // The stamp: extension, version 2.3, SWEPULSE, the MODEM line's number, zone 21 alone.
  EXPECT_EQ(nodeIndex.substr(256, 9), std::string("\x03"
                                                  "036\x02\x03\x01\x13\x00",
                                                  9));
  ExpectFixture(Fingerprint(nodeIndex) + "\n", "NODELIST.MGX.crc");
  ExpectFixture(Fingerprint(Get("nl/UserList.Mgx")) + "\n", "USERLIST.MGX.crc");
  for (const char* leftover : {"PHONE.NWA", "PHONE.NWX", "Pcp.New", "mgnode.tmp", "mguser.tmp", "TACCESS.ERR"})
    EXPECT_FALSE(fs::exists(dir_ + "/nl/" + leftover)) << leftover;
}

// Without a control file the run ends before anything is written.
TEST_F(ControlEndToEndTest, MissingControlFile) {
  Put("nl/NODELIST.036", "Zone,21,Z,L,Zone_Sysop,1\r\n");
  const ProcessResult run = Nodecomp({"/F"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.out.find("Can't find the nodelist control file: MGNODE.CTL"), std::string::npos) << run.out;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_ + "/nl")) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"NODELIST.036"});
}

}  // namespace
}  // namespace compile_test
