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
void IndexFlush(IndexFile& f);

// Key order: -1 or +1 when the keys differ as unsigned byte strings (a prefix is smaller); 0 for equal keys
// without duplicates; with duplicates, the difference r1 - r2 cut to its low 16 bits, read as signed 16-bit.
// The files and every reader of them depend on this rule: references that differ only above bit 15 count
// as equal.
int16_t KeyCompare(const CountedString& k1, const CountedString& k2, int32_t r1, int32_t r2, bool duplicates);
int16_t KeyCompare(const uint8_t* k1, int n1, const uint8_t* k2, int n2, int32_t r1, int32_t r2, bool duplicates);
