// Long runs of the external sort: realistic user key records by the hundred thousand and the million,
// and the randomized comparison with the model at several hundred thousand items.
#include <random>

#include "index/sort_harness.h"
#include "text/text_util.h"

namespace sorttest {
namespace {

class SortLongTest : public SortFixture {};

// count user key records of 29 bytes: the counted string of 24 (name part of 15, the address bytes,
// the entry kind) and a 4-byte reference; names drawn from a small set, so many keys are equal.
std::vector<uint8_t> MakeUserRecords(size_t count, std::mt19937& rng) {
  static const char* const kSurnames[] = {"SMITH", "JONES",        "MUELLER", "ROSSI",     "NAKAMURA", "OKAFOR",
                                          "SYSOP", "VAN DER BERG", "O'BRIEN", "LINDQVIST", "DUBOIS",   "KOWALSKI"};
  static const char* const kGiven[] = {"JO", "ANNA", "BOB", "ZED", "MARIA", "K"};
  std::vector<uint8_t> records(count * 29);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* r = &records[i * 29];
    r[0] = 24;
    std::string name = kSurnames[rng() % 12];
    name += ' ';
    name += kGiven[rng() % 6];
    name.resize(15, ' ');
    std::memcpy(r + 1, name.data(), 15);
    PutBe16(r + 16, static_cast<uint16_t>(1 + rng() % 4));     // zone
    PutBe16(r + 18, static_cast<uint16_t>(100 + rng() % 60));  // net
    PutBe16(r + 20, static_cast<uint16_t>(rng() % 40));        // node
    PutBe16(r + 22, 0);                                        // point
    r[24] = static_cast<uint8_t>(rng() % 2 ? 0 : 9);           // kind
    PutLe32(r + 25, static_cast<uint32_t>(i));                 // reference: the input position
  }
  return records;
}

TEST_F(SortLongTest, UserRecordsByTheHundredThousandAndTheMillion) {
  // 200,000 records: 9 runs of at most 24,849, merged straight into the output; 2,000,000: 81 runs,
  // one pass of 10 ways down to 9.
  const struct {
    size_t count;
    uint32_t runs, passes;
  } cases[] = {{200000, 9, 0}, {2000000, 81, 1}};
  for (const auto& c : cases) {
    const size_t count = c.count;
    SCOPED_TRACE(std::to_string(count) + " records");
    std::mt19937 rng(static_cast<uint32_t>(count));
    const std::vector<uint8_t> records = MakeUserRecords(count, rng);
    ASSERT_EQ(RunSort(records, 29, SortKeyLess), 0);  // the order the index build uses, compared in line
    EXPECT_EQ(LastSortFigures.itemsInMemory, 24849u);
    EXPECT_EQ(LastSortFigures.runs, c.runs);
    EXPECT_EQ(LastSortFigures.mergePasses, c.passes);
    ASSERT_EQ(g_run.outputItems, count);
    EXPECT_EQ(g_run.output, ModelSort(records, 29, CountedLess, 24849));
    EXPECT_TRUE(WorkFilesLeft().empty());
  }
}

TEST_F(SortLongTest, LargeRandomSortsMatchTheModel) {
  std::mt19937 rng(4242);
  const uint32_t memories[] = {3000, 60000, kDefaultMemory};
  for (int round = 0; round < 9; ++round) {
    const uint16_t size = static_cast<uint16_t>(1 + rng() % 100);
    const uint32_t memory = memories[round % 3];
    host().SetMemory(memory);
    const size_t count = memory < 10000 ? 20000 + rng() % 30000 : 100000 + rng() % 300000;
    g_keyBytes = 1 + rng() % 3;
    SCOPED_TRACE("round " + std::to_string(round) + ": size " + std::to_string(size) + ", items " +
                 std::to_string(count));
    std::vector<uint8_t> items(count * size);
    for (auto& b : items) b = static_cast<uint8_t>(rng() % 4);
    ASSERT_EQ(RunSort(items, size, ByteLess), 0);
    ASSERT_EQ(g_run.output, ModelSort(items, size, ByteLess, LastSortFigures.itemsInMemory));
    ASSERT_TRUE(WorkFilesLeft().empty());
  }
}

}  // namespace
}  // namespace sorttest
