// The external sort engine of NODECOMP. Items of one fixed size go into a work area of P page buffers
// of N items each. While everything fits, the items are ordered in memory through an index of 16-bit
// item numbers and handed out through it. Otherwise every full work area is ordered, put into that order
// physically and written as a run of P pages to "SortWork.Tm1"; at the end of input the runs are merged
// in passes of P - 1 ways, reusing the page slots each merge has read, until at most P runs remain, and
// the output draws from one last P-way merge.
//
// Work file "SortWork.Tm1" (current directory):
//   offset (k - 1) x N x S   page k (k = 1, 2, ...): N items of S bytes; only the last page of the file
//                            may hold fewer.
// Link file "SortWork.Tm2" (current directory; only when the link table does not stay in memory):
//   offset (k - 1) x 4       4 bytes: the page that follows page k in its run, signed 32-bit,
//                            low byte first; 0 for the last page of a run.
//
// Invariants:
//  1. M = P x N <= 32,760, so an item number fits in a 16-bit index entry; a page is at most 65,521 bytes.
//  2. Every run but the last holds exactly P full pages; the last page of the work file is the only
//     partial one, before and after every merge pass.
//  3. During a merge group the free list holds at most W (<= 10) pages; the last page of the file is
//     never on it but waits in the spare entry 0. The output of a group takes its pages only from the
//     pages its inputs have already read, so the work file never grows.
//  4. Equal items keep the order of their runs: a tie goes to the lower-numbered stream, and the streams
//     of a group are consecutive runs in ascending order.
//
// Counts that grow with the input (items received and handed out, runs, pages, run length) are 32-bit;
// the work files are limited to SortWorkFileLimit bytes (the file layer's signed 32-bit positions), so
// none of them can wrap.
#include "index/sort.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/file.h"
#include "dos/host.h"
#include "dos/memory.h"
#include "frame/error_text.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "index/sort_figures.h"
#include "text/text_util.h"

SortCode SortResult = kSortOk;
SortFigures LastSortFigures;
int64_t SortWorkFileLimit = INT32_MAX;

