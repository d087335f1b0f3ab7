// Search, insertion and deletion: the cases the tree's rules single out, page by page.
#include "keyed/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

#include "keyed_fixture.h"
#include "tree_check.h"

namespace keyed_test {
namespace {

class BtreeTest : public KeyedTest {
 protected:
  void Add(IndexFile& f, const std::string& k, int32_t ref) {
    CountedString key(k);
    KeyAdd(f, ref, key);
    ASSERT_TRUE(DbOk) << k;
  }
  void AddRange(IndexFile& f, int from, int to) {
    for (int i = from; i <= to; ++i) Add(f, NumKey(i, 2), 1000 + i);
  }
  bool Delete(IndexFile& f, const std::string& k, int32_t& ref) {
    CountedString key(k);
    KeyDelete(f, ref, key);
    return DbOk;
  }
  // The keys of one page, as the engine holds it.
  std::vector<std::string> Keys(IndexFile& f, int32_t page) {
    PageImage image;
    EXPECT_TRUE(PagePeekForTests(f, page, image));
    std::vector<std::string> keys;
    for (int i = 1; i <= image.count; ++i)
      keys.emplace_back(reinterpret_cast<const char*>(image.item[static_cast<size_t>(i)].key.data()),
                        image.item[static_cast<size_t>(i)].keyLength);
    return keys;
  }
  static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  static std::vector<std::string> Range(int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) v.push_back(NumKey(i, 2));
    return v;
  }
  std::vector<std::string> All(IndexFile& f) {
    std::vector<std::string> keys;
    int32_t ref = 0;
    CountedString key;
    f.level = 0;
    for (KeyNext(f, ref, key); DbOk; KeyNext(f, ref, key)) keys.push_back(key.str());
    return keys;
  }
  void ExpectSound(IndexFile& f) { EXPECT_EQ(CheckTree(f).error, ""); }
};

TEST_F(BtreeTest, EmptyIndexHasNothing) {
  IndexFile f;
  IndexCreate(f, "E.MGX", 14, false);
  int32_t ref = 77;
  CountedString key("A");
  KeySearch(f, ref, key);
  EXPECT_FALSE(DbOk);
  KeyFind(f, ref, key);
  EXPECT_FALSE(DbOk);
  KeyNext(f, ref, key);
  EXPECT_FALSE(DbOk);
  EXPECT_FALSE(Delete(f, "A", ref));
  EXPECT_EQ(ref, 77);
  EXPECT_EQ(f.root, 0);
  IndexClose(f);
}

TEST_F(BtreeTest, SearchAndStepThroughEveryEntry) {
  IndexFile f;
  IndexCreate(f, "S.MGX", 14, false);
  for (int i = 1; i <= 1000; ++i) Add(f, NumKey(i * 10, 5), i);  // three levels deep
  ASSERT_EQ(CheckTree(f).depth, 3);
  struct Case {
    std::string key;
    bool ok;
    std::string found;
    int32_t ref;
  };
  const Case cases[] = {
      {"00155", true, "00160", 16},  // between two entries: the larger
      {"00160", true, "00160", 16},  // exact
      {"00001", true, "00010", 1},   // below every entry: the first
      {"10001", false, "", 0},       // above every entry
      {"0017", true, "00170", 17},   // a prefix is smaller
  };
  for (const Case& c : cases) {
    CountedString key(c.key);
    int32_t ref = -5;
    KeySearch(f, ref, key);
    EXPECT_EQ(DbOk, c.ok) << c.key;
    if (c.ok) {
      EXPECT_EQ(key, c.found);
      EXPECT_EQ(ref, c.ref);
    }
  }
  // After a search that found nothing the position is clear: the next step gives the first entry.
  CountedString key("10001");
  int32_t ref = 0;
  KeySearch(f, ref, key);
  KeyNext(f, ref, key);
  EXPECT_TRUE(DbOk);
  EXPECT_EQ(key, "00010");

  // From every start, KeyNext visits each later entry once, in order, entries of inner pages included.
  for (int start : {1, 17, 33, 200, 577, 999, 1000}) {
    CountedString k(NumKey(start * 10, 5));
    KeySearch(f, ref, k);
    ASSERT_TRUE(DbOk);
    int expect = start + 1;
    for (KeyNext(f, ref, k); DbOk; KeyNext(f, ref, k), ++expect) {
      ASSERT_EQ(k, NumKey(expect * 10, 5));
      ASSERT_EQ(ref, expect);
    }
    EXPECT_EQ(expect, 1001);
    KeyNext(f, ref, k);  // and round again
    EXPECT_TRUE(DbOk);
    EXPECT_EQ(k, "00010");
  }
  // KeyFind answers only for the exact key; a longer key is cut to the key length first.
  CountedString exact("00160");
  KeyFind(f, ref, exact);
  EXPECT_TRUE(DbOk);
  EXPECT_EQ(ref, 16);
  CountedString near("00161");
  KeyFind(f, ref, near);
  EXPECT_FALSE(DbOk);
  CountedString longKey("00160" + std::string(9, '\0') + "tail");
  KeyFind(f, ref, longKey);
  EXPECT_EQ(longKey.length(), 14);
  EXPECT_FALSE(DbOk);
  IndexClose(f);
}

TEST_F(BtreeTest, EntriesWithoutDuplicates) {
  IndexFile f;
  IndexCreate(f, "U.MGX", 14, false);
  AddRange(f, 1, 40);
  IndexClose(f);
  const auto before = ReadFileBytes("U.MGX");
  IndexOpen(f, "U.MGX", 14, false);
  CountedString key("07");
  KeyAdd(f, 5555, key);  // present already, whatever the reference
  EXPECT_FALSE(DbOk);
  IndexClose(f);
  EXPECT_EQ(ReadFileBytes("U.MGX"), before);

  IndexOpen(f, "U.MGX", 14, false);
  int32_t ref = 31337;  // any reference removes the entry; the stored one comes back
  EXPECT_TRUE(Delete(f, "07", ref));
  EXPECT_EQ(ref, 1007);
  EXPECT_FALSE(Delete(f, "07", ref));
  ExpectSound(f);
  IndexClose(f);
}

TEST_F(BtreeTest, EntriesWithDuplicates) {
  IndexFile f;
  IndexCreate(f, "D.MGX", 24, true);
  Add(f, "SMITH", 5);
  CountedString key("SMITH");
  KeyAdd(f, 65541, key);  // differs from 5 only above bit 15: the same entry
  EXPECT_FALSE(DbOk);
  for (int32_t r : {9, 7, 3000}) Add(f, "SMITH", r);
  Add(f, "JONES", 1);
  Add(f, "TAYLOR", 2);

  // KeyFind gives the first entry of the key; KeyNext goes on through the others.
  int32_t ref = 0;
  CountedString k("SMITH");
  KeyFind(f, ref, k);
  EXPECT_TRUE(DbOk);
  EXPECT_EQ(ref, 5);
  std::vector<int32_t> refs{ref};
  for (KeyNext(f, ref, k); DbOk && k == "SMITH"; KeyNext(f, ref, k)) refs.push_back(ref);
  EXPECT_EQ(refs, (std::vector<int32_t>{5, 7, 9, 3000}));
  EXPECT_EQ(k, "TAYLOR");
  // A key without entries: not found, and the variables hold the next entry.
  CountedString missing("MILLER");
  KeyFind(f, ref, missing);
  EXPECT_FALSE(DbOk);
  EXPECT_EQ(missing, "SMITH");
  EXPECT_EQ(ref, 5);

  // Deletion needs the reference (modulo 65536).
  ref = 8;
  EXPECT_FALSE(Delete(f, "SMITH", ref));
  ref = 9 + 65536 * 3;
  EXPECT_TRUE(Delete(f, "SMITH", ref));
  EXPECT_EQ(ref, 9);
  ExpectSound(f);
  IndexClose(f);
}

TEST_F(BtreeTest, SearchesNeedTheOpenFlag) {
  IndexFile f;
  IndexCreate(f, "G.MGX", 14, false);
  DatabaseOpen = false;
  Add(f, "KEY", 1);  // adding does not look at the flag
  int32_t ref = 0;
  CountedString key("KEY");
  KeyFind(f, ref, key);
  EXPECT_FALSE(DbOk);
  KeySearch(f, ref, key);
  EXPECT_FALSE(DbOk);
  KeyNext(f, ref, key);
  EXPECT_FALSE(DbOk);
  DatabaseOpen = true;
  KeyFind(f, ref, key);
  EXPECT_TRUE(DbOk);
  EXPECT_EQ(ref, 1);
  IndexClose(f);
}

// Deleting from a leaf of a two-leaf tree: the leaf drops to 15 items and takes from its sibling.
TEST_F(BtreeTest, BorrowAndMerge) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // added to the 33 keys 01..33
    std::string remove;
    std::vector<std::string> left, root, right;  // afterwards; root empty: one page left (left)
  };
  const Case cases[] = {
      // Right sibling of 20: two move, one of them through the parent.
      {"borrow right", {"34", "35", "36", "37"}, "01", Join(Range(2, 17), {"18"}), {"19"}, Range(20, 37)},
      // Right sibling of 16: merged, the parent item between them comes down, the root goes.
      {"merge right", {}, "01", Range(2, 33), {}, {}},
      // The last subtree borrows from its left sibling of 20.
      {"borrow left",
       {"16a", "16b", "16c", "16d"},
       "33",
       Join(Range(1, 16), {"16a", "16b"}),
       {"16c"},
       Join({"16d", "17"}, Range(18, 32))},
      // The last subtree merges into its left sibling of 16.
      {"merge left", {}, "33", Range(1, 32), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexFile f;
    IndexCreate(f, "B.MGX", 14, false);
    AddRange(f, 1, 33);
    for (const std::string& k : c.extra) Add(f, k, 1);
    int32_t ref = 0;
    ASSERT_TRUE(Delete(f, c.remove, ref));
    if (c.root.empty()) {
      EXPECT_EQ(Keys(f, f.root), c.left);
      EXPECT_EQ(f.data.freeCount, 2);
    } else {
      EXPECT_EQ(Keys(f, f.root), c.root);
      PageImage root;
      ASSERT_TRUE(PagePeekForTests(f, f.root, root));
      EXPECT_EQ(Keys(f, root.item[0].child), c.left);
      EXPECT_EQ(Keys(f, root.item[1].child), c.right);
    }
    ExpectSound(f);
    IndexClose(f);
  }
}

