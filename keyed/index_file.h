// Index files: B-trees of keys of at most L characters (L = 1..24), each key with a 32-bit data reference.
// The pages are the slots of a data file (data_file.h): slot 0 is the data file header with the root page
// number in bytes 8..11, slot n >= 1 is page n or a free slot. Page size P = 32 * (L + 9) + 5.
//
// Page layout on disk (P bytes, little-endian):
//   offset                  size  field
//   0                       1     item count c, 0..32
//   1                       4     leftmost child page (0 = none)
//   5 + (i-1)*(L+9)         4     item i (1..32): data reference (signed)
//   +4                      4     item i: child page (0 = none)
//   +8                      1     item i: key length, 0..L
//   +9                      L     item i: key characters (bytes after the key's length carry no meaning)
// Items after the c-th carry no meaning.
//
// Tree rules: items ascend by KeyCompare; the leftmost child leads to the items below item 1, the child of
// item i to those between item i and item i+1; every item is an entry with its own reference (internal
// pages included); every page but the root holds 16..32 items, the root 1..32; leaves lie at one depth.
#pragma once

#include <array>
#include <cstdint>

#include "keyed/data_file.h"
#include "text/counted_string.h"
#include "text/text_util.h"

constexpr int kMaxKeyLen = 24;
constexpr int kMaxItems = 32;  // twice the order
constexpr int kMinItems = 16;  // the order: the least a page other than the root holds

// The deepest tree the position path (and every walk down the tree) allows. Page numbers are positive
// 32-bit values, so a file has fewer than 2^31 pages. A tree of depth d has at least 2 * 17^(d-2) pages on
// its lowest level (a root of at least one item, 16 or more items below it), which exceeds 2^31 for
// d = 10: no sound tree is deeper than 9 levels. A walk that goes deeper has met a damaged file (a loop
// of pages, for one) and ends the run.
constexpr int kMaxLevels = 16;

// The page size of key length L.
constexpr int IndexPageSize(int keyLength) { return kMaxItems * (keyLength + 9) + 5; }

struct PathEntry {
  int32_t page = 0;
  int32_t index = 0;  // item index on that page; 0 stands before item 1
};

struct IndexFile {
  DataFile data;
  bool duplicates = false;
  uint8_t keyLength = 0;
  int32_t root = 0;  // the header's root field is a copy written on close and flush
  // Every page holds its keys in ascending order as byte strings: true from IndexCreate on, since KeyAdd
  // puts each key after an item whose bytes are not larger and before one whose bytes are not smaller
  // (whatever the references do), and splits, deletions, borrowing and merging keep the entries' order. An opened
  // file's pages may break it (a damaged file), so IndexOpen leaves it false. KeyAdd relies on it to check a page's
  // last item first.
  bool keysInOrder = false;
  // Position: the level count (0 = no position) and the path from the root, path[1] .. path[level].
  int32_t level = 0;
  std::array<PathEntry, kMaxLevels + 1> path{};
  // Pages entered by KeyNext since the position began. A sound tree never makes a walk enter more pages
  // than the file has; more means pages shared between subtrees, and the walk would not end.
  int32_t walkPages = 0;
};

void PageStackReset();
void IndexCreate(IndexFile& f, const CountedString& name, uint8_t keyLength, bool duplicates);
void IndexOpen(IndexFile& f, const CountedString& name, uint8_t keyLength, bool duplicates);
void IndexClose(IndexFile& f);
// IndexClose that writes bytes of the caller's own into record 0 with its header (the node index's stamp,
// which every header write would otherwise clear).
void IndexCloseWithHeaderBytes(IndexFile& f, int32_t offset, const uint8_t* bytes, uint32_t count);
void IndexFlush(IndexFile& f);

// Key order: -1 or +1 when the keys differ as unsigned byte strings (a prefix is smaller); 0 for equal keys
// without duplicates; with duplicates, the difference r1 - r2 cut to its low 16 bits, read as signed 16-bit.
// The files and every reader of them depend on this rule: references that differ only above bit 15 count
// as equal.
int16_t KeyCompare(const CountedString& k1, const CountedString& k2, int32_t r1, int32_t r2, bool duplicates);

// The byte-string part of the key order: -1, 0 or +1. Eight bytes at a time while both keys have them
// (as big-endian words, which order as their bytes do), then byte by byte. In line: every step of a tree
// search compares keys.
inline int KeyBytesCompare(const uint8_t* k1, int n1, const uint8_t* k2, int n2) {
  const int n = n1 < n2 ? n1 : n2;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t a = GetBe64(k1 + i), b = GetBe64(k2 + i);
    if (a != b) return a < b ? -1 : 1;
  }
  for (; i < n; ++i)
    if (k1[i] != k2[i]) return k1[i] < k2[i] ? -1 : 1;
  if (n1 != n2) return n1 < n2 ? -1 : 1;
  return 0;
}

inline int16_t KeyCompare(const uint8_t* k1, int n1, const uint8_t* k2, int n2, int32_t r1, int32_t r2,
                          bool duplicates) {
  const int bytes = KeyBytesCompare(k1, n1, k2, n2);
  if (bytes != 0) return static_cast<int16_t>(bytes);
  if (!duplicates) return 0;
  // Only the low 16 bits of the difference count, read as a signed number.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(r1) - static_cast<uint32_t>(r2)));
}
