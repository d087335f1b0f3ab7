// The database stamp in record 0 of the node index, and what the header writes of the engine do to it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "frame/system_file.h"
#include "keyed_fixture.h"
#include "text/text_util.h"

namespace keyed_test {
namespace {

class StampTest : public KeyedTest {
 protected:
  void SetUp() override {
    KeyedTest::SetUp();
    SystemConfig.NodelistDir = "";
    SourceExtension = "";
    SwePulse = 0;
    ModemValue = 0;
    MaxZone = 0;
    ZoneSet.fill(0);
    StampIncompatible = false;
  }
  void TearDown() override {
    SystemConfig.NodelistDir = "";
    KeyedTest::TearDown();
  }
  static void MakeNodeIndex(const std::string& path) {
    IndexFile f;
    IndexCreate(f, path, 14, false);
    IndexClose(f);
  }
  // Sets the version bytes and the pulse flag of a stamped file.
  static void Patch(const std::string& path, size_t at, std::vector<uint8_t> bytes) {
    auto file = ReadAll(path);
    for (size_t i = 0; i < bytes.size(); ++i) file[at + i] = bytes[i];
    WriteAll(path, file);
  }
};

TEST_F(StampTest, WrittenBytes) {
  MakeNodeIndex("NODELIST.MGX");
  SourceExtension = "PVT";
  SwePulse = 1;
  ModemValue = 0x1234;
  MaxZone = 2;
  ZoneSet[0] = 0x06;  // zones 1 and 2
  StampWrite();
  EXPECT_EQ(SourceExtension, "pvt");
  const auto file = ReadAll("NODELIST.MGX");
  ASSERT_EQ(file.size(), 741u);
  std::vector<uint8_t> expected(741, 0);
  expected[0] = expected[1] = expected[2] = expected[3] = 0xFF;
  expected[12] = 0xE5;
  expected[13] = 0x02;
  const std::vector<uint8_t> stamp{3, 'p', 'v', 't', 2, 3, 1, 0x34, 0x12};
  std::copy(stamp.begin(), stamp.end(), expected.begin() + 256);
  expected[272] = 2;
  expected[274] = 0x06;
  EXPECT_EQ(file, expected);

  // Read back into fresh variables.
  SwePulse = 0;
  ModemValue = 0;
  MaxZone = 0;
  ZoneSet.fill(0);
  CountedString ext(3);
  StampRead(ext);
  EXPECT_EQ(ext, "pvt");
  EXPECT_FALSE(StampIncompatible);
  EXPECT_EQ(SwePulse, 1);
  EXPECT_EQ(ModemValue, 0x1234);
  EXPECT_EQ(MaxZone, 2);
  EXPECT_EQ(ZoneSet[0], 0x06);
}

TEST_F(StampTest, VersionsAccepted) {
  struct Case {
    uint8_t major, minor, pulse;
    bool incompatible;
    uint8_t pulseRead;
  };
  const Case cases[] = {
      {2, 2, 1, false, 0},  // before 2.3 there was no pulse flag
      {2, 1, 1, false, 0}, {2, 3, 1, false, 1}, {2, 4, 1, false, 1},
      {2, 5, 1, true, 1},  {3, 0, 1, true, 1},  {2, 0, 0, true, 0},
  };
  MakeNodeIndex("NODELIST.MGX");
  SourceExtension = "123";
  StampWrite();
  for (const Case& c : cases) {
    Patch("NODELIST.MGX", 260, {c.major, c.minor, c.pulse});
    StampIncompatible = !c.incompatible;
    CountedString ext(3);
    StampRead(ext);
    EXPECT_EQ(ext, "123");
    EXPECT_EQ(StampIncompatible, c.incompatible) << int(c.major) << "." << int(c.minor);
    EXPECT_EQ(SwePulse, c.pulseRead) << int(c.major) << "." << int(c.minor);
  }
}

TEST_F(StampTest, UnstampedMissingAndShortFiles) {
  CountedString ext("abc", 3);
  StampRead(ext);  // no node index at all
  EXPECT_EQ(ext, "");
  EXPECT_FALSE(StampIncompatible);

  MakeNodeIndex("NODELIST.MGX");  // never stamped: everything after the header is zero
  ext = "abc";
  StampRead(ext);
  EXPECT_EQ(ext, "");
  EXPECT_TRUE(StampIncompatible);  // version 0.0; the file set ignores it for an empty extension

  WriteAll("NODELIST.MGX", std::vector<uint8_t>(262, 0));  // ends inside the stamp
  StampIncompatible = false;
  StampRead(ext);
  EXPECT_TRUE(StampIncompatible);

  // A length byte above 3 gives three characters, never more.
  std::vector<uint8_t> file(741, 0);
  file[256] = 200;
  file[257] = 'a';
  file[258] = 'b';
  file[259] = 'c';
  file[260] = 2;
  file[261] = 3;
  WriteAll("NODELIST.MGX", file);
  StampRead(ext);
  EXPECT_EQ(ext, "abc");
}

TEST_F(StampTest, HeaderWritesClearTheStamp) {
  MakeNodeIndex("NODELIST.MGX");
  SourceExtension = "123";
  StampWrite();
  IndexFile f;
  IndexOpen(f, "NODELIST.MGX", 14, false);
  CountedString key("K");
  KeyAdd(f, 1, key);
  IndexClose(f);
  CountedString ext(3);
  StampRead(ext);
  EXPECT_EQ(ext, "");
  StampWrite();  // and written again after the last close
  StampRead(ext);
  EXPECT_EQ(ext, "123");
  IndexOpen(f, "NODELIST.MGX", 14, false);  // the engine still reads its file
  DatabaseOpen = true;
  int32_t ref = 0;
  KeyFind(f, ref, key);
  EXPECT_TRUE(DbOk);
  IndexClose(f);
}

TEST_F(StampTest, NodelistDirectoryAndUnwritableIndex) {
  ASSERT_EQ(mkdir("lists", 0755), 0);
  SystemConfig.NodelistDir = "lists/";
  MakeNodeIndex("lists/NODELIST.MGX");
  SourceExtension = "042";
  StampWrite();
  CountedString ext(3);
  StampRead(ext);
  EXPECT_EQ(ext, "042");
  // Held open by the engine: the stamp cannot be written and nothing is reported.
  IndexFile f;
  IndexOpen(f, "lists/NODELIST.MGX", 14, false);
  SourceExtension = "043";
  StampWrite();
  IndexClose(f);
  StampRead(ext);
  EXPECT_EQ(ext, "");  // the close rewrote the header, and nothing stamped it again
  EXPECT_FALSE(Exists("TACCESS.ERR"));
  SystemConfig.NodelistDir = "nowhere/";
  StampWrite();
  EXPECT_FALSE(Exists("nowhere"));
}

}  // namespace
}  // namespace keyed_test