TEST_F(BtreeTest, InnerEntryIsReplacedByItsPredecessor) {
  IndexFile f;
  IndexCreate(f, "R.MGX", 14, false);
  AddRange(f, 1, 33);
  AddRange(f, 34, 40);  // the right leaf has 23 items
  int32_t ref = 0;
  ASSERT_TRUE(Delete(f, "17", ref));  // the root's only item
  EXPECT_EQ(ref, 1017);
  // Key 16 takes its place; the left leaf, down to 15, borrows (23 - 15) / 2 = 4 items from the right.
  EXPECT_EQ(Keys(f, f.root), (std::vector<std::string>{"21"}));
  PageImage root;
  ASSERT_TRUE(PagePeekForTests(f, f.root, root));
  EXPECT_EQ(Keys(f, root.item[0].child), Join(Range(1, 15), {"16", "18", "19", "20"}));
  EXPECT_EQ(Keys(f, root.item[1].child), Range(22, 40));
  ExpectSound(f);
  IndexClose(f);
}

TEST_F(BtreeTest, LastEntryEmptiesTheTree) {
  IndexFile f;
  IndexCreate(f, "L.MGX", 14, false);
  Add(f, "ONLY", 1);
  int32_t ref = 0;
  ASSERT_TRUE(Delete(f, "ONLY", ref));
  EXPECT_EQ(f.root, 0);
  EXPECT_EQ(f.data.firstFree, 1);
  EXPECT_EQ(f.data.freeCount, 1);
  ExpectSound(f);
  Add(f, "AGAIN", 2);  // the freed page serves again
  EXPECT_EQ(f.root, 1);
  EXPECT_EQ(All(f), (std::vector<std::string>{"AGAIN"}));
  IndexClose(f);
}

