// The write-back cache of index file pages.
#include "keyed/page_cache.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dos/file.h"
#include "keyed/db_fatal.h"

namespace {

constexpr int kBuckets = 4 * kPageCachePages;  // a power of two: the hash table stays at most a quarter full
constexpr int kJoinPages = 64;                 // the most pages one write joins

struct Entry {
  DataFile* file = nullptr;
  int32_t record = 0;
  bool changed = false;
};

int g_pages = kPageCachePages;  // capacity in use
int g_count = 0;                // entries 0 .. g_count-1 are in use
std::array<Entry, kPageCachePages> g_entry;
uint8_t g_bytes[kPageCachePages][kWorkBufferSize];  // the record bytes of each entry
std::array<int16_t, kBuckets> g_bucket;             // entry number, or -1 for an empty bucket
bool g_bucketsReady = false;
uint8_t g_join[kJoinPages * kWorkBufferSize];  // neighbouring pages of one write

size_t Hash(const DataFile* f, int32_t record) {
  const uint64_t key = reinterpret_cast<uintptr_t>(f) ^ (static_cast<uint64_t>(static_cast<uint32_t>(record)) << 20);
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (kBuckets - 1);
}

void ClearBuckets() {
  g_bucket.fill(-1);
  g_bucketsReady = true;
}

// The entry of the record, or -1.
int Find(const DataFile* f, int32_t record) {
  if (g_count == 0) return -1;
  for (size_t b = Hash(f, record);; b = (b + 1) & (kBuckets - 1)) {
    const int e = g_bucket[b];
    if (e < 0) return -1;
    if (g_entry[static_cast<size_t>(e)].file == f && g_entry[static_cast<size_t>(e)].record == record) return e;
  }
}

void Link(int e) {
  const Entry& entry = g_entry[static_cast<size_t>(e)];
  size_t b = Hash(entry.file, entry.record);
  while (g_bucket[b] >= 0) b = (b + 1) & (kBuckets - 1);
  g_bucket[b] = static_cast<int16_t>(e);
}

// Keeps only the entries the predicate accepts, in their order, and rebuilds the hash table.
template <typename Keep>
void Compact(Keep keep) {
  int kept = 0;
  for (int e = 0; e < g_count; ++e) {
    if (!keep(g_entry[static_cast<size_t>(e)])) continue;
    if (kept != e) {
      g_entry[static_cast<size_t>(kept)] = g_entry[static_cast<size_t>(e)];
      std::memcpy(g_bytes[kept], g_bytes[e], kWorkBufferSize);
    }
    ++kept;
  }
  g_count = kept;
  ClearBuckets();
  for (int e = 0; e < g_count; ++e) Link(e);
}

// Writes the changed entries among `order` (entry numbers sorted by file and record), joining runs of
// neighbouring records of one file into one write. Ends the run on a failed or short write.
void WriteOrdered(const int* order, int n) {
  for (int i = 0; i < n;) {
    const Entry& first = g_entry[static_cast<size_t>(order[i])];
    DataFile& f = *first.file;
    const size_t size = f.recordSize;
    int joined = 0;
    while (i + joined < n && joined < kJoinPages) {
      const Entry& next = g_entry[static_cast<size_t>(order[i + joined])];
      if (next.file != first.file || next.record != first.record + joined) break;
      std::memcpy(g_join + static_cast<size_t>(joined) * size, g_bytes[order[i + joined]], size);
      ++joined;
    }
    const uint32_t bytes = static_cast<uint32_t>(static_cast<size_t>(joined) * size);
    const int32_t written =
        FileWriteAt(f.handle, static_cast<int32_t>(static_cast<int64_t>(first.record) * f.recordSize), g_join, bytes);
    if (written != static_cast<int32_t>(bytes)) {
      // Pages before the first one that fell short are on the disk: the report names that one.
      DatabaseFatal(LastDosError, f.name, first.record + (written > 0 ? written / f.recordSize : 0));
    }
    i += joined;
  }
}

// Writes the changed entries accepted by the predicate in order of file and record.
template <typename Select>
void WriteChanged(Select select) {
  std::array<int, kPageCachePages> order;
  int n = 0;
  for (int e = 0; e < g_count; ++e)
    if (g_entry[static_cast<size_t>(e)].changed && select(g_entry[static_cast<size_t>(e)]))
      order[static_cast<size_t>(n++)] = e;
  std::sort(order.begin(), order.begin() + n, [](int a, int b) {
    const Entry& x = g_entry[static_cast<size_t>(a)];
    const Entry& y = g_entry[static_cast<size_t>(b)];
    if (x.file != y.file) return std::less<const DataFile*>()(x.file, y.file);
    return x.record < y.record;
  });
  WriteOrdered(order.data(), n);
}

bool Usable(const DataFile& f) { return g_pages > 0 && f.recordSize <= kWorkBufferSize; }

// The entry for the record, made when missing. A full cache is written and emptied first.
int Slot(DataFile& f, int32_t record) {
  if (!g_bucketsReady) ClearBuckets();
  int e = Find(&f, record);
  if (e >= 0) return e;
  if (g_count >= g_pages) {
    WriteChanged([](const Entry&) { return true; });
    g_count = 0;
    ClearBuckets();
  }
  e = g_count++;
  g_entry[static_cast<size_t>(e)] = Entry{&f, record, false};
  Link(e);
  return e;
}

}  // namespace

bool PageCacheRead(const DataFile& f, int32_t record, void* buffer) {
  if (!Usable(f)) return false;
  const int e = Find(&f, record);
  if (e < 0) return false;
  std::memcpy(buffer, g_bytes[e], f.recordSize);
  return true;
}

void PageCacheKeep(DataFile& f, int32_t record, const void* buffer) {
  if (!Usable(f)) return;
  const int e = Slot(f, record);
  std::memcpy(g_bytes[e], buffer, f.recordSize);
}

bool PageCacheWrite(DataFile& f, int32_t record, const void* buffer) {
  if (!Usable(f)) return false;
  const int e = Slot(f, record);
  std::memcpy(g_bytes[e], buffer, f.recordSize);
  g_entry[static_cast<size_t>(e)].changed = true;
  return true;
}

void PageCacheWriteFile(DataFile& f) {
  if (g_count == 0) return;
  WriteChanged([&f](const Entry& e) { return e.file == &f; });
  PageCacheDropFile(f);
}

void PageCacheDropFile(const DataFile& f) {
  if (g_count == 0) return;
  Compact([&f](const Entry& e) { return e.file != &f; });
}

void PageCacheDropAll() {
  g_count = 0;
  ClearBuckets();
}

void PageCacheSetPagesForTests(int pages) {
  PageCacheDropAll();
  g_pages = std::clamp(pages, 0, kPageCachePages);
}

int PageCacheEntriesForTests() { return g_count; }
