// The external sort: work-area shape from the memory figure, the memory and disk paths and their
// boundaries, merge passes within the work file's size, the order of equal items, failures through the
// host seam, and a randomized comparison with a model.
#include <fstream>
#include <random>

#include "frame/run.h"
#include "index/sort_harness.h"
#include "text/text_util.h"

namespace sorttest {
namespace {

// count items of the given size: byte 0 from a small alphabet (many equal keys), then random bytes, and
// from 5 bytes on the item's input position in the last four, so every item is told apart.
std::vector<uint8_t> MakeItems(size_t count, uint16_t size, std::mt19937& rng, int alphabet) {
  std::vector<uint8_t> items(count * size);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = &items[i * size];
    p[0] = static_cast<uint8_t>(rng() % static_cast<uint32_t>(alphabet));
    for (uint16_t b = 1; b < size; ++b) p[b] = static_cast<uint8_t>(rng());
    if (size >= 5) PutLe32(p + size - 4, static_cast<uint32_t>(i));
  }
  return items;
}

// Input position of an item made by MakeItems.
uint32_t TagOf(const uint8_t* item, uint16_t size) { return GetLe32(item + size - 4); }

// With 1,000 bytes of memory and 8-byte items: M = 48 items in P = 3 pages of N = 16; the link table
// stays in memory up to 48 pages (16 runs).
constexpr uint32_t kSmallMemory = 1000;
constexpr uint16_t kSmallSize = 8;
constexpr size_t kSmallM = 48;

class SortTest : public SortFixture {};

// --- Work area ---

struct ShapeCase {
  uint32_t memory;
  uint16_t size;
  uint32_t m, p, n;  // m == 0: the work area cannot be set up (code 3)
};

TEST_F(SortTest, WorkAreaShapeFollowsTheMemoryFigure) {
  const ShapeCase cases[] = {
      {kDefaultMemory, 19, 31032, 9, 3448},   // node key records
      {kDefaultMemory, 29, 24849, 11, 2259},  // user key records
      {kDefaultMemory, 100, 7205, 11, 655},   // P capped at 11
      {kDefaultMemory, 20000, 33, 11, 3},
      {kDefaultMemory, 65521, 11, 11, 1},  // the largest item
      {kDefaultMemory, 6, 32760, 3, 10920},
      // Small items: three pages of 65,521 bytes would number more than 32,760 items.
      {kDefaultMemory, 5, 32760, 3, 10920},
      {kDefaultMemory, 1, 32760, 3, 10920},
      {kSmallMemory, kSmallSize, 48, 3, 16},  // fewer than 3 pages: three smaller pages
      {600, 1, 27, 3, 9},
      {540, 19, 0, 0, 0},  // A = 9: pages of 0 items
      {100, 19, 0, 0, 0},  // A below 0
      {kDefaultMemory, 0, 0, 0, 0},
      {kDefaultMemory, 65522, 0, 0, 0},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE("memory " + std::to_string(c.memory) + ", size " + std::to_string(c.size));
    host().SetMemory(c.memory);
    std::vector<uint8_t> one(c.size, 7);
    const int result = RunSort(one, c.size, ByteLess);
    if (c.m == 0) {
      EXPECT_EQ(result, 3);
      EXPECT_EQ(SortResult, 3);
      EXPECT_EQ(g_run.outputCalls, 0);
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(LastSortFigures.itemsInMemory, c.m);
    EXPECT_EQ(LastSortFigures.pageCount, c.p);
    EXPECT_EQ(LastSortFigures.itemsPerPage, c.n);
    EXPECT_EQ(g_run.output, one);
  }
}

// --- Memory and disk paths ---

TEST_F(SortTest, NoItemsGivesAnEmptyOutputAndNoWorkFile) {
  host().SetMemory(kSmallMemory);
  EXPECT_EQ(RunSort({}, kSmallSize, ByteLess), 0);
  EXPECT_EQ(g_run.inputCalls, 1);
  EXPECT_EQ(g_run.outputCalls, 1);
  EXPECT_TRUE(g_run.finishedAtOnce);
  EXPECT_FALSE(SortOnDisk());
  EXPECT_EQ(host().Calls(Fault::Create), 0);
  EXPECT_TRUE(WorkFilesLeft().empty());
}

struct BoundaryCase {
  uint32_t memory;
  uint16_t size;
  size_t m;
};

TEST_F(SortTest, ExactlyMItemsStayInMemoryAndOneMoreGoesToDisk) {
  const BoundaryCase cases[] = {
      {kSmallMemory, kSmallSize, kSmallM}, {kDefaultMemory, 19, 31032}, {kDefaultMemory, 29, 24849}};
  std::mt19937 rng(11);
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    ResetHost();
    host().SetMemory(c.memory);
    g_keyBytes = 2;
    const std::vector<uint8_t> full = MakeItems(c.m, c.size, rng, 50);
    ASSERT_EQ(RunSort(full, c.size, ByteLess), 0);
    EXPECT_EQ(g_run.firstPutOnDisk, -1);
    EXPECT_FALSE(SortOnDisk());
    EXPECT_EQ(LastSortFigures.runs, 0u);
    EXPECT_EQ(host().Calls(Fault::Create), 0);
    EXPECT_EQ(g_run.output, ModelSort(full, c.size, ByteLess, static_cast<uint32_t>(c.m)));

    const std::vector<uint8_t> over = MakeItems(c.m + 1, c.size, rng, 50);
    ASSERT_EQ(RunSort(over, c.size, ByteLess), 0);
    EXPECT_EQ(g_run.firstPutOnDisk, static_cast<int64_t>(c.m + 1));
    EXPECT_TRUE(SortOnDisk());
    EXPECT_EQ(LastSortFigures.runs, 2u);
    EXPECT_EQ(g_run.output, ModelSort(over, c.size, ByteLess, static_cast<uint32_t>(c.m)));
    EXPECT_TRUE(WorkFilesLeft().empty());
  }
}

TEST_F(SortTest, TwoFullRunsAndAOneItemRun) {
  host().SetMemory(kSmallMemory);
  std::mt19937 rng(12);
  g_keyBytes = 1;
  const std::vector<uint8_t> items = MakeItems(2 * kSmallM + 1, kSmallSize, rng, 7);
  ASSERT_EQ(RunSort(items, kSmallSize, ByteLess), 0);
  EXPECT_EQ(LastSortFigures.runs, 3u);
  EXPECT_EQ(LastSortFigures.pagesWritten, 2u * 3u + 1u);
  EXPECT_EQ(LastSortFigures.mergePasses, 0u);
  EXPECT_EQ(g_run.outputItems, 2 * kSmallM + 1);
  EXPECT_EQ(g_run.output, ModelSort(items, kSmallSize, ByteLess, kSmallM));
  EXPECT_EQ(host().sizeAtClose, static_cast<int64_t>(items.size()));
  EXPECT_TRUE(WorkFilesLeft().empty());
}

struct MergeCase {
  size_t items;
  uint32_t passes;
  bool linkFile;
};

TEST_F(SortTest, MergePassesReuseThePagesSoTheWorkFileKeepsItsSize) {
  const MergeCase cases[] = {
      {4 * kSmallM, 1, false},       // 4 runs: one pass of 2 ways
      {10 * kSmallM + 5, 2, false},  // 11 runs, the last partial: 6, then 3
      {16 * kSmallM, 3, false},      // 48 pages: the largest link table in this memory
      {16 * kSmallM + 1, 3, true},   // 49 pages: the links go to the link file
      {40 * kSmallM + 17, 4, true},
  };
  std::mt19937 rng(13);
  for (const MergeCase& c : cases) {
    SCOPED_TRACE("items " + std::to_string(c.items));
    ResetHost();
    host().SetMemory(kSmallMemory);
    g_keyBytes = 1;
    const std::vector<uint8_t> items = MakeItems(c.items, kSmallSize, rng, 5);
    ASSERT_EQ(RunSort(items, kSmallSize, ByteLess), 0);
    EXPECT_EQ(LastSortFigures.mergePasses, c.passes);
    EXPECT_EQ(LastSortFigures.linkFile, c.linkFile);
    EXPECT_GT(static_cast<uint32_t>(host().workWrites), LastSortFigures.pagesWritten);  // the merge wrote
    EXPECT_EQ(host().maxExtent, static_cast<int64_t>(items.size()));
    EXPECT_EQ(host().sizeAtClose, static_cast<int64_t>(items.size()));
    EXPECT_EQ(g_run.output, ModelSort(items, kSmallSize, ByteLess, kSmallM));
    EXPECT_TRUE(WorkFilesLeft().empty());
  }
}

TEST_F(SortTest, EqualItemsComeOutInRunOrder) {
  // Every key equal: the output holds run 1's items, then run 2's, and so on, each run in the order its
  // quicksort left it; two keys: the same within each key.
  for (int alphabet : {1, 2}) {
    SCOPED_TRACE("alphabet " + std::to_string(alphabet));
    host().SetMemory(kSmallMemory);
    std::mt19937 rng(14);
    g_keyBytes = 1;
    const size_t count = 23 * kSmallM + 9;  // 24 runs: passes of 2 ways, and the link file
    const std::vector<uint8_t> items = MakeItems(count, kSmallSize, rng, alphabet);
    ASSERT_EQ(RunSort(items, kSmallSize, ByteLess), 0);
    ASSERT_EQ(g_run.outputItems, count);
    uint32_t lastRun[2] = {0, 0};
    for (size_t k = 0; k < count; ++k) {
      const uint8_t* item = &g_run.output[k * kSmallSize];
      const uint32_t run = TagOf(item, kSmallSize) / kSmallM;
      EXPECT_LE(lastRun[item[0]], run) << "item " << k;
      lastRun[item[0]] = run;
    }
    EXPECT_EQ(g_run.output, ModelSort(items, kSmallSize, ByteLess, kSmallM));
  }
}

TEST_F(SortTest, StaleWorkFilesAreReplacedThenDeleted) {
  host().SetMemory(kSmallMemory);
  {
    std::ofstream tm1(dir_ / "SortWork.Tm1", std::ios::binary);
    tm1 << std::string(100000, '\xff');
    std::ofstream tm2(dir_ / "sortwork.tm2", std::ios::binary);
    tm2 << std::string(5000, '\x7f');
  }
  std::mt19937 rng(15);
  g_keyBytes = 1;
  const std::vector<uint8_t> items = MakeItems(20 * kSmallM, kSmallSize, rng, 3);
  ASSERT_EQ(RunSort(items, kSmallSize, ByteLess), 0);
  EXPECT_TRUE(LastSortFigures.linkFile);
  EXPECT_EQ(host().sizeAtClose, static_cast<int64_t>(items.size()));
  EXPECT_EQ(g_run.output, ModelSort(items, kSmallSize, ByteLess, kSmallM));
  EXPECT_TRUE(WorkFilesLeft().empty());
}

// --- Randomized against the model ---

TEST_F(SortTest, RandomSortsMatchTheModel) {
  std::mt19937 rng(20260101);
  const uint32_t memories[] = {1000, 1500, 4000, 30000, 200000, kDefaultMemory};
  for (int round = 0; round < 60; ++round) {
    const uint16_t size = static_cast<uint16_t>(1 + rng() % 100);
    const uint32_t memory = memories[rng() % 6];
    host().SetMemory(memory);
    // Few items with little memory (every page costs calls to the host), more with plenty.
    const size_t maxCount = memory < 10000 ? 1500 : (memory < kDefaultMemory ? 8000 : 40000);
    const size_t count = round % 10 == 0 ? 0 : rng() % (maxCount + 1);
    g_keyBytes = 1 + rng() % 3;
    const int alphabet = 1 + static_cast<int>(rng() % 6);
    SCOPED_TRACE("round " + std::to_string(round) + ": size " + std::to_string(size) + ", memory " +
                 std::to_string(memory) + ", items " + std::to_string(count));
    const std::vector<uint8_t> items = MakeItems(count, size, rng, alphabet);
    ASSERT_EQ(RunSort(items, size, ByteLess), 0);
    ASSERT_EQ(g_run.outputItems, count);
    ASSERT_EQ(g_run.output, ModelSort(items, size, ByteLess, LastSortFigures.itemsInMemory));
    ASSERT_TRUE(WorkFilesLeft().empty());
  }
}

// The counted key order handed over as SortKeyLess, which the sort compares in line, gives every answer
// the reference comparison gives: the same output, equal keys included, in memory and through merges.
// Keys have the length of the index records, or some have another; one case has an odd item size. Keys
// with many equal first words but no two equal keys take another way to the same order than keys with
// ties.
TEST_F(SortTest, TheKeyOrderInLineGivesTheSameOutputAsTheCountedComparison) {
  std::mt19937 rng(31);
  enum class Keys { Ties, Distinct, OtherLengths };  // OtherLengths: ties, and one key in 16 of another length
  struct Case {
    uint16_t size;
    uint32_t memory;
    size_t count;
    Keys keys;
  };
  const Case cases[] = {{19, kDefaultMemory, 20000, Keys::Ties},
                        {29, kDefaultMemory, 20000, Keys::Ties},
                        {19, kDefaultMemory, 20000, Keys::Distinct},
                        {29, kDefaultMemory, 20000, Keys::Distinct},
                        {19, 30000, 9000, Keys::Distinct},
                        {29, 30000, 9000, Keys::Distinct},
                        {19, 30000, 9000, Keys::Ties},
                        {29, 30000, 9000, Keys::Ties},
                        {19, kDefaultMemory, 20000, Keys::OtherLengths},
                        {29, 30000, 9000, Keys::OtherLengths},
                        {12, 4000, 3000, Keys::OtherLengths},
                        {19, 4000, 3000, Keys::OtherLengths}};
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", memory " + std::to_string(c.memory) + ", keys " +
                 std::to_string(static_cast<int>(c.keys)));
    host().SetMemory(c.memory);
    std::vector<uint8_t> items = MakeItems(c.count, c.size, rng, 3);
    const int keyLength = c.size - 5;
    for (size_t i = 0; i < c.count; ++i) {
      uint8_t* p = &items[i * c.size];
      p[0] = c.keys == Keys::OtherLengths && rng() % 16 == 0 ? static_cast<uint8_t>(rng() % (keyLength + 1))
                                                             : static_cast<uint8_t>(keyLength);
      for (int b = 1; b <= keyLength; ++b)
        p[b] = static_cast<uint8_t>(p[b] % 3 == 0 ? 0xF0 | (b & 1) : b);  // many ties
      if (c.keys == Keys::Distinct) {  // the item's serial number in the last three key bytes
        p[keyLength - 2] = static_cast<uint8_t>(i >> 16);
        p[keyLength - 1] = static_cast<uint8_t>(i >> 8);
        p[keyLength] = static_cast<uint8_t>(i);
      }
    }
    ASSERT_EQ(RunSort(items, c.size, SortKeyLess), 0);
    EXPECT_EQ(g_run.output, ModelSort(items, c.size, CountedLess, LastSortFigures.itemsInMemory));
  }
}