// KeyAdd's search on a page whose keys ascend checks the last item first: on every such page and for
// every key it must answer exactly as the binary search does (found, k and hi). Pages of random sizes
// with short keys that are prefixes of others, runs of equal keys whose references are out of order in
// the 16-bit rule, and keys at, between, below and beyond the items, with references that the 16-bit
// rule counts as equal.
TEST_F(BtreeTest, LastItemCheckAnswersAsTheBinarySearch) {
  uint32_t rng = 12345;
  auto next = [&rng] {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
  };
  const int32_t refs[] = {0, 1, -1, 5, 65541, 32767, 32768, -32768, 65536, INT32_MIN, INT32_MAX};
  auto anyRef = [&] { return next() % 3 == 0 ? static_cast<int32_t>(next()) : refs[next() % std::size(refs)]; };
  // Keys over a small alphabet, so that equal keys and prefixes are common.
  auto anyKey = [&] {
    std::string k(1 + next() % 4, 'A');
    for (char& c : k) c = static_cast<char>('A' + next() % 3);
    return k;
  };
  int checked = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool duplicates = round % 2 == 0;
    std::vector<std::string> keys(next() % (kMaxItems + 1));
    for (std::string& k : keys) k = anyKey();
    std::sort(keys.begin(), keys.end());
    PageImage page;
    page.count = static_cast<uint8_t>(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      PageItem& item = page.item[i + 1];
      item.reference = anyRef();
      item.keyLength = static_cast<uint8_t>(keys[i].size());
      std::copy(keys[i].begin(), keys[i].end(), item.key.begin());
    }
    std::vector<std::string> probes = keys;
    for (int i = 0; i < 8; ++i) probes.push_back(anyKey());
    if (!keys.empty()) {
      probes.push_back(keys.back() + "A");  // the last key with more after it
      std::string above = keys.back();
      above.back() = static_cast<char>(above.back() + 1);
      probes.push_back(above);
    }
    for (const std::string& k : probes) {
      for (int r = 0; r < 4; ++r) {
        const CountedString key(k);
        const int32_t ref = anyRef();
        const PageSearchAnswer binary = PageSearchForTests(page, key, ref, duplicates, false);
        const PageSearchAnswer fromEnd = PageSearchForTests(page, key, ref, duplicates, true);
        ASSERT_EQ(fromEnd.found, binary.found) << k << " " << ref << " round " << round;
        ASSERT_EQ(fromEnd.k, binary.k) << k << " " << ref << " round " << round;
        ASSERT_EQ(fromEnd.hi, binary.hi) << k << " " << ref << " round " << round;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100000);
}

// Keys added in ascending order go straight to the rightmost leaf when the walk down would take them
// there: the file must come out byte for byte as the walk makes it (the unused parts of new pages
// included, which depend on the page stack's order). Ascending runs with equal keys and references,
// adds out of order and deletes in between, with and without duplicates and for three key lengths.
TEST_F(BtreeTest, AppendAtTheRightmostLeafWritesWhatTheWalkWrites) {
  struct Config {
    int keyLength;
    bool duplicates;
  };
  for (const Config c : {Config{4, false}, Config{14, false}, Config{24, false}, Config{4, true}, Config{14, true},
                         Config{24, true}}) {
    SCOPED_TRACE(std::to_string(c.keyLength) + (c.duplicates ? " with duplicates" : ""));
    std::vector<uint8_t> bytes[2];
    for (int append = 0; append < 2; ++append) {
      KeyAddAppendForTests(append == 1);
      uint64_t rng = 88172645463325252ull + static_cast<uint64_t>(c.keyLength);
      auto next = [&rng] {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return static_cast<uint32_t>(rng >> 11);
      };
      IndexFile f;
      IndexCreate(f, "APPEND.MGX", static_cast<uint8_t>(c.keyLength), c.duplicates);
      int n = 0;
      const int width = c.keyLength == 4 ? 4 : 5;
      for (int burst = 0; burst < 150; ++burst) {
        // A burst of ascending keys of several lengths (now and then the same key again), then a few
        // operations elsewhere in the tree, which change the page stack's order.
        for (int i = 0, count = 20 + static_cast<int>(next() % 120); i < count; ++i) {
          if (next() % 8 != 0) ++n;
          CountedString key(NumKey(n, width) + std::string(c.keyLength > width ? next() % 4 : 0, 'k'));
          KeyAdd(f, static_cast<int32_t>(next() % 3), key);
        }
        for (int i = 0, count = static_cast<int>(next() % 3); i < count; ++i) {
          CountedString key(NumKey(static_cast<int>(next() % (n + 1)), width));
          int32_t ref = static_cast<int32_t>(next() % 3);
          if (next() % 2 == 0) {
            KeyAdd(f, ref, key);
          } else {
            KeyDelete(f, ref, key);
          }
        }
      }
      IndexClose(f);
      bytes[append] = ReadFileBytes("APPEND.MGX");
    }
    KeyAddAppendForTests(true);
    ASSERT_GT(bytes[0].size(), 20000u);
    EXPECT_TRUE(bytes[0] == bytes[1]);
  }
}

}  // namespace
}  // namespace keyed_test
