// The keyed database engine: fixed-record data files, B-tree index files sharing one five-slot page stack,
// the fatal error report, and the database stamp. The engine never hands an I/O error back: it writes
// TACCESS.ERR and ends the run (DatabaseFatal). Not-found and cannot-open are answered through DbOk.
//
// This header is the engine's whole interface for the rest of NODECOMP.
#pragma once

#include <array>
#include <cstdint>

#include "text/counted_string.h"

// --- Shared engine state ---
extern bool DbOk;         // result of the last operation (true = succeeded or found)
extern uint16_t DbError;  // 0 outside the fatal path

// --- Data files ---
struct DataFile {
  int handle = 0;
  uint16_t recordSize = 0;
  CountedString name{66};
  // Header copy: slot 0, bytes 0..13.
  int32_t firstFree = -1;
  int32_t freeCount = 0;
  int32_t root = 0;
  uint16_t headerRecordSize = 0;
  int32_t slotCount = 0;  // N: slots in the file, slot 0 included
};

void DataCreate(DataFile& f, const CountedString& name, uint16_t recordSize);
void DataOpen(DataFile& f, const CountedString& name, uint16_t recordSize);
void DataClose(DataFile& f);
void DataFlush(DataFile& f);
void RecordAdd(DataFile& f, int32_t& record, const void* buffer);
void RecordGet(DataFile& f, int32_t record, void* buffer);
void RecordPut(DataFile& f, int32_t record, const void* buffer);
void RecordDelete(DataFile& f, int32_t record);
int32_t DataLength(const DataFile& f);

// --- Index files ---
constexpr int kMaxKeyLen = 24;
struct IndexFile;  // defined in keyed/index_file.h

void EngineInit();
void PageStackReset();
void IndexCreate(IndexFile& f, const CountedString& name, uint8_t keyLength, bool duplicates);
void IndexOpen(IndexFile& f, const CountedString& name, uint8_t keyLength, bool duplicates);
void IndexClose(IndexFile& f);
void IndexFlush(IndexFile& f);

// --- Search, insertion, deletion ---
void KeyFind(IndexFile& f, int32_t& reference, CountedString& key);
void KeySearch(IndexFile& f, int32_t& reference, CountedString& key);
void KeyNext(IndexFile& f, int32_t& reference, CountedString& key);
void KeyAdd(IndexFile& f, int32_t reference, CountedString& key);
void KeyDelete(IndexFile& f, int32_t& reference, CountedString& key);

// --- Fatal errors ---
CountedString DbErrorText(uint16_t code);
bool ErrorFileWrite(const CountedString& name, int32_t record, const CountedString& message);
[[noreturn]] void DatabaseFatal(const CountedString& name, int32_t record);

// --- Database stamp (inside record 0 of the node index) and the open flag ---
extern bool DatabaseOpen;
extern CountedString SourceExtension;  // capacity 3
extern uint8_t StampVersionMajor;
extern uint8_t StampVersionMinor;
extern uint8_t SwePulse;
extern uint16_t ModemValue;
extern uint16_t MaxZone;
extern std::array<uint8_t, 32> ZoneSet;
extern bool StampIncompatible;

void StampRead(CountedString& extension);
void StampWrite();