namespace {

constexpr int32_t kMaxPageBytes = 65521;
constexpr uint32_t kMaxItemsInMemory = 32760;
constexpr uint32_t kMinPages = 3;
constexpr uint32_t kMaxPages = 11;
constexpr int kFreeListSize = 12;  // entry 0 is the spare, entries 1..11 the list
constexpr int kStreamCount = 12;   // P + 1 at most
constexpr int kSortStackSize = 20;
constexpr uint32_t kMaxTablePages = 32767;  // more pages keep their links in the link file
constexpr uint32_t kLinkRecordBytes = 4;
constexpr uint32_t kLinkWriteBlock = 1024;  // link records written at once when the link file is built

const char kWorkFileName[] = "SortWork.Tm1";
const char kLinkFileName[] = "SortWork.Tm2";

enum class Phase { Idle, Input, Output };

// One input stream of a merge (and, at index W, the output of a merge pass).
struct Stream {
  uint8_t* buffer = nullptr;
  uint32_t position = 0;     // byte offset of the current item in the buffer
  uint32_t nextPage = 0;     // 0: the run has no further page
  uint32_t currentPage = 0;  // 0: none
  uint32_t itemsLeft = 0;    // items left in the buffer (for the output: items in it)
  bool exhausted = true;
};

// --- Module state of one sort ---
Phase g_phase = Phase::Idle;
uint16_t g_itemSize = 0;  // S
SortLessFunc g_less = nullptr;

uint32_t g_itemsInMemory = 0;  // M
uint32_t g_itemsPerPage = 0;   // N
uint32_t g_pageBytes = 0;      // N x S
uint32_t g_pageCount = 0;      // P

uint32_t g_held = 0;       // items held in memory
uint32_t g_received = 0;   // items received in total
uint32_t g_handedOut = 0;  // items handed out
uint32_t g_runs = 0;       // runs on disk
uint32_t g_pagesWritten = 0;
uint32_t g_runLength = 0;  // L, in pages
uint32_t g_ways = 0;       // W
uint32_t g_active = 0;     // active input streams

bool g_onDisk = false;    // a run has been written
bool g_linkFile = false;  // the links live in the link file
int g_workHandle = kNoHandle;
int g_linkHandle = kNoHandle;

// The work area: the P page buffers one after another (page b at b x N x S), so item number k lives at
// (k - 1) x S from their start; then the spare item buffer, then the index. All of it lies in one work
// block, obtained by the first sort and kept for the next ones of the run (replaced when a sort needs
// more) until ReleaseSortMemory. Nothing in it is cleared: every byte a sort reads it has written first.
WorkBlock g_block;

uint8_t* g_pageBase = nullptr;  // page buffer 0
uint8_t* g_spare = nullptr;     // one item
uint16_t* g_index = nullptr;    // 1-based: g_index[k] for k = 1..M
// Beside the index, for sorts in the counted key order of the index records: entry k holds the key of
// the item that index entry k names, as the big-endian words KeyOrder compares, and moves with it. The
// quicksort then compares words that lie in a row instead of items scattered over the pages.
uint64_t* g_keys = nullptr;  // 1-based like the index, KeyWords(K) words an entry; null for other sorts
// Two arrays each of first key words and of item numbers, M entries, for the radix sort of a run.
std::array<uint64_t*, 2> g_firstWords{};
std::array<uint16_t*, 2> g_numbers{};
int g_keyLength = 0;                // K of the key order in line (14 or 24), 0 for other sorts
bool g_oddKey = false;              // a held item's length byte is not K: the key words are not used
std::vector<uint16_t> g_linkTable;  // 1-based: g_linkTable[k] for k = 1..pages

std::array<Stream, kStreamCount> g_streams;
std::array<uint32_t, kFreeListSize> g_free{};
int g_freeCount = 0;

inline uint8_t* ItemAt(uint32_t number) { return g_pageBase + static_cast<size_t>(number - 1) * g_itemSize; }
inline uint8_t* PageBuffer(uint32_t b) { return g_pageBase + static_cast<size_t>(b) * g_pageBytes; }

// --- Comparisons ---

// The caller's less-than function, called through its pointer.
struct CallLess {
  SortLessFunc less;
  bool operator()(const uint8_t* a, const uint8_t* b) const { return less(a, b); }
};

// SortKeyLess in line for items whose keys have length K (the item less its length byte and a 4-byte
// reference: 14 in a 19-byte record, 24 in a 29-byte one): two such keys compare as big-endian words, the
// last one overlapping the one before when K is no multiple of 8. A key of any other length is left to
// SortKeyLess itself, so every answer is the one SortKeyLess gives.
template <int K>
struct KeyOrder {
  static_assert(K >= 8, "keys of at least one word");
  bool operator()(const uint8_t* a, const uint8_t* b) const {
    if (a[0] != K || b[0] != K) return SortKeyLess(a, b);
    for (int at = 1; at + 8 <= K + 1; at += 8) {
      const uint64_t x = GetBe64(a + at), y = GetBe64(b + at);
      if (x != y) return x < y;
    }
    if (K % 8 == 0) return false;
    return GetBe64(a + K - 7) < GetBe64(b + K - 7);
  }
};

// The words KeyOrder<K> compares: key bytes 1..8, 9..16, ..., and the last 8 bytes of the key when K is
// no multiple of 8.
constexpr int KeyWords(int k) { return k / 8 + (k % 8 != 0 ? 1 : 0); }

template <int K>
inline void PutKeyWords(uint64_t* words, const uint8_t* item) {
  int w = 0;
  for (int at = 1; at + 8 <= K + 1; at += 8) words[w++] = GetBe64(item + at);
  if (K % 8 != 0) words[w] = GetBe64(item + K - 7);
}

// KeyOrder<K> on the words of two keys.
template <int K>
inline bool WordsLess(const uint64_t* a, const uint64_t* b) {
  for (int w = 0; w < KeyWords(K) - 1; ++w)
    if (a[w] != b[w]) return a[w] < b[w];
  return a[KeyWords(K) - 1] < b[KeyWords(K) - 1];
}

// Calls f with the comparison of this sort: in line for the counted key order of the index records (the
// key length SortItems chose), else the caller's function.
template <typename F>
auto WithLess(F f) {
  switch (g_keyLength) {
    case 14:
      return f(KeyOrder<14>{});
    case 24:
      return f(KeyOrder<24>{});
    default:
      return f(CallLess{g_less});
  }
}

inline void Fail(SortCode code) {
  if (SortResult == 0) SortResult = code;
}

// A work file that cannot be created or written: the sort fails as above, and the first such failure
// names the file and the reason on standard error and in the log (the screen shows the sort's number).
void FailOnFile(SortCode code, const char* name, const char* verb, int32_t written) {
  if (SortResult == 0) {
    const uint8_t number = written == -1 ? static_cast<uint8_t>(LastDosError) : 101;  // 101: a full disk
    RunFileFailure(verb, CurrentHost().HostPath(name), ErrorText(number).str());
  }
  Fail(code);
}

// The DOS code of the failure that just happened, as the error number the run ends with (an error
// number is one byte; anything else is the host's general failure).
uint16_t FailureNumber() { return (LastDosError >= 1 && LastDosError <= 255) ? LastDosError : DosErr::kGeneralFailure; }

// Closes and deletes the work files and releases the work area. Every step is tried even after an
// earlier one failed. Returns 0, or the error number of the first close or delete that failed.
uint16_t ReleaseWorkArea() {
  uint16_t failure = 0;
  g_pageBase = g_spare = nullptr;
  g_index = nullptr;
  g_keys = nullptr;
  std::vector<uint16_t>().swap(g_linkTable);
  for (Stream& s : g_streams) s = Stream{};
  if (g_workHandle != kNoHandle) {
    if (FileClose(g_workHandle) < 0 && failure == 0) failure = FailureNumber();
    g_workHandle = kNoHandle;
    if (FileDelete(kWorkFileName) < 0 && failure == 0) failure = FailureNumber();
  }
  if (g_linkHandle != kNoHandle) {
    if (FileClose(g_linkHandle) < 0 && failure == 0) failure = FailureNumber();
    g_linkHandle = kNoHandle;
    if (FileDelete(kLinkFileName) < 0 && failure == 0) failure = FailureNumber();
  }
  g_phase = Phase::Idle;
  return failure;
}

// A work file cannot be positioned: the run ends with the run-time error report. The work files are
// deleted first so that none is left behind.
[[noreturn]] void PositionFailed() {
  const uint16_t number = FailureNumber();
  ReleaseWorkArea();
  EndWithError(static_cast<uint8_t>(number));
}

void SeekTo(int handle, int64_t offset) {
  // Offsets stay within SortWorkFileLimit (checked when the files grow), hence within 32 bits.
  if (offset < 0 || offset > INT32_MAX || FileSeek(handle, static_cast<int32_t>(offset), 0) < 0) PositionFailed();
}

int64_t PageOffset(uint32_t page) { return static_cast<int64_t>(page - 1) * g_pageBytes; }

// --- Set-up ---

// Sizes and obtains the work area from the memory figure. Sets the result 3 when it cannot be had.
void SetUpWorkArea() {
  const int32_t s = g_itemSize;
  if (s < 1 || s > kMaxPageBytes) {
    Fail(kSortNoMemory);
    return;
  }
  const int64_t available = static_cast<int64_t>(CurrentHost().MemoryAvailable()) - 512 - s;
  if (available < 0) {
    Fail(kSortNoMemory);
    return;
  }
  int64_t m = available / (s + 2);
  if (m > kMaxItemsInMemory) m = kMaxItemsInMemory;
  int64_t n = kMaxPageBytes / s;
  int64_t pageBytes = n * s;
  int64_t p = m / n;
  if (p < kMinPages) {
    p = kMinPages;
    pageBytes = ((available - 2 * m) / 3) / s * s;
    if (pageBytes > kMaxPageBytes) pageBytes = kMaxPageBytes;
    n = pageBytes / s;
    // With M capped at 32,760, three pages of up to 65,521 bytes of small items would hold more items
    // than a 16-bit index entry can number: the pages are kept to a third of the cap.
    if (n > static_cast<int64_t>(kMaxItemsInMemory / kMinPages)) n = kMaxItemsInMemory / kMinPages;
    if (n < 0) n = 0;
    pageBytes = n * s;
  } else if (p > kMaxPages) {
    p = kMaxPages;
  }
  m = p * n;
  if (m <= 0) {
    Fail(kSortNoMemory);
    return;
  }
  g_pageCount = static_cast<uint32_t>(p);
  g_itemsPerPage = static_cast<uint32_t>(n);
  g_pageBytes = static_cast<uint32_t>(pageBytes);
  g_itemsInMemory = static_cast<uint32_t>(m);
  const size_t areaBytes = static_cast<size_t>(p) * g_pageBytes + static_cast<size_t>(s);
  const size_t indexAt = (areaBytes + 63) / 64 * 64;
  const size_t keysAt = (indexAt + (static_cast<size_t>(m) + 1) * sizeof(uint16_t) + 63) / 64 * 64;
  const size_t keyBytes =
      g_keyLength != 0 ? (static_cast<size_t>(m) + 1) * KeyWords(g_keyLength) * sizeof(uint64_t) : 0;
  const size_t wordsAt = (keysAt + keyBytes + 63) / 64 * 64;
  const size_t wordBytes = g_keyLength != 0 ? 2 * static_cast<size_t>(m) * sizeof(uint64_t) : 0;
  const size_t numbersAt = (wordsAt + wordBytes + 63) / 64 * 64;
  const size_t numberBytes = g_keyLength != 0 ? 2 * static_cast<size_t>(m) * sizeof(uint16_t) : 0;
  const size_t blockBytes = numbersAt + numberBytes;
  if (blockBytes > g_block.size() && !g_block.Obtain(blockBytes)) {
    Fail(kSortNoMemory);
    return;
  }
  g_pageBase = g_block.data();
  g_spare = g_pageBase + static_cast<size_t>(p) * g_pageBytes;
  g_index = reinterpret_cast<uint16_t*>(g_block.data() + indexAt);
  g_keys = g_keyLength != 0 ? reinterpret_cast<uint64_t*>(g_block.data() + keysAt) : nullptr;
  if (g_keyLength != 0) {
    uint64_t* words = reinterpret_cast<uint64_t*>(g_block.data() + wordsAt);
    uint16_t* numbers = reinterpret_cast<uint16_t*>(g_block.data() + numbersAt);
    g_firstWords = {words, words + m};
    g_numbers = {numbers, numbers + m};
  }
}

// --- Ordering in memory ---

// Quicksort of index positions 1..held; the items do not move. The smaller part is always continued
// first, so the explicit stack stays below 16 ranges. `order` supplies the comparisons and the swap:
// Pivot(position) takes the pivot as a value that stays valid while entries are swapped,
// Below(position, pivot) and Above(position, pivot) say whether an entry sorts strictly before or after it, Swap(i, j) exchanges two
// index entries (with whatever travels with them).
template <typename Order>
void QuicksortIndex(Order& order) {
  struct Range {
    uint16_t left, right;
  };
  std::array<Range, kSortStackSize> stack;
  int depth = 0;
  stack[depth++] = Range{1, static_cast<uint16_t>(g_held)};
  while (depth > 0) {
    const Range range = stack[--depth];
    uint16_t l = range.left;
    uint16_t r = range.right;
    while (l < r) {
      const auto pivot = order.Pivot(static_cast<uint16_t>((l + r) / 2));
      uint16_t i = l;
      uint16_t j = r;
      do {
        // The bounds never stop a scan under a consistent comparison (the pivot, or an item swapped
        // past, ends it first); they keep an inconsistent one inside the range.
        while (i < r && order.Below(i, pivot)) ++i;
        while (j > l && order.Above(j, pivot)) --j;
        if (i <= j) {
          if (i != j) order.Swap(i, j);
          ++i;
          --j;
        }
      } while (i <= j);
      // Differences as unsigned 16-bit values: j may lie below l and i beyond r.
      if (static_cast<uint16_t>(j - l) < static_cast<uint16_t>(r - i)) {
        if (i < r && depth < kSortStackSize) stack[depth++] = Range{i, r};
        r = j;
      } else {
        if (l < j && depth < kSortStackSize) stack[depth++] = Range{l, j};
        l = i;
      }
    }
  }
}

// The quicksort on the items themselves, through the caller's less-than.
template <typename Less>
void SortIndexBy(Less less) {
  struct ItemOrder {
    Less less;
    uint16_t* index;
    const uint8_t* base;
    size_t size;
    const uint8_t* Item(uint16_t position) const {
      return base + static_cast<size_t>(index[position] - 1) * size;
    }
    const uint8_t* Pivot(uint16_t position) const { return Item(position); }
    bool Below(uint16_t position, const uint8_t* pivot) const { return less(Item(position), pivot); }
    bool Above(uint16_t position, const uint8_t* pivot) const { return less(pivot, Item(position)); }
    void Swap(uint16_t i, uint16_t j) { std::swap(index[i], index[j]); }
  } order{less, g_index, g_pageBase, g_itemSize};
  QuicksortIndex(order);
}

// SortIndexBy(KeyOrder<K>) on the key words: the same partitions, the same answer to every comparison,
// the same swaps (each index entry takes its key words along).
template <int K>
void SortIndexByWords() {
  constexpr int kWords = KeyWords(K);
  struct Words {
    uint64_t word[kWords];
  };
  struct WordOrder {
    uint16_t* index;
    uint64_t* keys;
    uint64_t* Key(uint16_t position) const { return keys + static_cast<size_t>(position) * kWords; }
    Words Pivot(uint16_t position) const {
      Words pivot;
      std::memcpy(pivot.word, Key(position), sizeof pivot.word);
      return pivot;
    }
    bool Below(uint16_t position, const Words& pivot) const { return WordsLess<K>(Key(position), pivot.word); }
    bool Above(uint16_t position, const Words& pivot) const { return WordsLess<K>(pivot.word, Key(position)); }
    void Swap(uint16_t i, uint16_t j) {
      std::swap(index[i], index[j]);
      uint64_t* a = Key(i);
      uint64_t* b = Key(j);
      for (int w = 0; w < kWords; ++w) std::swap(a[w], b[w]);
    }
  } order{g_index, g_keys};
  QuicksortIndex(order);
}

// Orders the index of a run whose keys all differ. Their ascending order is then the only one, and the
// quicksort's result too, so it is had faster: a radix sort of the first key words, byte by byte from the
// last, then a sort on the rest of the key of each group of items that share a first word. Returns false,
// with the index and the key words untouched, when two keys are equal: only the quicksort itself gives
// its order of equal keys.
template <int K>
bool SortDistinctKeys() {
  constexpr int kWords = KeyWords(K);
  const uint32_t n = g_held;
  const uint64_t* const keys = g_keys;
  uint64_t* words = g_firstWords[0];
  uint16_t* numbers = g_numbers[0];
  uint64_t* otherWords = g_firstWords[1];
  uint16_t* otherNumbers = g_numbers[1];
  std::array<std::array<uint32_t, 256>, 8> counts{};
  for (uint32_t k = 1; k <= n; ++k) {
    const uint64_t w = keys[static_cast<size_t>(k) * kWords];
    words[k - 1] = w;
    numbers[k - 1] = static_cast<uint16_t>(k);
    for (int d = 0; d < 8; ++d) ++counts[static_cast<size_t>(d)][(w >> (8 * d)) & 0xFF];
  }
  for (int d = 0; d < 8; ++d) {
    const int shift = 8 * d;
    const std::array<uint32_t, 256>& count = counts[static_cast<size_t>(d)];
    if (count[(words[0] >> shift) & 0xFF] == n) continue;  // every item has the same byte here
    std::array<uint32_t, 256> next;
    uint32_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      next[static_cast<size_t>(v)] = sum;
      sum += count[static_cast<size_t>(v)];
    }
    for (uint32_t p = 0; p < n; ++p) {
      const uint32_t to = next[(words[p] >> shift) & 0xFF]++;
      otherWords[to] = words[p];
      otherNumbers[to] = numbers[p];
    }
    std::swap(words, otherWords);
    std::swap(numbers, otherNumbers);
  }
  // The rest of the key: the words after the first.
  const auto restLess = [keys](uint16_t a, uint16_t b) {
    const uint64_t* x = keys + static_cast<size_t>(a) * kWords;
    const uint64_t* y = keys + static_cast<size_t>(b) * kWords;
    for (int w = 1; w < kWords - 1; ++w)
      if (x[w] != y[w]) return x[w] < y[w];
    return x[kWords - 1] < y[kWords - 1];
  };
  for (uint32_t first = 0; first < n;) {
    uint32_t end = first + 1;
    while (end < n && words[end] == words[first]) ++end;
    if (end - first > 1) {
      std::sort(numbers + first, numbers + end, restLess);
      for (uint32_t p = first + 1; p < end; ++p)
        if (!restLess(numbers[p - 1], numbers[p])) return false;  // two equal keys
    }
    first = end;
  }
  for (uint32_t p = 0; p < n; ++p) g_index[p + 1] = numbers[p];
  return true;
}

