// Index files: the file and page formats byte by byte, the key order, and the page stack.
#include <gtest/gtest.h>

#include "keyed/page_cache.h"
#include "keyed_fixture.h"
#include "text/text_util.h"
#include "tree_check.h"

namespace keyed_test {
namespace {

class IndexFileTest : public KeyedTest {
 protected:
  void AddKeys(IndexFile& f, int from, int to, int width = 2) {
    for (int i = from; i <= to; ++i) {
      CountedString key(NumKey(i, width));
      KeyAdd(f, 1000 + i, key);
      ASSERT_TRUE(DbOk) << i;
    }
  }

  // One packed item of an L-key page in the file bytes.
  struct Item {
    int32_t reference;
    int32_t child;
    std::string key;
  };
  static Item ItemAt(const std::vector<uint8_t>& file, int keyLength, int page, int i) {
    const size_t at = static_cast<size_t>(page * IndexPageSize(keyLength) + 5 + (i - 1) * (keyLength + 9));
    return Item{static_cast<int32_t>(GetLe32(&file[at])), static_cast<int32_t>(GetLe32(&file[at + 4])),
                std::string(reinterpret_cast<const char*>(&file[at + 9]), file[at + 8])};
  }
  static int CountAt(const std::vector<uint8_t>& file, int keyLength, int page) {
    return file[static_cast<size_t>(page * IndexPageSize(keyLength))];
  }
  static int32_t LeftAt(const std::vector<uint8_t>& file, int keyLength, int page) {
    return static_cast<int32_t>(GetLe32(&file[static_cast<size_t>(page * IndexPageSize(keyLength) + 1)]));
  }
};

TEST_F(IndexFileTest, PageSizes) {
  EXPECT_EQ(IndexPageSize(14), 741);
  EXPECT_EQ(IndexPageSize(20), 933);
  EXPECT_EQ(IndexPageSize(24), 1061);
  EXPECT_EQ(kUnpackedPageSize, 1061);
}

TEST_F(IndexFileTest, FreshIndexIsOneHeaderPage) {
  IndexFile f;
  IndexCreate(f, "NODELIST.MGX", 14, false);
  ASSERT_TRUE(DbOk);
  IndexClose(f);
  std::vector<uint8_t> expected(741, 0);
  expected[0] = expected[1] = expected[2] = expected[3] = 0xFF;
  expected[12] = 0xE5;
  expected[13] = 0x02;
  EXPECT_EQ(ReadFileBytes("NODELIST.MGX"), expected);

  IndexOpen(f, "NODELIST.MGX", 14, false);
  ASSERT_TRUE(DbOk);
  EXPECT_EQ(f.root, 0);
  EXPECT_EQ(DataLength(f.data), 1);
  IndexClose(f);
}

TEST_F(IndexFileTest, RootSplitsAtThe33rdKey) {
  IndexFile f;
  IndexCreate(f, "N.MGX", 14, false);
  AddKeys(f, 1, 32);
  EXPECT_EQ(f.root, 1);
  AddKeys(f, 33, 33);
  EXPECT_EQ(f.root, 3);
  IndexClose(f);

  const auto file = ReadFileBytes("N.MGX");
  ASSERT_EQ(file.size(), 4u * 741u);
  EXPECT_EQ(GetLe32(&file[0]), 0xFFFFFFFFu);
  EXPECT_EQ(GetLe32(&file[4]), 0u);
  EXPECT_EQ(GetLe32(&file[8]), 3u);  // IndexClose wrote the root
  EXPECT_EQ(GetLe16(&file[12]), 741);
  // Root: one item, key 17, the old page to its left and the new page to its right.
  EXPECT_EQ(CountAt(file, 14, 3), 1);
  EXPECT_EQ(LeftAt(file, 14, 3), 1);
  Item root = ItemAt(file, 14, 3, 1);
  EXPECT_EQ(root.key, "17");
  EXPECT_EQ(root.reference, 1017);
  EXPECT_EQ(root.child, 2);
  // The old page keeps keys 1 to 16, the new page has 18 to 33; both are leaves.
  EXPECT_EQ(CountAt(file, 14, 1), 16);
  EXPECT_EQ(CountAt(file, 14, 2), 16);
  EXPECT_EQ(LeftAt(file, 14, 1), 0);
  EXPECT_EQ(LeftAt(file, 14, 2), 0);
  for (int i = 1; i <= 16; ++i) {
    const Item a = ItemAt(file, 14, 1, i);
    const Item b = ItemAt(file, 14, 2, i);
    EXPECT_EQ(a.key, NumKey(i, 2));
    EXPECT_EQ(a.reference, 1000 + i);
    EXPECT_EQ(a.child, 0);
    EXPECT_EQ(b.key, NumKey(17 + i, 2));
    EXPECT_EQ(b.reference, 1017 + i);
    EXPECT_EQ(b.child, 0);
  }
  // Item 1 of page 1 lies at byte 741 + 5, item 2 at 741 + 5 + 23: reference, child, length, key.
  const std::vector<uint8_t> item2(file.begin() + 741 + 5 + 23, file.begin() + 741 + 5 + 23 + 11);
  EXPECT_EQ(item2, (std::vector<uint8_t>{0xEA, 0x03, 0, 0, 0, 0, 0, 0, 2, '0', '2'}));

  IndexOpen(f, "N.MGX", 14, false);
  EXPECT_EQ(f.root, 3);
  const TreeReport rep = CheckTree(f);
  EXPECT_EQ(rep.error, "");
  EXPECT_EQ(rep.entries.size(), 33u);
  EXPECT_EQ(rep.depth, 2);
  IndexClose(f);
}

TEST_F(IndexFileTest, PageReadsBackAfterFlushAndReset) {
  IndexFile f;
  IndexCreate(f, "N.MGX", 14, false);
  for (int i = 0; i < 300; ++i) {
    CountedString key(NumKey((i * 7919) % 1000, 6) + "x");
    KeyAdd(f, i * 65537 - 40000, key);
  }
  // What the engine holds now, page by page.
  std::vector<PageImage> before(static_cast<size_t>(DataLength(f.data)));
  for (int32_t p = 1; p < DataLength(f.data); ++p) ASSERT_TRUE(PagePeekForTests(f, p, before[static_cast<size_t>(p)]));
  IndexFlush(f);
  PageStackReset();
  for (int32_t p = 1; p < DataLength(f.data); ++p) {
    const PageImage& a = before[static_cast<size_t>(p)];
    const PageImage& b = PageAt(PageFetch(f, p));
    ASSERT_EQ(a.count, b.count) << p;
    EXPECT_EQ(a.item[0].child, b.item[0].child);
    for (int i = 1; i <= a.count; ++i) {
      const PageItem& x = a.item[static_cast<size_t>(i)];
      const PageItem& y = b.item[static_cast<size_t>(i)];
      EXPECT_EQ(x.reference, y.reference);
      EXPECT_EQ(x.child, y.child);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(x.key.data()), x.keyLength),
                std::string(reinterpret_cast<const char*>(y.key.data()), y.keyLength));
    }
  }
  EXPECT_EQ(CheckTreeFile("N.MGX", 14, false).error, "");
  IndexClose(f);
}

