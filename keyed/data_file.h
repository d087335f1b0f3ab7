// Data files: fixed-size record slots addressed by a 32-bit record number. Slot 0 holds the header; freed
// slots form a chain that is reused before the file grows. Index files (index_file.h) are built on the
// same record layer, one page per slot.
//
// File layout, record size S (little-endian, signed unless said otherwise):
//   offset          size  field
//   0               4     first free slot (-1: the free chain is empty)
//   4               4     free slot count
//   8               4     root page number (0 in data files)
//   12              2     record size S (unsigned)
//   14 .. S-1             zero (written as zero with every header write)
//   R*S .. R*S+S-1        record R (R >= 1): a live record, or a free slot whose first four bytes hold
//                         the next free slot (-1 at the end of the chain)
// The slot count N is the file length div S (a trailing partial slot does not count); it is not stored.
//
// Invariants kept here:
//  - a free-chain link handed out by the slot allocation is -1 or 1..N-1, else the file is damaged (1007);
//  - no transfer reaches beyond byte 2^31-1 of a file (the DOS layer's offsets are 32-bit): 1008.
#pragma once

#include <cstdint>

#include "dos/file.h"
#include "text/counted_string.h"

// --- Shared engine state ---
extern bool DbOk;         // result of the last operation (true = succeeded or found)
extern uint16_t DbError;  // the code DatabaseFatal ended the run with; 0 outside the fatal path

constexpr int kMaxDataRecSize = 178;
constexpr int kDataHeaderSize = 14;
// One scratch record: the largest index page slot.
constexpr int kWorkBufferSize = 1070;

struct DataFile {
  int handle = kNoHandle;
  uint16_t recordSize = 0;
  CountedString name{kPathCapacity};
  // Header copy: slot 0, bytes 0..13.
  int32_t firstFree = -1;
  int32_t freeCount = 0;
  int32_t root = 0;
  uint16_t headerRecordSize = 0;
  int32_t slotCount = 0;  // N: slots in the file, slot 0 included
  // Records pass through the page cache (page_cache.h): index files. Data files read and write directly.
  bool cached = false;
};

void DataCreate(DataFile& f, const CountedString& name, uint16_t recordSize);
void DataOpen(DataFile& f, const CountedString& name, uint16_t recordSize);
void DataClose(DataFile& f);
// DataClose that writes bytes of the caller's own (count bytes at offset, after the 14 header bytes and
// within the slot) into slot 0 with the header, so that nothing is written into the file after its close.
void DataCloseWithHeaderBytes(DataFile& f, int32_t offset, const uint8_t* bytes, uint32_t count);
void DataFlush(DataFile& f);
void RecordAdd(DataFile& f, int32_t& record, const void* buffer);
// REQUIRES: buffer holds at least f.recordSize bytes.
void RecordGet(DataFile& f, int32_t record, void* buffer);
void RecordPut(DataFile& f, int32_t record, const void* buffer);
// The slot number is not checked: deleting slot 0, a slot beyond the end or a free slot corrupts the chain.
void RecordDelete(DataFile& f, int32_t record);
int32_t DataLength(const DataFile& f);

// --- Engine internals shared with the index files ---
// The engine's scratch record (kWorkBufferSize bytes).
uint8_t* WorkBuffer();
// Takes the head of the free chain, or appends a slot; returns its number. Ends the run on a damaged chain.
int32_t SlotAllocate(DataFile& f);
// Writes the 14 header bytes as slot 0, the rest of the slot zero.
void HeaderWrite(DataFile& f);
// Fills f from a zeroed state, keeping name and record size (the first step of every create and open).
void DataReset(DataFile& f, const CountedString& name, uint16_t recordSize);
// Reads slot 0 into the work buffer and takes the header copy and the slot count from the file.
void HeaderRead(DataFile& f);
// Counts a slot onto (+1) or off (-1) the free chain. The count comes from the file and only goes back to
// it, so a damaged one just wraps around.
inline void FreeCountChange(DataFile& f, int32_t delta) {
  f.freeCount = static_cast<int32_t>(static_cast<uint32_t>(f.freeCount) + static_cast<uint32_t>(delta));
}
// Ends the run with "file damaged" (1007) naming this file and record.
[[noreturn]] void DataDamaged(const DataFile& f, int32_t record);
