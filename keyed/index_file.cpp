// Index files: create, open, close, flush, and the key order.
#include "keyed/index_file.h"

#include "dos/file.h"
#include "keyed/db_fatal.h"
#include "keyed/page_stack.h"

namespace {

// Sizes the data file's records as index pages from the key length: L = 24 gives 32 * 33 + 5 =
// 1061 bytes. It clears the position (level 0, empty path) and the walk count. It leaves keyLength
// at 0; the caller sets it once its checks have passed.
void IndexReset(IndexFile& f, const CountedString& name, uint8_t keyLength) {
  DataReset(f.data, name, static_cast<uint16_t>(IndexPageSize(keyLength)));
  f.duplicates = false;
  f.keyLength = 0;
  f.root = 0;
  f.keysInOrder = false;
  f.level = 0;
  f.path.fill(PathEntry{});
  f.walkPages = 0;
}

}  // namespace

void IndexCreate(IndexFile& f, const CountedString& name, uint8_t keyLength, bool duplicates) {
  IndexReset(f, name, keyLength);
  char path[256];
  MakeAsciiz(f.data.name, path);
  f.data.handle = FileCreate(path, 0);
  const bool created = f.data.handle != kNoHandle;
  if (keyLength > kMaxKeyLen) DatabaseFatal(DbErr::kKeyTooLong, f.data.name, 0);
  if (!created) DatabaseFatal(LastDosError, f.data.name, 0);
  // A new file has no free pages and an empty tree (root 0). It records its own page size in the
  // header so that IndexOpen can check it later.
  f.data.firstFree = -1;
  f.data.freeCount = 0;
  f.data.root = 0;
  f.data.headerRecordSize = f.data.recordSize;
  HeaderWrite(f.data);   // the new file holds its header at once
  f.data.cached = true;  // from here on its pages pass through the page cache
  // Only slot 0, the header, exists. PageFetch rejects any page at or above slotCount until
  // SlotAllocate adds pages.
  f.data.slotCount = 1;
  DbOk = true;
  f.duplicates = duplicates;
  f.keyLength = keyLength;
  f.keysInOrder = true;  // an empty tree, which only this run's own operations change
}

void IndexOpen(IndexFile& f, const CountedString& name, uint8_t keyLength, bool duplicates) {
  IndexReset(f, name, keyLength);
  char path[256];
  MakeAsciiz(f.data.name, path);
  f.data.handle = FileOpen(path, kOpenReadWriteExclusive);
  // A missing or locked file is not fatal here. DbOk reports it, and the caller decides what to
  // do.
  DbOk = f.data.handle != kNoHandle;
  if (!DbOk) return;
  if (keyLength > kMaxKeyLen) {
    DatabaseFatal(DbErr::kKeyTooLong, f.data.name, 0);
  }
  f.data.cached = true;  // its pages pass through the page cache
  HeaderRead(f.data);
  // The header's record size must match the page size derived from the keyLength given. A file
  // opened with another key length would otherwise be read with the wrong item layout.
  if (f.data.headerRecordSize != f.data.recordSize) {
    DatabaseFatal(DbErr::kIndexPageSize, f.data.name, 0);
  }
  f.duplicates = duplicates;
  f.keyLength = keyLength;
  f.root = f.data.root;
  f.level = 0;
}

void IndexClose(IndexFile& f) { IndexCloseWithHeaderBytes(f, 0, nullptr, 0); }

void IndexCloseWithHeaderBytes(IndexFile& f, int32_t offset, const uint8_t* bytes, uint32_t count) {
  // The page stack writes its changed pages first. The root is then copied into the header, so the
  // header written on close carries the final root.
  PageWriteBackFile(f);
  f.data.root = f.root;
  DataCloseWithHeaderBytes(f.data, offset, bytes, count);
}

void IndexFlush(IndexFile& f) {
  PageWriteBackFile(f);
  f.data.root = f.root;
  DataFlush(f.data);
}

int16_t KeyCompare(const CountedString& k1, const CountedString& k2, int32_t r1, int32_t r2, bool duplicates) {
  return KeyCompare(reinterpret_cast<const uint8_t*>(k1.data()), k1.length(),
                    reinterpret_cast<const uint8_t*>(k2.data()), k2.length(), r1, r2, duplicates);
}
