// The page stack shared by every open index file, engine start-up, and page packing.
#include "keyed/page_stack.h"

#include <cstring>

#include "dos/host.h"
#include "keyed/db_fatal.h"
#include "keyed/page_cache.h"
#include "text/text_util.h"

namespace {

struct PageSlot {
  PageImage image;
  IndexFile* owner = nullptr;
  int32_t page = 0;
  bool updated = false;  // the image differs from the page on disk
};

PageSlot g_slot[kPageSlots + 1];                     // slots 1..5
std::array<int, kPageSlots> g_order{1, 2, 3, 4, 5};  // least to most recently used
uint8_t g_packed[kWorkBufferSize];                   // one page as it lies on disk

void MakeMostRecent(int slot) {
  int i = 0;
  while (i < kPageSlots && g_order[static_cast<size_t>(i)] != slot) ++i;
  for (; i + 1 < kPageSlots; ++i) g_order[static_cast<size_t>(i)] = g_order[static_cast<size_t>(i + 1)];
  g_order[kPageSlots - 1] = slot;
}

// Writes the slot's page back to its owner when it was changed.
void WriteBack(int slot) {
  PageSlot& s = g_slot[slot];
  if (s.updated && s.owner != nullptr) {
    PackPage(s.image, s.owner->keyLength, g_packed);
    RecordPut(s.owner->data, s.page, g_packed);
  }
  s.updated = false;
}

bool ValidSlot(int slot) { return slot >= 1 && slot <= kPageSlots; }

}  // namespace

void IndexDamaged(const IndexFile& f, int32_t page) { DataDamaged(f.data, page); }

void PackPage(const PageImage& image, int keyLength, uint8_t* bytes) {
  const int itemSize = keyLength + 9;
  bytes[0] = image.count;
  PutLe32(bytes + 1, static_cast<uint32_t>(image.item[0].child));
  for (int i = 1; i <= kMaxItems; ++i) {
    const PageItem& it = image.item[static_cast<size_t>(i)];
    uint8_t* p = bytes + 5 + (i - 1) * itemSize;
    PutLe32(p, static_cast<uint32_t>(it.reference));
    PutLe32(p + 4, static_cast<uint32_t>(it.child));
    p[8] = it.keyLength;
    std::memcpy(p + 9, it.key.data(), static_cast<size_t>(keyLength));
  }
}

bool UnpackPage(const uint8_t* bytes, int keyLength, PageImage& image) {
  if (keyLength < 0 || keyLength > kMaxKeyLen) return false;
  const int itemSize = keyLength + 9;
  if (bytes[0] > kMaxItems) return false;
  image.count = bytes[0];
  image.item[0] = PageItem{};
  image.item[0].child = static_cast<int32_t>(GetLe32(bytes + 1));
  for (int i = 1; i <= kMaxItems; ++i) {
    PageItem& it = image.item[static_cast<size_t>(i)];
    const uint8_t* p = bytes + 5 + (i - 1) * itemSize;
    it.reference = static_cast<int32_t>(GetLe32(p));
    it.child = static_cast<int32_t>(GetLe32(p + 4));
    it.keyLength = p[8];
    if (it.keyLength > keyLength) {
      if (i <= image.count) return false;
      it.keyLength = static_cast<uint8_t>(keyLength);  // an unused item: its bytes carry no meaning
    }
    it.key.fill(0);
    std::memcpy(it.key.data(), p + 9, static_cast<size_t>(keyLength));
  }
  return true;
}

void PageStackReset() {
  PageCacheDropAll();
  for (int i = 1; i <= kPageSlots; ++i) g_slot[i] = PageSlot{};
  for (int i = 0; i < kPageSlots; ++i) g_order[static_cast<size_t>(i)] = i + 1;
  std::memset(WorkBuffer(), 0, kWorkBufferSize);
}