void SortIndex() {
  if (g_held == 0) return;
  if (g_keyLength == 14 && !g_oddKey) {
    if (!SortDistinctKeys<14>()) SortIndexByWords<14>();
    return;
  }
  if (g_keyLength == 24 && !g_oddKey) {
    if (!SortDistinctKeys<24>()) SortIndexByWords<24>();
    return;
  }
  WithLess([](auto less) { SortIndexBy(less); });
}

// Puts the held items into index order in place, following the cycles of the index with the spare
// buffer. Clears the index.
void ReorderItems() {
  uint16_t* index = g_index;
  const size_t s = g_itemSize;
  for (uint32_t i = 1; i <= g_held; ++i) {
    if (index[i] == 0) continue;
    std::memcpy(g_spare, ItemAt(i), s);
    uint32_t current = i;
    for (;;) {
      const uint32_t named = index[current];
      if (named == i || named == 0) break;
      std::memcpy(ItemAt(current), ItemAt(named), s);
      index[current] = 0;
      current = named;
    }
    std::memcpy(ItemAt(current), g_spare, s);
    index[current] = 0;
  }
}

// Writes the held items (already ordered through the index) as the next run.
void WriteRun() {
  if (!g_onDisk) {
    const int handle = FileCreate(kWorkFileName, 0);
    if (handle == kNoHandle) {
      FailOnFile(kSortCreateError, kWorkFileName, "create", -1);
      return;
    }
    g_workHandle = handle;
    g_onDisk = true;
  }
  ReorderItems();
  ++g_runs;
  LastSortFigures.runs = g_runs;
  uint32_t remaining = g_held;
  for (uint32_t b = 0; remaining > 0 && SortResult == 0; ++b) {
    const uint32_t count = std::min(remaining, g_itemsPerPage);
    const int64_t bytes = static_cast<int64_t>(count) * g_itemSize;
    if (static_cast<int64_t>(g_pagesWritten) * g_pageBytes + bytes > SortWorkFileLimit) {
      Fail(kSortWriteError);
      break;
    }
    ++g_pagesWritten;
    const int32_t written = FileWrite(g_workHandle, PageBuffer(b), static_cast<uint32_t>(bytes));
    if (written != bytes) {
      FailOnFile(kSortWriteError, kWorkFileName, "write", written);
      break;
    }
    remaining -= count;
  }
  g_held = 0;
}