TEST_F(IndexFileTest, PackingRoundTripsEveryKeyLength) {
  for (int keyLength : {1, 7, 14, 20, 24}) {
    PageImage image;
    image.count = 32;
    image.item[0].child = 0x01020304;
    for (int i = 1; i <= 32; ++i) {
      PageItem& it = image.item[static_cast<size_t>(i)];
      it.reference = -i * 1000003;
      it.child = i * 11;
      it.keyLength = static_cast<uint8_t>(i % (keyLength + 1));
      for (int j = 0; j < keyLength; ++j) it.key[static_cast<size_t>(j)] = static_cast<uint8_t>(i * 31 + j);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(IndexPageSize(keyLength)) + 1, 0xEE);
    PackPage(image, keyLength, bytes.data());
    EXPECT_EQ(bytes.back(), 0xEE) << "packing wrote past the page";
    PageImage back;
    ASSERT_TRUE(UnpackPage(bytes.data(), keyLength, back));
    EXPECT_EQ(back.count, 32);
    EXPECT_EQ(back.item[0].child, 0x01020304);
    for (int i = 1; i <= 32; ++i) {
      const PageItem& a = image.item[static_cast<size_t>(i)];
      const PageItem& b = back.item[static_cast<size_t>(i)];
      EXPECT_EQ(a.reference, b.reference);
      EXPECT_EQ(a.child, b.child);
      EXPECT_EQ(a.keyLength, b.keyLength);
      for (int j = 0; j < keyLength; ++j) EXPECT_EQ(a.key[static_cast<size_t>(j)], b.key[static_cast<size_t>(j)]);
    }
  }
}

