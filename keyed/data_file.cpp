// Data files: the header slot, the free chain and the record operations.
#include "keyed/data_file.h"

#include <cstring>

#include "dos/file.h"
#include "keyed/db_fatal.h"
#include "keyed/page_cache.h"
#include "text/text_util.h"

bool DbOk = true;
uint16_t DbError = 0;

namespace {

uint8_t g_work[kWorkBufferSize];

constexpr int64_t kLargestOffset = INT32_MAX;  // the file layer's positions are signed 32-bit

// The byte offset of slot R, when the whole slot lies within the addressable range.
bool SlotOffset(const DataFile& f, int32_t record, int32_t* offset) {
  if (record < 0) return false;
  const int64_t start = static_cast<int64_t>(record) * f.recordSize;
  if (start + f.recordSize - 1 > kLargestOffset) return false;
  *offset = static_cast<int32_t>(start);
  return true;
}

// Transfers into or out of the work buffer must fit it, whatever the handle says.
void CheckWorkSize(const DataFile& f) {
  if (f.recordSize > kWorkBufferSize) {
    DatabaseFatal(DbErr::kRecordTooLarge, f.name, 0);
  }
}

}  // namespace

uint8_t* WorkBuffer() { return g_work; }

void DataDamaged(const DataFile& f, int32_t record) {
  DatabaseFatal(DbErr::kDamaged, f.name, record);
}

void DataReset(DataFile& f, const CountedString& name, uint16_t recordSize) {
  PageCacheDropFile(f);  // anything kept for an earlier use of this handle (or its address) is stale
  f.cached = false;
  f.handle = kNoHandle;
  f.recordSize = recordSize;
  f.name = name;
  f.firstFree = 0;
  f.freeCount = 0;
  f.root = 0;
  f.headerRecordSize = 0;
  f.slotCount = 0;
}

void RecordGet(DataFile& f, int32_t record, void* buffer) {
  int32_t offset = 0;
  if (f.cached && PageCacheRead(f, record, buffer)) return;
  // A slot outside the addressable range lies beyond the end of the file: a short read.
  if (!SlotOffset(f, record, &offset) || FileReadAt(f.handle, offset, buffer, f.recordSize) != f.recordSize) {
    DatabaseFatal(LastDosError, f.name, record);
  }
  if (f.cached) PageCacheKeep(f, record, buffer);
}

void RecordPut(DataFile& f, int32_t record, const void* buffer) {
  int32_t offset = 0;
  if (!SlotOffset(f, record, &offset)) {
    DatabaseFatal(record < 0 ? LastDosError : DbErr::kTooLarge, f.name, record);
  }
  if (f.cached && PageCacheWrite(f, record, buffer)) return;
  if (FileWriteAt(f.handle, offset, buffer, f.recordSize) != f.recordSize) {
    DatabaseFatal(LastDosError, f.name, record);
  }
}

namespace {

// The header write, with the caller's bytes (count bytes at offset) in slot 0 after the header.
void HeaderWriteWith(DataFile& f, int32_t offset, const uint8_t* bytes, uint32_t count) {
  CheckWorkSize(f);
  std::memset(g_work, 0, sizeof g_work);
  PutLe32(g_work + 0, static_cast<uint32_t>(f.firstFree));
  PutLe32(g_work + 4, static_cast<uint32_t>(f.freeCount));
  PutLe32(g_work + 8, static_cast<uint32_t>(f.root));
  PutLe16(g_work + 12, f.headerRecordSize);
  if (count > 0 && offset >= kDataHeaderSize && static_cast<int64_t>(offset) + count <= f.recordSize)
    std::memcpy(g_work + offset, bytes, count);
  RecordPut(f, 0, g_work);
}

}  // namespace

void HeaderWrite(DataFile& f) { HeaderWriteWith(f, 0, nullptr, 0); }