// --- Page links ---

uint32_t LinkOf(uint32_t page) {
  if (!g_linkFile) return g_linkTable[page];
  uint8_t record[kLinkRecordBytes];
  SeekTo(g_linkHandle, static_cast<int64_t>(page - 1) * kLinkRecordBytes);
  if (FileRead(g_linkHandle, record, kLinkRecordBytes) != static_cast<int32_t>(kLinkRecordBytes)) {
    Fail(kSortReadError);
    return 0;
  }
  const int32_t link = static_cast<int32_t>(GetLe32(record));
  if (link < 0 || static_cast<uint32_t>(link) > g_pagesWritten) {
    Fail(kSortReadError);  // not a page of this work file: the link file is damaged
    return 0;
  }
  return static_cast<uint32_t>(link);
}

void SetLink(uint32_t page, uint32_t link) {
  if (!g_linkFile) {
    g_linkTable[page] = static_cast<uint16_t>(link);
    return;
  }
  uint8_t record[kLinkRecordBytes];
  PutLe32(record, link);
  SeekTo(g_linkHandle, static_cast<int64_t>(page - 1) * kLinkRecordBytes);
  const int32_t written = FileWrite(g_linkHandle, record, kLinkRecordBytes);
  if (written != static_cast<int32_t>(kLinkRecordBytes)) FailOnFile(kSortWriteError, kLinkFileName, "write", written);
}

