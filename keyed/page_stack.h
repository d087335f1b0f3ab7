// The page stack: five page slots shared by every open index file, with least-recently-used replacement
// and write-back of updated pages only when a slot is reused or its file is closed or flushed.
//
// A slot holds the page unpacked: every item in a fixed 33-byte form (reference, child, key length byte
// and 24 key bytes) whatever the file's key length; the leftmost child is kept as the child of item 0, so
// "the subtree after item hi" is always item[hi].child. Pages are unpacked when read and packed just
// before they are written.
//
// Invariants:
//  - every item of every slot has a key length of at most 24, so no key ever reaches beyond its bytes;
//  - a page read from a file has at most 32 items and no key above the file's key length among them, and
//    its number lies within the file (1 .. N-1); anything else ends the run as a damaged file;
//  - a slot that is written back has an owner.
//
// The tree code of btree.cpp and tests use this interface; the rest of NODECOMP does not.
#pragma once

#include <array>
#include <cstdint>

#include "keyed/index_file.h"

constexpr int kPageSlots = 5;
constexpr int kUnpackedItemSize = 33;
constexpr int kUnpackedPageSize = 5 + kMaxItems * kUnpackedItemSize;  // 1061

struct PageItem {
  int32_t reference = 0;
  int32_t child = 0;
  uint8_t keyLength = 0;
  std::array<uint8_t, kMaxKeyLen> key{};
};

struct PageImage {
  uint8_t count = 0;
  std::array<PageItem, kMaxItems + 1> item{};  // item[0].child is the leftmost child; items 1..32
};

// Page access. Slot numbers are 1..5.
// Finds page n of f in the stack or reads it into the least recently used slot; it becomes most recent.
int PageFetch(IndexFile& f, int32_t page);
// Allocates a page of f (free chain first) into the least recently used slot, keeping the slot's old
// image; the caller fills it. Returns the slot; the page number is PageNumber(slot).
int PageNew(IndexFile& f);
// Puts the slot's page on its file's free chain and empties the slot.
void PageRelease(int slot);
void PageMarkUpdated(int slot);
// The slot that holds page n of f, or 0; the use order does not change.
int PageSlotHolding(const IndexFile& f, int32_t page);
// The slots from least to most recently used.
const std::array<int, kPageSlots>& PageUseOrder();
// Writes back every updated page of f and empties its slots (the first step of close and flush).
void PageWriteBackFile(IndexFile& f);

PageImage& PageAt(int slot);
int32_t PageNumber(int slot);
// Checked item access: an index outside 0..32 means the tree is damaged.
PageItem& PageItemAt(int slot, int index);

// Packing between the unpacked image and the P bytes on disk.
void PackPage(const PageImage& image, int keyLength, uint8_t* bytes);
// Unpacks a page; false when it breaks the format (more than 32 items, or a key above L among them).
bool UnpackPage(const uint8_t* bytes, int keyLength, PageImage& image);

// Ends the run: page or link of f outside what the file format allows.
[[noreturn]] void IndexDamaged(const IndexFile& f, int32_t page);

// --- Test hooks: a view of the stack that changes nothing ---
const IndexFile* PageSlotOwnerForTests(int slot);
int32_t PageSlotNumberForTests(int slot);
bool PageSlotUpdatedForTests(int slot);
// Slot numbers from least to most recently used.
std::array<int, kPageSlots> PageUseOrderForTests();
// The current image of page n of f: the stack's copy when it holds one, else read from the file.
// Leaves the stack and its order untouched.
bool PagePeekForTests(IndexFile& f, int32_t page, PageImage& image);