void HeaderRead(DataFile& f) {
  CheckWorkSize(f);
  RecordGet(f, 0, g_work);
  f.firstFree = static_cast<int32_t>(GetLe32(g_work + 0));
  f.freeCount = static_cast<int32_t>(GetLe32(g_work + 4));
  f.root = static_cast<int32_t>(GetLe32(g_work + 8));
  f.headerRecordSize = GetLe16(g_work + 12);
  const int32_t size = FileSize(f.handle);
  if (size == -1) {
    DatabaseFatal(LastDosError, f.name, 0);
  }
  f.slotCount = f.recordSize == 0 ? 0 : size / f.recordSize;
}

int32_t SlotAllocate(DataFile& f) {
  if (f.firstFree == -1) {
    // Appending: the new slot must still be addressable.
    if ((static_cast<int64_t>(f.slotCount) + 1) * f.recordSize - 1 > kLargestOffset) {
      DatabaseFatal(DbErr::kTooLarge, f.name, f.slotCount);
    }
    return f.slotCount++;
  }
  const int32_t record = f.firstFree;
  // A link to the header, before it or beyond the end would hand out a slot that is no free slot.
  if (record < 1 || record >= f.slotCount) DataDamaged(f, record);
  CheckWorkSize(f);
  RecordGet(f, record, g_work);
  f.firstFree = static_cast<int32_t>(GetLe32(g_work));
  FreeCountChange(f, -1);
  return record;
}

void DataCreate(DataFile& f, const CountedString& name, uint16_t recordSize) {
  DataReset(f, name, recordSize);
  char path[256];
  MakeAsciiz(f.name, path);
  f.handle = FileCreate(path, 0);
  DbOk = f.handle != kNoHandle;
  if (!DbOk) return;
  if (recordSize > kMaxDataRecSize) DatabaseFatal(DbErr::kRecordTooLarge, f.name, 0);
  if (recordSize < kDataHeaderSize) DatabaseFatal(DbErr::kRecordTooSmall, f.name, 0);
  f.firstFree = -1;
  f.freeCount = 0;
  f.root = 0;
  f.headerRecordSize = recordSize;
  HeaderWrite(f);
  f.slotCount = 1;
  DbOk = true;
}

void DataOpen(DataFile& f, const CountedString& name, uint16_t recordSize) {
  DataReset(f, name, recordSize);
  char path[256];
  MakeAsciiz(f.name, path);
  f.handle = FileOpen(path, kOpenReadWriteExclusive);
  DbOk = f.handle != kNoHandle;
  if (!DbOk) return;
  if (recordSize > kMaxDataRecSize || recordSize < kDataHeaderSize) {
    DatabaseFatal(recordSize > kMaxDataRecSize ? DbErr::kRecordTooLarge : DbErr::kRecordTooSmall, f.name, 0);
  }
  HeaderRead(f);
  if (f.headerRecordSize != recordSize) {
    DatabaseFatal(DbErr::kDataRecordSize, f.name, 0);
  }
}

void DataClose(DataFile& f) { DataCloseWithHeaderBytes(f, 0, nullptr, 0); }

void DataCloseWithHeaderBytes(DataFile& f, int32_t offset, const uint8_t* bytes, uint32_t count) {
  HeaderWriteWith(f, offset, bytes, count);
  if (f.cached) PageCacheWriteFile(f);
  const int result = FileClose(f.handle);
  f.handle = kNoHandle;  // a closed handle number may be given to the next file opened
  if (result == -1) {
    DatabaseFatal(LastDosError, f.name, 0);
  }
}

void DataFlush(DataFile& f) {
  HeaderWrite(f);
  if (f.cached) PageCacheWriteFile(f);
  // A failed commit that leaves no DOS error behind is not fatal.
  if (FileCommit(f.handle) == -1 && LastDosError != 0) DatabaseFatal(LastDosError, f.name, 0);
}

void RecordAdd(DataFile& f, int32_t& record, const void* buffer) {
  record = SlotAllocate(f);
  RecordPut(f, record, buffer);
  DbOk = true;
}

void RecordDelete(DataFile& f, int32_t record) {
  CheckWorkSize(f);
  RecordGet(f, record, g_work);
  PutLe32(g_work, static_cast<uint32_t>(f.firstFree));
  RecordPut(f, record, g_work);
  f.firstFree = record;
  FreeCountChange(f, 1);
}

int32_t DataLength(const DataFile& f) { return f.slotCount; }