// The link every page has after the initial runs: the next page, or 0 at the end of a run.
uint32_t InitialLink(uint32_t page) { return (page % g_pageCount == 0 || page == g_pagesWritten) ? 0 : page + 1; }

void MakeLinks() {
  // The page buffers and the spare buffer are still held; the index has been released.
  const int64_t held = static_cast<int64_t>(g_pageCount) * g_pageBytes + g_itemSize;
  const int64_t left = static_cast<int64_t>(CurrentHost().MemoryAvailable()) - held;
  const int64_t tableBytes = 512 + 2 * static_cast<int64_t>(g_pagesWritten);
  if (g_pagesWritten <= kMaxTablePages && tableBytes <= left) {
    try {
      g_linkTable.assign(static_cast<size_t>(g_pagesWritten) + 1, 0);
      for (uint32_t k = 1; k <= g_pagesWritten; ++k) g_linkTable[k] = static_cast<uint16_t>(InitialLink(k));
      return;
    } catch (const std::bad_alloc&) {
      std::vector<uint16_t>().swap(g_linkTable);  // the host could not give it after all: use the file
    }
  }
  const int handle = FileCreate(kLinkFileName, 0);
  if (handle == kNoHandle) {
    FailOnFile(kSortCreateError, kLinkFileName, "create", -1);
    return;
  }
  g_linkHandle = handle;
  g_linkFile = true;
  if (static_cast<int64_t>(g_pagesWritten) * kLinkRecordBytes > SortWorkFileLimit) {
    Fail(kSortWriteError);
    return;
  }
  std::vector<uint8_t> block(static_cast<size_t>(kLinkWriteBlock) * kLinkRecordBytes);
  for (uint32_t first = 1; first <= g_pagesWritten && SortResult == 0; first += kLinkWriteBlock) {
    const uint32_t count = std::min(kLinkWriteBlock, g_pagesWritten - first + 1);
    for (uint32_t i = 0; i < count; ++i)
      PutLe32(&block[static_cast<size_t>(i) * kLinkRecordBytes], InitialLink(first + i));
    const int32_t bytes = static_cast<int32_t>(count * kLinkRecordBytes);
    const int32_t written = FileWrite(g_linkHandle, block.data(), static_cast<uint32_t>(bytes));
    if (written != bytes) FailOnFile(kSortWriteError, kLinkFileName, "write", written);
  }
}

