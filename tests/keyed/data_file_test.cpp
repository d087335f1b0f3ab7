// Data files: the header, the free chain, slot reuse and the length.
#include <gtest/gtest.h>

#include "keyed_fixture.h"
#include "text/text_util.h"

namespace keyed_test {
namespace {

class DataFileTest : public KeyedTest {
 protected:
  std::vector<uint8_t> Record(uint8_t fill) { return std::vector<uint8_t>(49, fill); }
  // Record contents keep the first 32-bit field 0, as the engine's callers do.
  std::vector<uint8_t> LiveRecord(uint8_t fill) {
    std::vector<uint8_t> r(49, fill);
    r[0] = r[1] = r[2] = r[3] = 0;
    return r;
  }
};

TEST_F(DataFileTest, FreshFileIsOneHeaderSlot) {
  DataFile f;
  DataCreate(f, "PHONE.MGA", 49);
  ASSERT_TRUE(DbOk);
  EXPECT_EQ(DataLength(f), 1);
  std::vector<uint8_t> expected(49, 0);
  expected[0] = expected[1] = expected[2] = expected[3] = 0xFF;
  expected[12] = 0x31;
  EXPECT_EQ(ReadFileBytes("PHONE.MGA"), expected);

  int32_t r = 0;
  const auto rec = LiveRecord(0xAB);
  RecordAdd(f, r, rec.data());
  EXPECT_TRUE(DbOk);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(DataLength(f), 2);
  EXPECT_EQ(ReadFileBytes("PHONE.MGA").size(), 98u);
  DataClose(f);
}

TEST_F(DataFileTest, FreedSlotsAreReusedLastFreedFirst) {
  DataFile f;
  DataCreate(f, "PHONE.MGA", 49);
  for (int i = 1; i <= 6; ++i) {
    int32_t r = 0;
    const auto rec = LiveRecord(static_cast<uint8_t>(i));
    RecordAdd(f, r, rec.data());
    ASSERT_EQ(r, i);
  }
  RecordDelete(f, 3);
  RecordDelete(f, 5);
  DataFlush(f);
  auto bytes = ReadFileBytes("PHONE.MGA");
  EXPECT_EQ(GetLe32(bytes.data()), 5u);                    // head of the chain
  EXPECT_EQ(GetLe32(bytes.data() + 4), 2u);                // two free slots
  EXPECT_EQ(GetLe32(bytes.data() + 5 * 49), 3u);           // slot 5 links to 3
  EXPECT_EQ(GetLe32(bytes.data() + 3 * 49), 0xFFFFFFFFu);  // slot 3 ends the chain
  EXPECT_EQ(bytes[5 * 49 + 4], 5);                         // the rest of a freed slot is kept

  int32_t a = 0, b = 0, c = 0;
  const auto rec = LiveRecord(0x77);
  RecordAdd(f, a, rec.data());
  RecordAdd(f, b, rec.data());
  RecordAdd(f, c, rec.data());
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(c, 7);
  EXPECT_EQ(f.firstFree, -1);
  EXPECT_EQ(f.freeCount, 0);

  // Deleting the only member of the chain and adding again empties the chain once more.
  RecordDelete(f, 2);
  EXPECT_EQ(f.firstFree, 2);
  int32_t d = 0;
  RecordAdd(f, d, rec.data());
  EXPECT_EQ(d, 2);
  EXPECT_EQ(f.firstFree, -1);
  DataClose(f);

  bytes = ReadFileBytes("PHONE.MGA");
  EXPECT_EQ(GetLe32(bytes.data()), 0xFFFFFFFFu);
  EXPECT_EQ(GetLe32(bytes.data() + 4), 0u);
  std::vector<uint8_t> got(49);
  DataFile g;
  DataOpen(g, "phone.mga", 49);  // any case names the same file
  ASSERT_TRUE(DbOk);
  EXPECT_EQ(DataLength(g), 8);
  RecordGet(g, 5, got.data());
  EXPECT_EQ(got, rec);
  RecordGet(g, 4, got.data());
  EXPECT_EQ(got, LiveRecord(4));
  DataClose(g);
}

TEST_F(DataFileTest, PutOverwritesOneSlotOnly) {
  DataFile f;
  DataCreate(f, "D.MGA", 20);
  std::vector<uint8_t> rec(20, 1), got(20);
  int32_t r = 0;
  RecordAdd(f, r, rec.data());
  RecordAdd(f, r, rec.data());
  std::vector<uint8_t> other(20, 9);
  RecordPut(f, 1, other.data());
  RecordGet(f, 1, got.data());
  EXPECT_EQ(got, other);
  RecordGet(f, 2, got.data());
  EXPECT_EQ(got, rec);
  DataClose(f);
}

TEST_F(DataFileTest, MissingFileGivesNoReport) {
  DataFile f;
  DataOpen(f, "NONE.MGA", 49);
  EXPECT_FALSE(DbOk);
  EXPECT_FALSE(Exists("TACCESS.ERR"));
  EXPECT_EQ(f.name, "NONE.MGA");
  EXPECT_EQ(f.recordSize, 49);
}

TEST_F(DataFileTest, TrailingPartialSlotIsNotCounted) {
  DataFile f;
  DataCreate(f, "D.MGA", 49);
  DataClose(f);
  auto bytes = ReadFileBytes("D.MGA");
  bytes.resize(49 * 3 + 20, 0);
  WriteFile("D.MGA", bytes);
  DataOpen(f, "D.MGA", 49);
  ASSERT_TRUE(DbOk);
  EXPECT_EQ(DataLength(f), 3);
  DataClose(f);
}

TEST_F(DataFileTest, OpenFileIsHeldAgainstOtherOpeners) {
  DataFile f, g;
  DataCreate(f, "D.MGA", 49);
  DataClose(f);
  DataOpen(f, "D.MGA", 49);
  ASSERT_TRUE(DbOk);
  DataOpen(g, "D.MGA", 49);
  EXPECT_FALSE(DbOk);
  DataClose(f);
}

TEST_F(DataFileTest, ALongNameIsKeptWhole) {
  // A path longer than DOS's 66 characters names the file it says, not a file under a cut name.
  DataFile f;
  const std::string longName(70, 'A');
  DataCreate(f, longName, 49);
  ASSERT_TRUE(DbOk);
  EXPECT_EQ(f.name.length(), 70);
  DataClose(f);
  EXPECT_TRUE(Exists(longName));
  EXPECT_FALSE(Exists(std::string(66, 'A')));
}

}  // namespace
}  // namespace keyed_test