TEST_F(IndexFileTest, FreeChainAfterDeletions) {
  IndexFile f;
  IndexCreate(f, "N.MGX", 14, false);
  AddKeys(f, 1, 33);
  // Key 1 leaves page 1 with 15 items; its sibling page 2 has 16, so they merge: page 2 is freed, then
  // the emptied root page 3, and page 1 becomes the root.
  CountedString key("01");
  int32_t ref = 0;
  KeyDelete(f, ref, key);
  ASSERT_TRUE(DbOk);
  EXPECT_EQ(ref, 1001);
  EXPECT_EQ(f.root, 1);
  IndexClose(f);
  auto file = ReadFileBytes("N.MGX");
  EXPECT_EQ(GetLe32(&file[0]), 3u);  // head: the root freed last
  EXPECT_EQ(GetLe32(&file[4]), 2u);
  EXPECT_EQ(GetLe32(&file[8]), 1u);
  EXPECT_EQ(GetLe32(&file[3 * 741]), 2u);
  EXPECT_EQ(GetLe32(&file[2 * 741]), 0xFFFFFFFFu);
  EXPECT_EQ(CountAt(file, 14, 1), 32);
  EXPECT_EQ(CheckTreeFile("N.MGX", 14, false).error, "");

  // The next two pages come from the chain, head first; the file does not grow.
  IndexOpen(f, "N.MGX", 14, false);
  AddKeys(f, 34, 34);  // splits page 1: the new right page is page 3, the new root page 2
  EXPECT_EQ(f.root, 2);
  EXPECT_EQ(f.data.firstFree, -1);
  EXPECT_EQ(f.data.freeCount, 0);
  IndexClose(f);
  file = ReadFileBytes("N.MGX");
  EXPECT_EQ(file.size(), 4u * 741u);
  EXPECT_EQ(LeftAt(file, 14, 2), 1);
  EXPECT_EQ(ItemAt(file, 14, 2, 1).child, 3);
  EXPECT_EQ(CheckTreeFile("N.MGX", 14, false).error, "");
}

TEST_F(IndexFileTest, CloseWritesRootAndReopenFindsIt) {
  IndexFile f;
  IndexCreate(f, "N.MGX", 20, true);
  AddKeys(f, 1, 500, 5);
  const int32_t root = f.root;
  IndexClose(f);
  const auto file = ReadFileBytes("N.MGX");
  EXPECT_EQ(static_cast<int32_t>(GetLe32(&file[8])), root);
  IndexOpen(f, "N.MGX", 20, true);
  EXPECT_EQ(f.root, root);
  const TreeReport rep = CheckTree(f);
  EXPECT_EQ(rep.error, "");
  EXPECT_EQ(rep.entries.size(), 500u);
  IndexClose(f);
}

TEST_F(IndexFileTest, KeyCompareRules) {
  struct Case {
    const char* k1;
    const char* k2;
    int32_t r1, r2;
    bool duplicates;
    int expected;  // sign only, or exact 16-bit value for duplicates
  };
  const Case cases[] = {
      {"ABC", "ABD", 0, 0, false, -1},        {"AB", "ABC", 0, 0, false, -1},    {"ABC", "AB", 0, 0, false, 1},
      {"ABC", "ABC", 1, 2, false, 0},         {"\x81", "A", 0, 0, false, 1},  // bytes compare unsigned
      {"ABC", "ABC", 70000, 4464, true, 0},                                   // difference 65536: low 16 bits zero
      {"ABC", "ABC", 1, 40000, true, 25537},  // -39999 is 0x63C1 in its low 16 bits: positive
      {"ABC", "ABC", 40000, 1, true, -25537}, {"ABC", "ABC", 5, 65541, true, 0}, {"ABC", "ABC", 7, 5, true, 2},
      {"ABC", "ABD", 7, 5, true, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCompare(CountedString(c.k1), CountedString(c.k2), c.r1, c.r2, c.duplicates), c.expected)
        << c.k1 << " " << c.k2 << " " << c.r1 << " " << c.r2;
  }
}

// --- The page stack ---