// --- Failures ---

struct FailureCase {
  const char* name;
  Fault fault;
  int nth;
  const char* file;  // name filter of the fault
  size_t items;
  int code;
};

TEST_F(SortTest, FailuresGiveTheirCodeNoOutputAndNoWorkFile) {
  const FailureCase cases[] = {
      {"work file cannot be created", Fault::Create, 1, "SortWork.Tm1", 2 * kSmallM, 12},
      {"link file cannot be created", Fault::Create, 1, "SortWork.Tm2", 20 * kSmallM, 12},
      {"first run write fails", Fault::Write, 1, "SortWork.Tm1", 2 * kSmallM, 10},
      {"first run write short (disk full)", Fault::WriteShort, 1, "SortWork.Tm1", 2 * kSmallM, 10},
      {"second run write fails", Fault::Write, 4, "SortWork.Tm1", 3 * kSmallM, 10},
      {"merge write fails", Fault::Write, 13, "SortWork.Tm1", 4 * kSmallM, 10},
      {"link write fails", Fault::Write, 1, "SortWork.Tm2", 20 * kSmallM, 10},
      {"link update write short", Fault::WriteShort, 2, "SortWork.Tm2", 20 * kSmallM, 10},
      {"merge read fails", Fault::Read, 1, "SortWork.Tm1", 4 * kSmallM, 11},
      {"merge read short", Fault::ReadShort, 3, "SortWork.Tm1", 4 * kSmallM, 11},
      {"link read fails", Fault::Read, 5, "SortWork.Tm2", 20 * kSmallM, 11},
  };
  const char* texts[13] = {};
  texts[10] = "write error (disk full) during sort.\n";
  texts[11] = "Read error during sort.\n";
  texts[12] = "Impossible to create new file (bad file name, drive, etc).\n";
  std::mt19937 rng(16);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetHost();
    host().SetMemory(kSmallMemory);
    host().Arm(c.fault, c.nth, false, 5, c.file);
    g_keyBytes = 1;
    const std::vector<uint8_t> items = MakeItems(c.items, kSmallSize, rng, 4);
    Screen();
    EXPECT_EQ(RunSort(items, kSmallSize, ByteLess), c.code);
    EXPECT_TRUE(host().Fired());
    EXPECT_EQ(SortResult, c.code);
    EXPECT_EQ(g_run.outputCalls, 0);
    EXPECT_TRUE(WorkFilesLeft().empty());
    ReportSortError();
    EXPECT_EQ(Screen(), std::string(texts[c.code]) + "\n");
  }
}