int PageFetch(IndexFile& f, int32_t page) {
  // Every page number the tree hands out must name a page slot of the file.
  if (page < 1 || page >= f.data.slotCount) IndexDamaged(f, page);
  int slot = 0;
  for (int i = 1; i <= kPageSlots && slot == 0; ++i)
    if (g_slot[i].owner == &f && g_slot[i].page == page) slot = i;
  if (slot == 0) {
    slot = g_order[0];
    WriteBack(slot);
    PageSlot& s = g_slot[slot];
    s.owner = nullptr;
    RecordGet(f.data, page, g_packed);
    if (!UnpackPage(g_packed, f.keyLength, s.image)) IndexDamaged(f, page);
    s.owner = &f;
    s.page = page;
    s.updated = false;
  }
  MakeMostRecent(slot);
  return slot;
}

int PageNew(IndexFile& f) {
  const int slot = g_order[0];
  WriteBack(slot);
  g_slot[slot].owner = nullptr;
  const int32_t page = SlotAllocate(f.data);
  // A free-chain link to a page the stack holds is a page both in use and free.
  for (int i = 1; i <= kPageSlots; ++i)
    if (g_slot[i].owner == &f && g_slot[i].page == page) IndexDamaged(f, page);
  g_slot[slot].owner = &f;
  g_slot[slot].page = page;
  g_slot[slot].updated = false;
  MakeMostRecent(slot);
  return slot;
}

void PageRelease(int slot) {
  if (!ValidSlot(slot)) return;
  PageSlot& s = g_slot[slot];
  if (s.owner != nullptr) {
    // The slot joins the head of the free chain. Its image is written whole, with the link in its first
    // four bytes: a page made since the last write-back has no bytes on disk yet to read the rest from.
    DataFile& d = s.owner->data;
    PackPage(s.image, s.owner->keyLength, g_packed);
    PutLe32(g_packed, static_cast<uint32_t>(d.firstFree));
    RecordPut(d, s.page, g_packed);
    d.firstFree = s.page;
    FreeCountChange(d, 1);
  }
  s.owner = nullptr;
  s.updated = false;
}

void PageMarkUpdated(int slot) {
  if (ValidSlot(slot) && g_slot[slot].owner != nullptr) g_slot[slot].updated = true;
}

int PageSlotHolding(const IndexFile& f, int32_t page) {
  for (int i = 1; i <= kPageSlots; ++i)
    if (g_slot[i].owner == &f && g_slot[i].page == page) return i;
  return 0;
}

const std::array<int, kPageSlots>& PageUseOrder() { return g_order; }

PageImage& PageAt(int slot) { return g_slot[ValidSlot(slot) ? slot : 0].image; }

int32_t PageNumber(int slot) { return ValidSlot(slot) ? g_slot[slot].page : 0; }

PageItem& PageItemAt(int slot, int index) {
  if (index < 0 || index > kMaxItems) {
    const PageSlot& s = g_slot[ValidSlot(slot) ? slot : 0];
    if (s.owner != nullptr) IndexDamaged(*s.owner, s.page);
    DatabaseFatal(DbErr::kDamaged, CountedString(), s.page);
  }
  return PageAt(slot).item[static_cast<size_t>(index)];
}

// Writes back and releases every slot of f (close and flush).
void PageWriteBackFile(IndexFile& f) {
  for (int i = 1; i <= kPageSlots; ++i) {
    if (g_slot[i].owner != &f) continue;
    WriteBack(i);
    g_slot[i].owner = nullptr;
  }
}

const IndexFile* PageSlotOwnerForTests(int slot) { return ValidSlot(slot) ? g_slot[slot].owner : nullptr; }
int32_t PageSlotNumberForTests(int slot) { return ValidSlot(slot) ? g_slot[slot].page : 0; }
bool PageSlotUpdatedForTests(int slot) { return ValidSlot(slot) && g_slot[slot].updated; }
std::array<int, kPageSlots> PageUseOrderForTests() { return g_order; }

bool PagePeekForTests(IndexFile& f, int32_t page, PageImage& image) {
  for (int i = 1; i <= kPageSlots; ++i) {
    if (g_slot[i].owner == &f && g_slot[i].page == page) {
      image = g_slot[i].image;
      return true;
    }
  }
  if (page < 1 || page >= f.data.slotCount) return false;
  uint8_t bytes[kWorkBufferSize];
  RecordGet(f.data, page, bytes);
  return UnpackPage(bytes, f.keyLength, image);
}