// The page stack's own writes and reads, with no page cache below it: every write-back and every read
// reaches the disk at once.
class PageStackTest : public IndexFileTest {
 protected:
  void SetUp() override {
    IndexFileTest::SetUp();
    PageCacheSetPagesForTests(0);
    IndexCreate(f_, "S.MGX", 14, false);
    AddKeys(f_, 1, 200, 4);
    IndexClose(f_);
    IndexOpen(f_, "S.MGX", 14, false);
    ASSERT_GE(DataLength(f_.data), 7);
    PageStackReset();
  }
  void TearDown() override {
    IndexClose(f_);
    PageCacheSetPagesForTests(kPageCachePages);
    IndexFileTest::TearDown();
  }
  int SlotOf(int32_t page) {
    for (int s = 1; s <= kPageSlots; ++s)
      if (PageSlotOwnerForTests(s) == &f_ && PageSlotNumberForTests(s) == page) return s;
    return 0;
  }
  IndexFile f_;
};

TEST_F(PageStackTest, SixthPageReplacesTheLeastRecentlyUsed) {
  for (int32_t p = 1; p <= 5; ++p) EXPECT_EQ(PageFetch(f_, p), p);
  EXPECT_EQ(PageUseOrderForTests(), (std::array<int, 5>{1, 2, 3, 4, 5}));
  // Page 1 changes in memory only.
  const int32_t oldRef = PageAt(1).item[1].reference;
  PageAt(1).item[1].reference = 424242;
  PageMarkUpdated(1);
  const int writes = fault_.Calls(Fault::Write);
  EXPECT_EQ(PageFetch(f_, 6), 1);  // page 6 takes page 1's slot, page 1 is written first
  EXPECT_EQ(fault_.Calls(Fault::Write), writes + 1);
  EXPECT_EQ(SlotOf(1), 0);
  EXPECT_EQ(PageUseOrderForTests(), (std::array<int, 5>{2, 3, 4, 5, 1}));
  const auto file = ReadFileBytes("S.MGX");
  EXPECT_EQ(static_cast<int32_t>(GetLe32(&file[741 + 5])), 424242);
  EXPECT_NE(oldRef, 424242);
  // Clean pages go without a write.
  EXPECT_EQ(PageFetch(f_, 7), 2);
  EXPECT_EQ(fault_.Calls(Fault::Write), writes + 1);
  EXPECT_EQ(PageAt(PageFetch(f_, 1)).item[1].reference, 424242);
}

TEST_F(PageStackTest, TouchingAPageKeepsIt) {
  for (int32_t p = 1; p <= 5; ++p) PageFetch(f_, p);
  EXPECT_EQ(PageFetch(f_, 1), 1);  // found in its slot, now most recent
  EXPECT_EQ(PageUseOrderForTests(), (std::array<int, 5>{2, 3, 4, 5, 1}));
  const int reads = fault_.Calls(Fault::Read);
  EXPECT_EQ(PageFetch(f_, 6), 2);  // page 2 goes instead
  EXPECT_EQ(fault_.Calls(Fault::Read), reads + 1);
  EXPECT_EQ(SlotOf(1), 1);
  EXPECT_EQ(SlotOf(2), 0);
  EXPECT_EQ(SlotOf(6), 2);
}

TEST_F(PageStackTest, FlushWritesUpdatedPagesOnlyAndEmptiesTheirSlots) {
  for (int32_t p = 1; p <= 5; ++p) PageFetch(f_, p);
  PageMarkUpdated(SlotOf(2));
  PageMarkUpdated(SlotOf(4));
  const int writes = fault_.Calls(Fault::Write);
  IndexFlush(f_);
  EXPECT_EQ(fault_.Calls(Fault::Write), writes + 3);  // pages 2 and 4, then the header
  for (int s = 1; s <= kPageSlots; ++s) {
    EXPECT_EQ(PageSlotOwnerForTests(s), nullptr);
    EXPECT_FALSE(PageSlotUpdatedForTests(s));
  }
}

TEST_F(PageStackTest, ResetDropsChangesUnwritten) {
  const int slot = PageFetch(f_, 3);
  PageAt(slot).item[1].reference = 99;
  PageMarkUpdated(slot);
  const int writes = fault_.Calls(Fault::Write);
  PageStackReset();
  EXPECT_EQ(fault_.Calls(Fault::Write), writes);
  EXPECT_EQ(PageSlotOwnerForTests(slot), nullptr);
  EXPECT_NE(PageAt(PageFetch(f_, 3)).item[1].reference, 99);
}

}  // namespace
}  // namespace keyed_test