TEST_F(SortTest, WorkAreaThatCannotBeSetUpGivesCode3AfterTheInputProcedureSawIt) {
  host().SetMemory(300);
  std::mt19937 rng(17);
  const std::vector<uint8_t> items = MakeItems(10, 19, rng, 4);
  EXPECT_EQ(RunSort(items, 19, ByteLess), 3);
  EXPECT_EQ(g_run.inputCalls, 1);  // it stops at its first failure test
  EXPECT_EQ(g_run.outputCalls, 0);
  EXPECT_EQ(host().Calls(Fault::Create), 0);
  ReportSortError();
  EXPECT_EQ(Screen(), "Insufficient memory for sorting.\n\n");
}

TEST_F(SortTest, ReadFailureWhileHandingOutEndsTheOutputEarly) {
  host().SetMemory(kSmallMemory);
  std::mt19937 rng(18);
  g_keyBytes = 1;
  const std::vector<uint8_t> items = MakeItems(3 * kSmallM, kSmallSize, rng, 4);  // 3 runs: no merge pass
  const std::vector<uint8_t> expected = ModelSort(items, kSmallSize, ByteLess, kSmallM);
  host().Arm(Fault::Read, 5, false, 5, "SortWork.Tm1");  // after the three first pages
  EXPECT_EQ(RunSort(items, kSmallSize, ByteLess), 11);
  EXPECT_EQ(g_run.outputCalls, 1);
  EXPECT_GT(g_run.outputItems, 0u);
  EXPECT_LT(g_run.outputItems, items.size() / kSmallSize);
  EXPECT_TRUE(std::equal(g_run.output.begin(), g_run.output.end(), expected.begin()));
  EXPECT_TRUE(WorkFilesLeft().empty());
}

