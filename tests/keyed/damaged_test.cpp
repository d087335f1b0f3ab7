// Damaged files: every break of the index format ends the run with error 1007 naming the file and page,
// and the damaged file is left exactly as it was. The last test replays damaged files through the fuzz
// target's entry function.
#include <gtest/gtest.h>

#include "keyed/soundness.h"
#include "keyed_fixture.h"
#include "keyed_index_probe.h"
#include "text/text_util.h"
#include "tree_check.h"

namespace keyed_test {
namespace {

constexpr int kL = 14;
constexpr size_t kP = 741;

class DamagedTest : public KeyedTest {
 protected:
  // 200 keys 0001..0200: a root and a row of leaves (the first ones with 16 items each).
  std::vector<uint8_t> BaseFile() {
    IndexFile f;
    IndexCreate(f, "BASE.MGX", kL, false);
    for (int i = 1; i <= 200; ++i) {
      CountedString key(NumKey(i));
      KeyAdd(f, i, key);
    }
    IndexClose(f);
    return ReadFileBytes("BASE.MGX");
  }
  // One full leaf as the root: keys 01..32.
  std::vector<uint8_t> FullRootFile() {
    IndexFile f;
    IndexCreate(f, "FULL.MGX", kL, false);
    for (int i = 1; i <= 32; ++i) {
      CountedString key(NumKey(i, 2));
      KeyAdd(f, i, key);
    }
    IndexClose(f);
    return ReadFileBytes("FULL.MGX");
  }
  static uint8_t* Page(std::vector<uint8_t>& file, int32_t page) { return &file[static_cast<size_t>(page) * kP]; }
  static uint8_t* Item(std::vector<uint8_t>& file, int32_t page, int i) {
    return Page(file, page) + 5 + (i - 1) * (kL + 9);
  }
  static int32_t Root(const std::vector<uint8_t>& file) { return static_cast<int32_t>(GetLe32(&file[8])); }
  static int32_t Left(std::vector<uint8_t>& file, int32_t page) {
    return static_cast<int32_t>(GetLe32(Page(file, page) + 1));
  }
  // A page made by hand: count, leftmost child, then items of key `key` and the given child.
  static void SetPage(std::vector<uint8_t>& file, int32_t page, int count, int32_t left, const std::string& key,
                      int32_t child) {
    if (file.size() < (static_cast<size_t>(page) + 1) * kP) file.resize((static_cast<size_t>(page) + 1) * kP, 0);
    uint8_t* p = Page(file, page);
    p[0] = static_cast<uint8_t>(count);
    PutLe32(p + 1, static_cast<uint32_t>(left));
    for (int i = 1; i <= count; ++i) {
      uint8_t* it = Item(file, page, i);
      const std::string k = key + NumKey(i, 2);
      PutLe32(it, static_cast<uint32_t>(i));
      PutLe32(it + 4, static_cast<uint32_t>(child));
      it[8] = static_cast<uint8_t>(k.size());
      std::copy(k.begin(), k.end(), it + 9);
    }
  }
  static std::vector<uint8_t> EmptyFile() {
    std::vector<uint8_t> file(kP, 0);
    PutLe32(&file[0], 0xFFFFFFFFu);
    PutLe16(&file[12], static_cast<uint16_t>(kP));
    return file;
  }

  // Opens the damaged file, runs the steps, and expects the end with 1007 at that page, file untouched.
  void ExpectDamaged(const std::vector<uint8_t>& file, const std::function<void(IndexFile&)>& steps, int32_t page) {
    WriteFile("DAMAGED.MGX", file);
    IndexFile f;
    IndexOpen(f, "DAMAGED.MGX", kL, false);
    ASSERT_TRUE(DbOk);
    const Ended e = RunEnding([&] { steps(f); });
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.report, Heading() + "Error 1007: Database file is damaged\r\n\r\nFile: DAMAGED.MGX\r\nRecord: " +
                            std::to_string(page) + "\r\n");
    Abandon(f);
    EXPECT_EQ(ReadFileBytes("DAMAGED.MGX"), file) << "the damaged file was written to";
    // The soundness check a run makes before it takes an index as current refuses it too.
    EXPECT_EQ(CheckIndexFile("DAMAGED.MGX", kL, false).state, MemberState::kDamaged);
  }

