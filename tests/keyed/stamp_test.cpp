// The database stamp in record 0 of the node index, and what the header writes of the engine do to it.
#include "keyed/stamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>

#include "frame/system_file.h"
#include "keyed/index_file.h"
#include "keyed_fixture.h"
#include "text/text_util.h"

namespace keyed_test {
namespace {

class StampTest : public KeyedTest {
 protected:
  void SetUp() override {
    KeyedTest::SetUp();
    SystemConfig.NodelistDir = "";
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
  // Reads the stamp into a fresh value and gives its extension.
  static CountedString ReadExtension() {
    DatabaseStamp read;
    StampRead(read);
    return read.SourceExtension;
  }
  static DatabaseStamp WithExtension(const char* extension) {
    DatabaseStamp stamp;
    stamp.SourceExtension = extension;
    return stamp;
  }
  static void Patch(const std::string& path, size_t at, std::vector<uint8_t> bytes) {
    auto file = ReadFileBytes(path);
    for (size_t i = 0; i < bytes.size(); ++i) file[at + i] = bytes[i];
    WriteFile(path, file);
  }
};

TEST_F(StampTest, WrittenBytes) {
  MakeNodeIndex("NODELIST.MGX");
  DatabaseStamp stamp = WithExtension("PVT");
  stamp.SwePulse = 1;
  stamp.ModemValue = 0x1234;
  stamp.MaxZone = 2;
  stamp.ZoneSet[0] = 0x06;  // zones 1 and 2
  StampWrite(stamp);
  const auto file = ReadFileBytes("NODELIST.MGX");
  ASSERT_EQ(file.size(), 741u);
  std::vector<uint8_t> expected(741, 0);
  expected[0] = expected[1] = expected[2] = expected[3] = 0xFF;
  expected[12] = 0xE5;
  expected[13] = 0x02;
  const std::vector<uint8_t> stampBytes{3, 'p', 'v', 't', 2, 3, 1, 0x34, 0x12};
  std::copy(stampBytes.begin(), stampBytes.end(), expected.begin() + 256);
  expected[272] = 2;
  expected[274] = 0x06;
  EXPECT_EQ(file, expected);

  // A node index that takes the stamp with its last header write holds the same bytes.
  IndexFile stamped;
  IndexCreate(stamped, "STAMPED.MGX", 14, false);
  const std::array<uint8_t, kStampBlockSize> block = StampBlock(stamp);
  IndexCloseWithHeaderBytes(stamped, kStampBlockOffset, block.data(), kStampBlockSize);
  EXPECT_EQ(ReadFileBytes("STAMPED.MGX"), expected);

  // Read back into a fresh value.
  DatabaseStamp read;
  StampRead(read);
  EXPECT_EQ(read.SourceExtension, "pvt");
  EXPECT_FALSE(read.Incompatible);
  EXPECT_EQ(read.SwePulse, 1);
  EXPECT_EQ(read.ModemValue, 0x1234);
  EXPECT_EQ(read.MaxZone, 2);
  EXPECT_EQ(read.ZoneSet[0], 0x06);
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
  StampWrite(WithExtension("123"));
  for (const Case& c : cases) {
    Patch("NODELIST.MGX", 260, {c.major, c.minor, c.pulse});
    DatabaseStamp read;
    read.Incompatible = !c.incompatible;
    StampRead(read);
    EXPECT_EQ(read.SourceExtension, "123");
    EXPECT_EQ(read.Incompatible, c.incompatible) << int(c.major) << "." << int(c.minor);
    EXPECT_EQ(read.SwePulse, c.pulseRead) << int(c.major) << "." << int(c.minor);
  }
}

TEST_F(StampTest, UnstampedMissingAndShortFiles) {
  DatabaseStamp read = WithExtension("abc");
  StampRead(read);  // no node index at all
  EXPECT_EQ(read.SourceExtension, "");
  EXPECT_FALSE(read.Incompatible);

  MakeNodeIndex("NODELIST.MGX");  // never stamped: everything after the header is zero
  read.SourceExtension = "abc";
  StampRead(read);
  EXPECT_EQ(read.SourceExtension, "");
  EXPECT_TRUE(read.Incompatible);  // version 0.0; the file set ignores it for an empty extension

  WriteFile("NODELIST.MGX", std::vector<uint8_t>(262, 0));  // ends inside the stamp
  read.Incompatible = false;
  StampRead(read);
  EXPECT_TRUE(read.Incompatible);

  // A length byte above 3 gives three characters, never more.
  std::vector<uint8_t> file(741, 0);
  file[256] = 200;
  file[257] = 'a';
  file[258] = 'b';
  file[259] = 'c';
  file[260] = 2;
  file[261] = 3;
  WriteFile("NODELIST.MGX", file);
  EXPECT_EQ(ReadExtension(), "abc");
}

TEST_F(StampTest, HeaderWritesClearTheStamp) {
  MakeNodeIndex("NODELIST.MGX");
  StampWrite(WithExtension("123"));
  IndexFile f;
  IndexOpen(f, "NODELIST.MGX", 14, false);
  CountedString key("K");
  KeyAdd(f, 1, key);
  IndexClose(f);
  EXPECT_EQ(ReadExtension(), "");
  StampWrite(WithExtension("123"));  // and written again after the last close
  EXPECT_EQ(ReadExtension(), "123");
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
  StampWrite(WithExtension("042"));
  EXPECT_EQ(ReadExtension(), "042");
  // Held open by the engine: the stamp cannot be written and nothing is reported.
  IndexFile f;
  IndexOpen(f, "lists/NODELIST.MGX", 14, false);
  StampWrite(WithExtension("043"));
  IndexClose(f);
  EXPECT_EQ(ReadExtension(), "");  // the close rewrote the header, and nothing stamped it again
  EXPECT_FALSE(Exists("TACCESS.ERR"));
  SystemConfig.NodelistDir = "nowhere/";
  StampWrite(WithExtension("044"));
  EXPECT_FALSE(Exists("nowhere"));
}

}  // namespace
}  // namespace keyed_test