TEST_F(SortTest, WorkFileBeyondItsLimitIsAFullDisk) {
  host().SetMemory(kSmallMemory);
  SortWorkFileLimit = 5 * 128 + 64;  // five pages and a half
  std::mt19937 rng(19);
  const std::vector<uint8_t> items = MakeItems(3 * kSmallM, kSmallSize, rng, 4);
  EXPECT_EQ(RunSort(items, kSmallSize, ByteLess), 10);
  EXPECT_EQ(LastSortFigures.pagesWritten, 5u);
  EXPECT_EQ(g_run.outputCalls, 0);
  EXPECT_TRUE(WorkFilesLeft().empty());
}

// Every single failure of a class, at every call the sort makes: the sort either succeeds with the
// model's output, or fails with the class's code after handing out only a correct beginning of it, and
// never leaves a work file.
TEST_F(SortTest, EveryNthFailureEndsCleanly) {
  struct LoopCase {
    Fault fault;
    int code;
  };
  const LoopCase classes[] = {
      {Fault::Create, 12}, {Fault::Write, 10}, {Fault::WriteShort, 10}, {Fault::Read, 11}, {Fault::ReadShort, 11}};
  std::mt19937 rng(21);
  g_keyBytes = 1;
  const std::vector<uint8_t> items = MakeItems(17 * kSmallM + 3, kSmallSize, rng, 6);  // link file, 3 passes
  const std::vector<uint8_t> expected = ModelSort(items, kSmallSize, ByteLess, kSmallM);
  for (const LoopCase& c : classes) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("fault class " + std::to_string(static_cast<int>(c.fault)) + ", call " + std::to_string(nth));
      ResetHost();
      host().SetMemory(kSmallMemory);
      host().Arm(c.fault, nth);
      const int result = RunSort(items, kSmallSize, ByteLess);
      ASSERT_TRUE(WorkFilesLeft().empty());
      if (!host().Fired()) {
        ASSERT_EQ(result, 0);
        ASSERT_EQ(g_run.output, expected);
        break;
      }
      ASSERT_EQ(result, c.code);
      ASSERT_LT(g_run.output.size(), expected.size());
      ASSERT_TRUE(std::equal(g_run.output.begin(), g_run.output.end(), expected.begin()));
    }
  }
}