// --- Merging ---

void AddFreePage(uint32_t page) {
  // At most W pages (P during the output phase's first loads) are ever free at once: the bound
  // protects the table, it never drops a page.
  if (g_freeCount < kFreeListSize - 1) g_free[static_cast<size_t>(++g_freeCount)] = page;
}

uint32_t TakeFreePage() {
  if (g_freeCount == 0) return g_free[0];  // only the last page of the file is left: the spare
  const uint32_t page = g_free[1];
  if (g_freeCount > 1) {
    g_free[1] = g_free[static_cast<size_t>(g_freeCount)];
    --g_freeCount;
  } else {
    g_freeCount = 0;
    g_free[1] = g_free[0];
  }
  return page;
}

// Items page k of the work file holds: N, or what is left for the last page.
uint32_t ItemsOnPage(uint32_t page) {
  if (page < g_pagesWritten) return g_itemsPerPage;
  return g_received - (g_pagesWritten - 1) * g_itemsPerPage;
}

void LoadNextPage(Stream& s) {
  s.position = 0;
  s.currentPage = s.nextPage;
  if (s.currentPage == 0) {
    s.exhausted = true;
    s.itemsLeft = 0;
    if (g_active > 0) --g_active;
    return;
  }
  const uint32_t count = ItemsOnPage(s.currentPage);
  const int32_t bytes = static_cast<int32_t>(count * g_itemSize);
  SeekTo(g_workHandle, PageOffset(s.currentPage));
  // A page that comes back shorter than it was written is a read failure, not fewer items.
  if (FileRead(g_workHandle, s.buffer, static_cast<uint32_t>(bytes)) != bytes) {
    Fail(kSortReadError);
    s.itemsLeft = 0;
    s.nextPage = 0;
    return;
  }
  s.itemsLeft = count;
  if (s.currentPage != g_pagesWritten) AddFreePage(s.currentPage);
  s.nextPage = LinkOf(s.currentPage);
}