  static void Find(IndexFile& f, const std::string& k) {
    CountedString key(k);
    int32_t ref = 0;
    KeyFind(f, ref, key);
  }
  static void WalkAll(IndexFile& f) {
    CountedString key;
    int32_t ref = 0;
    f.level = 0;
    for (int n = 0; n < 100000; ++n) {
      KeyNext(f, ref, key);
      if (!DbOk) return;
    }
    FAIL() << "the walk did not end";
  }
  static void Add(IndexFile& f, const std::string& k) {
    CountedString key(k);
    KeyAdd(f, 0, key);
  }
  static void Remove(IndexFile& f, const std::string& k) {
    CountedString key(k);
    int32_t ref = 0;
    KeyDelete(f, ref, key);
  }
};

TEST_F(DamagedTest, BrokenPages) {
  const std::vector<uint8_t> base = BaseFile();
  const int32_t root = Root(base);
  std::vector<uint8_t> work = base;
  const int32_t firstLeaf = Left(work, root);
  const int32_t secondLeaf = static_cast<int32_t>(GetLe32(Item(work, root, 1) + 4));
  const int32_t pages = static_cast<int32_t>(base.size() / kP);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::function<void(IndexFile&)> steps;
    int32_t page;
  };
  const Case cases[] = {
      {"33 items", [&](std::vector<uint8_t>& f) { Page(f, root)[0] = 33; }, [](IndexFile& f) { Find(f, "0100"); },
       root},
      {"255 items", [&](std::vector<uint8_t>& f) { Page(f, firstLeaf)[0] = 255; },
       [](IndexFile& f) { Find(f, "0001"); }, firstLeaf},
      {"key longer than L", [&](std::vector<uint8_t>& f) { Item(f, root, 1)[8] = kL + 1; },
       [](IndexFile& f) { Find(f, "0100"); }, root},
      {"child beyond the file", [&](std::vector<uint8_t>& f) { PutLe32(Page(f, root) + 1, pages); },
       [](IndexFile& f) { Find(f, "0001"); }, pages},
      {"negative child", [&](std::vector<uint8_t>& f) { PutLe32(Item(f, root, 1) + 4, 0xFFFFFFFBu); },
       [](IndexFile& f) { Find(f, "0018"); }, -5},
      {"root beyond the file", [&](std::vector<uint8_t>& f) { PutLe32(&f[8], 999); }, WalkAll, 999},
      {"page loop", [&](std::vector<uint8_t>& f) { PutLe32(Page(f, root) + 1, static_cast<uint32_t>(root)); },
       [](IndexFile& f) { Find(f, "0001"); }, root},
      // Root and first leaf alternate on the way down until the walk has entered more pages than the file has.
      {"loop on the walk",
       [&](std::vector<uint8_t>& f) { PutLe32(Page(f, firstLeaf) + 1, static_cast<uint32_t>(root)); }, WalkAll,
       pages % 2 == 1 ? root : firstLeaf},
      {"sibling below 16 items", [&](std::vector<uint8_t>& f) { Page(f, secondLeaf)[0] = 5; },
       [](IndexFile& f) { Remove(f, "0001"); }, secondLeaf},
      {"empty subtree under an inner entry", [&](std::vector<uint8_t>& f) { Page(f, firstLeaf)[0] = 0; },
       [&](IndexFile& f) { Remove(f, "0017"); }, firstLeaf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = base;
    c.damage(file);
    ExpectDamaged(file, c.steps, c.page);
  }
}

TEST_F(DamagedTest, UnusedItemsMayHoldAnything) {
  std::vector<uint8_t> file = BaseFile();
  const int32_t root = Root(file);
  const int count = Page(file, root)[0];
  Item(file, root, count + 1)[8] = 200;  // beyond the count: no meaning
  Item(file, root, 32)[8] = 25;
  WriteFile("ODD.MGX", file);
  IndexFile f;
  IndexOpen(f, "ODD.MGX", kL, false);
  const TreeReport rep = CheckTree(f);
  EXPECT_EQ(rep.error, "");
  EXPECT_EQ(rep.entries.size(), 200u);
  for (int i = 201; i <= 260; ++i) Add(f, NumKey(i));  // the root takes new items over the odd bytes
  EXPECT_EQ(CheckTree(f).error, "");
  IndexClose(f);
}

TEST_F(DamagedTest, TreeDeeperThanThePath) {
  std::vector<uint8_t> file = EmptyFile();
  const int depth = kMaxLevels + 2;
  for (int p = 1; p <= depth; ++p) SetPage(file, p, 1, p < depth ? p + 1 : 0, "K", 0);
  PutLe32(&file[8], 1);
  ExpectDamaged(
      file, [](IndexFile& f) { Find(f, "A"); }, kMaxLevels + 1);
  ExpectDamaged(
      file, [](IndexFile& f) { Add(f, "A"); }, kMaxLevels + 1);
  ExpectDamaged(
      file, [](IndexFile& f) { Remove(f, "A"); }, kMaxLevels + 1);
  ExpectDamaged(file, WalkAll, kMaxLevels + 1);
}

TEST_F(DamagedTest, PagesSharedBetweenSubtrees) {
  // Every child of the root is the same leaf: a walk would see its entries 33 times over.
  std::vector<uint8_t> file = EmptyFile();
  SetPage(file, 1, 32, 2, "B", 2);
  SetPage(file, 2, 16, 0, "A", 0);
  PutLe32(&file[8], 1);
  ExpectDamaged(file, WalkAll, 2);
}

TEST_F(DamagedTest, BrokenFreeChain) {
  const std::vector<uint8_t> full = FullRootFile();  // the next add splits the root and needs two pages
  struct Case {
    const char* name;
    uint32_t head;
  };
  const Case cases[] = {{"beyond the file", 77}, {"the header", 0}, {"negative", 0xFFFFFFF0u}, {"a page in use", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = full;
    PutLe32(&file[0], c.head);
    PutLe32(&file[4], 1);
    ExpectDamaged(
        file, [](IndexFile& f) { Add(f, "33"); }, static_cast<int32_t>(c.head));
  }
}

TEST_F(DamagedTest, DataFileFreeChain) {
  DataFile d;
  DataCreate(d, "D.MGA", 20);
  std::vector<uint8_t> rec(20, 0);
  int32_t r = 0;
  RecordAdd(d, r, rec.data());
  RecordAdd(d, r, rec.data());
  DataClose(d);
  for (uint32_t head : {0u, 3u, 1000u}) {
    auto file = ReadFileBytes("D.MGA");
    PutLe32(&file[0], head);
    WriteFile("D.MGA", file);
    DataOpen(d, "D.MGA", 20);
    const Ended e = RunEnding([&] { RecordAdd(d, r, rec.data()); });
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.report, Heading() + "Error 1007: Database file is damaged\r\n\r\nFile: D.MGA\r\nRecord: " +
                            std::to_string(head) + "\r\n");
    Abandon(d);
    EXPECT_EQ(ReadFileBytes("D.MGA"), file);
  }
}

TEST_F(DamagedTest, FreeCountAtItsLimits) {
  // The free count is bookkeeping the engine keeps for the file; a damaged one wraps, it stops nothing.
  DataFile d;
  DataCreate(d, "D.MGA", 20);
  std::vector<uint8_t> rec(20, 0);
  int32_t r = 0;
  RecordAdd(d, r, rec.data());
  d.freeCount = INT32_MAX;
  RecordDelete(d, 1);
  EXPECT_EQ(d.freeCount, INT32_MIN);
  RecordAdd(d, r, rec.data());
  EXPECT_EQ(r, 1);
  EXPECT_EQ(d.freeCount, INT32_MAX);
  DataClose(d);
}

// The fuzz target's entry function over damaged files of every kind: the run may end (always with 1007
// while searching) but never crashes, hangs, or writes to the file while searching.
TEST_F(DamagedTest, ReplayThroughTheFuzzEntry) {
  std::vector<std::vector<uint8_t>> inputs;
  const std::vector<uint8_t> base = BaseFile();
  inputs.push_back(ProbeInput(base, kL, false, 0, 1));  // sound
  uint32_t rng = 12345;
  auto next = [&rng] {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
  };
  // Random bytes after a valid header, with the header's links brought inside the file.
  for (int n = 0; n < 12; ++n) {
    std::vector<uint8_t> file(kP * (2 + n % 5));
    for (uint8_t& b : file) b = static_cast<uint8_t>(next());
    // Small counts make the pages look plausible more often.
    for (size_t p = kP; p < file.size(); p += kP) file[p] = static_cast<uint8_t>(next() % 40);
    inputs.push_back(ProbeInput(file, kL, n % 2 == 1, 2 | 4, static_cast<uint8_t>(n)));
  }
  // Mutations of a valid file: single bytes anywhere in the pages.
  for (int n = 0; n < 40; ++n) {
    std::vector<uint8_t> file = base;
    for (int k = 0; k < 1 + n % 3; ++k) file[kP + next() % (file.size() - kP)] = static_cast<uint8_t>(next());
    inputs.push_back(ProbeInput(file, kL, false, 0, static_cast<uint8_t>(n)));
  }
  // Other key lengths and a duplicates index reading the same bytes.
  inputs.push_back(ProbeInput(base, 20, false, 2, 3));
  inputs.push_back(ProbeInput(base, kL, true, 0, 4));
  inputs.push_back(ProbeInput({}, kL, false, 0, 0));  // an empty file
  // Found by the fuzzer: a free count of 2^31 - 1 in the header.
  inputs.push_back({0xe9, 0x7e, 0x00, 0x06, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x00});
  int ended = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    const ProbeResult r = ProbeIndexBytes(inputs[i].data(), inputs[i].size());
    EXPECT_TRUE(r.unchanged);
    EXPECT_TRUE(r.searchEnd == -1 || r.searchEnd == 1);
    EXPECT_TRUE(r.updateEnd == -1 || r.updateEnd == 1);
    if (r.searchEnd == 1 && i > 0 && inputs[i].size() > 3) {
      EXPECT_EQ(r.searchError, DbErr::kDamaged);
    }
    if (r.searchEnd == 1 || r.updateEnd == 1) ++ended;
  }
  EXPECT_GT(ended, 10);
  const std::vector<uint8_t>& sound = inputs[0];
  const ProbeResult r = ProbeIndexBytes(sound.data(), sound.size());
  EXPECT_EQ(r.searchEnd, -1);
  EXPECT_EQ(r.updateEnd, -1);
}

}  // namespace
}  // namespace keyed_test