// A work file that cannot be positioned, closed or deleted ends the run with the DOS error number; the
// work files are closed and deleted all the same (as far as they can be).
TEST_F(SortTest, PositionCloseAndDeleteFailuresEndTheRun) {
  struct EndCase {
    const char* name;
    Fault fault;
    int nth;
    const char* file;
    size_t items;
    const char* left;  // the work file that must remain, or ""
  };
  const EndCase cases[] = {
      {"seek in the work file during the merge", Fault::Seek, 1, "SortWork.Tm1", 20 * kSmallM, ""},
      // Three runs, no merge pass: the first three seeks load the streams, the fifth serves the output.
      {"seek in the work file while handing out", Fault::Seek, 5, "SortWork.Tm1", 3 * kSmallM, ""},
      {"seek in the link file", Fault::Seek, 3, "SortWork.Tm2", 20 * kSmallM, ""},
      {"close of the work file", Fault::Close, 1, "SortWork.Tm1", 20 * kSmallM, ""},
      {"close of the link file", Fault::Close, 1, "SortWork.Tm2", 20 * kSmallM, ""},
      {"delete of the work file", Fault::Delete, 1, "SortWork.Tm1", 20 * kSmallM, "SortWork.Tm1"},
      {"delete of the link file", Fault::Delete, 1, "SortWork.Tm2", 20 * kSmallM, "SortWork.Tm2"},
  };
  std::mt19937 rng(22);
  g_keyBytes = 1;
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> items = MakeItems(c.items, kSmallSize, rng, 6);
    ResetHost();
    host().SetMemory(kSmallMemory);
    host().Arm(c.fault, c.nth, false, 6, c.file);
    const int exitCode = RunCatchingEnd([&] { RunSort(items, kSmallSize, ByteLess); });
    EXPECT_TRUE(host().Fired());
    EXPECT_EQ(exitCode, 6);  // "Invalid file handle", the number the host gave
    const std::vector<std::string> left = WorkFilesLeft();
    if (*c.left) {
      EXPECT_EQ(left, std::vector<std::string>{c.left});
      std::filesystem::remove(dir_ / c.left);
    } else {
      EXPECT_TRUE(left.empty());
    }
    // The next sort starts afresh.
    host().Disarm();
    EXPECT_EQ(RunSort(items, kSmallSize, ByteLess), 0);
    EXPECT_EQ(g_run.output, ModelSort(items, kSmallSize, ByteLess, kSmallM));
  }
}