void Advance(Stream& s) {
  s.position += g_itemSize;
  if (--s.itemsLeft == 0) LoadNextPage(s);
}

// The stream with the smallest current item among the first `ways`; a tie goes to the lower stream.
// -1 when every one is exhausted.
template <typename Less>
int SelectSmallestBy(uint32_t ways, Less less) {
  int best = -1;
  const uint8_t* bestItem = nullptr;
  for (uint32_t i = 0; i < ways; ++i) {
    const Stream& s = g_streams[i];
    if (s.exhausted || s.itemsLeft == 0) continue;
    const uint8_t* item = s.buffer + s.position;
    if (best < 0 || less(item, bestItem)) {
      best = static_cast<int>(i);
      bestItem = item;
    }
  }
  return best;
}

int SelectSmallest(uint32_t ways) {
  return WithLess([ways](auto less) { return SelectSmallestBy(ways, less); });
}

// Starts the merge of runs r .. r + W - 1 (those that exist), each stream in its own page buffer.
void StartGroup(uint32_t r) {
  g_free[0] = g_pagesWritten;
  g_freeCount = 0;
  g_active = 0;
  for (uint32_t i = 0; i < g_ways; ++i) {
    Stream& s = g_streams[i];
    s = Stream{};
    s.buffer = PageBuffer(i);
    const uint64_t run = static_cast<uint64_t>(r) + i;
    if (run > g_runs) continue;  // exhausted
    s.exhausted = false;
    s.nextPage = static_cast<uint32_t>((run - 1) * g_runLength + 1);
    ++g_active;
    LoadNextPage(s);
    if (SortResult != 0) return;
  }
  Stream& out = g_streams[g_ways];
  out = Stream{};
  if (g_ways < g_pageCount) out.buffer = PageBuffer(g_ways);
}

void FlushOutput(Stream& out) {
  const uint32_t page = TakeFreePage();
  if (out.currentPage != 0) {
    SetLink(out.currentPage, page);
    if (SortResult != 0) return;
  }
  out.currentPage = page;
  SeekTo(g_workHandle, PageOffset(page));
  const int32_t bytes = static_cast<int32_t>(out.itemsLeft * g_itemSize);
  const int32_t written = FileWrite(g_workHandle, out.buffer, static_cast<uint32_t>(bytes));
  if (written != bytes) FailOnFile(kSortWriteError, kWorkFileName, "write", written);
  out.itemsLeft = 0;
  out.position = 0;
}

void Merge() {
  MakeLinks();
  g_runLength = g_pageCount;
  g_ways = g_pageCount - 1;  // the last page buffer serves for output
  while (SortResult == 0 && g_runs > g_pageCount) {
    for (uint32_t r = 1; r < g_runs && SortResult == 0; r += g_ways) {
      StartGroup(r);
      Stream& out = g_streams[g_ways];
      while (g_active > 0 && SortResult == 0) {
        const int b = SelectSmallest(g_ways);
        if (b < 0) {
          Fail(kSortReadError);  // streams claim items that no buffer holds
          break;
        }
        Stream& in = g_streams[static_cast<size_t>(b)];
        std::memcpy(out.buffer + out.position, in.buffer + in.position, g_itemSize);
        Advance(in);
        out.position += g_itemSize;
        if (++out.itemsLeft == g_itemsPerPage) FlushOutput(out);
      }
      if (SortResult != 0) break;
      if (out.itemsLeft > 0) FlushOutput(out);
      if (SortResult == 0 && out.currentPage != 0) SetLink(out.currentPage, 0);
    }
    g_runLength = static_cast<uint32_t>(static_cast<uint64_t>(g_runLength) * g_ways);
    g_runs = (g_runs + g_ways - 1) / g_ways;
    ++LastSortFigures.mergePasses;
  }
  if (SortResult != 0) return;
  g_ways = g_pageCount;
  StartGroup(1);
}

void RecordFigures() {
  LastSortFigures.itemsInMemory = g_itemsInMemory;
  LastSortFigures.pageCount = g_pageCount;
  LastSortFigures.itemsPerPage = g_itemsPerPage;
  LastSortFigures.pagesWritten = g_pagesWritten;
  LastSortFigures.linkFile = g_linkFile;
}

