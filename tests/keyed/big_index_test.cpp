// An index far beyond the DOS build's 32,767 pages: two million keys in the order the index build adds
// them, read back in order, with lookups and deletions at random places. Labelled "long".
#include <gtest/gtest.h>

#include "keyed_fixture.h"

namespace keyed_test {
namespace {

class BigIndexTest : public KeyedTest {};

TEST_F(BigIndexTest, TwoMillionKeys) {
  constexpr int kKeys = 2000000;
  IndexFile f;
  IndexCreate(f, "BIG.MGX", 14, false);
  for (int i = 0; i < kKeys; ++i) {
    CountedString key(NumKey(i, 10));
    KeyAdd(f, i, key);
    ASSERT_TRUE(DbOk) << i;
  }
  IndexClose(f);
  IndexOpen(f, "BIG.MGX", 14, false);
  ASSERT_GT(DataLength(f.data), 32767) << "more pages than 16-bit page numbers reach";
  RecordProperty("pages", DataLength(f.data) - 1);

  int32_t ref = 0;
  CountedString key;
  int n = 0;
  for (KeyNext(f, ref, key); DbOk; KeyNext(f, ref, key), ++n) {
    ASSERT_EQ(ref, n);
    ASSERT_EQ(key, NumKey(n, 10));
  }
  EXPECT_EQ(n, kKeys);

  uint32_t rng = 7;
  for (int k = 0; k < 20000; ++k) {
    rng = rng * 1664525u + 1013904223u;
    const int i = static_cast<int>(rng % kKeys);
    CountedString probe(NumKey(i, 10));
    KeyFind(f, ref, probe);
    ASSERT_TRUE(DbOk);
    ASSERT_EQ(ref, i);
    if (k % 2 == 0) {
      KeyDelete(f, ref, probe);
      ASSERT_TRUE(DbOk);
      KeyAdd(f, i, probe);  // and back
      ASSERT_TRUE(DbOk);
    }
  }
  IndexClose(f);
}

}  // namespace
}  // namespace keyed_test