TEST_F(SortTest, ReportSortErrorTexts) {
  const struct {
    int code;
    const char* screen;
  } cases[] = {
      {0, ""},
      {3, "Insufficient memory for sorting.\n\n"},
      {10, "write error (disk full) during sort.\n\n"},
      {11, "Read error during sort.\n\n"},
      {12, "Impossible to create new file (bad file name, drive, etc).\n\n"},
      {7, "Error during sort: 7\n\n"},
  };
  for (const auto& c : cases) {
    SortResult = static_cast<SortCode>(c.code);
    ReportSortError();
    EXPECT_EQ(Screen(), c.screen) << c.code;
  }
  SortResult = kSortOk;
}

TEST_F(SortTest, ProceduresOutsideTheirPhaseDoNothing) {
  host().SetMemory(kSmallMemory);
  std::mt19937 rng(23);
  const std::vector<uint8_t> items = MakeItems(5, kSmallSize, rng, 4);
  ASSERT_EQ(RunSort(items, kSmallSize, ByteLess), 0);
  // After the sort: nothing to put or get, and nothing is touched.
  SortPut(items.data());
  EXPECT_TRUE(SortFinished());
  uint8_t item[kSmallSize] = {};
  SortGet(item);
  EXPECT_EQ(std::count(item, item + kSmallSize, 0), static_cast<long>(kSmallSize));
}

}  // namespace
}  // namespace sorttest