void ResetState() {
  SortResult = kSortOk;
  LastSortFigures = SortFigures{};
  g_phase = Phase::Idle;
  g_itemsInMemory = g_itemsPerPage = g_pageBytes = g_pageCount = 0;
  g_held = g_received = g_handedOut = 0;
  g_runs = g_pagesWritten = g_runLength = g_ways = g_active = 0;
  g_onDisk = false;
  g_linkFile = false;
  g_workHandle = kNoHandle;
  g_linkHandle = kNoHandle;
  g_freeCount = 0;
  g_free.fill(0);
}

// Releases everything when the run ends inside a sort (an input or output procedure, or the sort
// itself, called Terminate); a normal end has released it already.
struct WorkAreaGuard {
  ~WorkAreaGuard() {
    if (g_phase != Phase::Idle || g_workHandle != kNoHandle || g_linkHandle != kNoHandle) ReleaseWorkArea();
  }
};

}  // namespace

SortCode SortItems(uint16_t itemSize, SortInputProc input, SortLessFunc less, SortOutputProc output) {
  WorkAreaGuard guard;
  ResetState();
  g_itemSize = itemSize;
  g_less = less;
  g_keyLength = less == SortKeyLess && itemSize == 19 ? 14 : less == SortKeyLess && itemSize == 29 ? 24 : 0;
  g_oddKey = false;
  if (less == nullptr) Fail(kSortNoMemory);
  if (SortResult == 0) SetUpWorkArea();

  // The input procedure runs even when the work area could not be set up: SortPut then ignores every
  // item, and the procedure sees the code and reports it.
  g_phase = Phase::Input;
  if (input) input();

  if (SortResult == 0) {
    SortIndex();
    if (g_onDisk) {
      WriteRun();
      g_index = nullptr;  // the index is not used again in this sort
      if (SortResult == 0) Merge();
    }
  }
  RecordFigures();

  if (SortResult == 0) {
    g_phase = Phase::Output;
    if (output) output();
  }

  const uint16_t failure = ReleaseWorkArea();
  if (failure != 0) EndWithError(static_cast<uint8_t>(failure));
  return SortResult;
}

void SortPut(const void* item) {
  if (g_phase != Phase::Input || SortResult != 0 || item == nullptr) return;
  if (g_held == g_itemsInMemory) {
    SortIndex();
    WriteRun();
    if (SortResult != 0) return;
  }
  ++g_held;
  ++g_received;
  g_index[g_held] = static_cast<uint16_t>(g_held);
  const uint8_t* bytes = static_cast<const uint8_t*>(item);
  if (g_keys != nullptr) {
    if (g_held == 1) g_oddKey = false;
    if (bytes[0] != g_keyLength) g_oddKey = true;
    if (g_keyLength == 14) PutKeyWords<14>(g_keys + static_cast<size_t>(g_held) * KeyWords(14), bytes);
    if (g_keyLength == 24) PutKeyWords<24>(g_keys + static_cast<size_t>(g_held) * KeyWords(24), bytes);
  }
  std::memcpy(ItemAt(g_held), bytes, g_itemSize);
}

bool SortFinished() { return g_phase != Phase::Output || g_handedOut >= g_received || SortResult != 0; }

void SortGet(void* item) {
  if (SortFinished() || item == nullptr) return;
  ++g_handedOut;
  if (!g_onDisk) {
    std::memcpy(item, ItemAt(g_index[g_handedOut]), g_itemSize);
    return;
  }
  g_freeCount = 0;
  const int b = SelectSmallest(g_pageCount);
  if (b < 0) {
    Fail(kSortReadError);  // the runs ended before every item came back
    return;
  }
  Stream& s = g_streams[static_cast<size_t>(b)];
  std::memcpy(item, s.buffer + s.position, g_itemSize);
  Advance(s);
}

bool SortOnDisk() { return g_onDisk; }

bool SortKeyLess(const uint8_t* a, const uint8_t* b) {
  const int la = a[0];
  const int lb = b[0];
  const int common = la < lb ? la : lb;
  for (int i = 1; i <= common; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return la < lb;
}

void ReportSortError() {
  if (SortResult == kSortOk) return;
  ConClrEol();
  std::string message;
  switch (SortResult) {
    case kSortNoMemory:
      message = "Insufficient memory for sorting.";
      break;
    case kSortWriteError:
      message = "write error (disk full) during sort.";
      break;
    case kSortReadError:
      message = "Read error during sort.";
      break;
    case kSortCreateError:
      message = "Impossible to create new file (bad file name, drive, etc).";
      break;
    case kSortOk:
    default:
      message = "Error during sort: " + LongText(SortResult).str();
      break;
  }
  ConWrite(message + "\n");
  ConWriteLn();
  RunLog(LogMark::kError, message);
}

void ReleaseSortMemory() {
  if (g_phase == Phase::Idle) g_block.Release();
}

void RemoveSortWork() {
  ReleaseWorkArea();
  g_block.Release();
  for (const char* name : {kWorkFileName, kLinkFileName})
    if (FileExists(CountedString(name))) FileDelete(name);
}
