// The database stamp inside record 0 of the node index, read and written with plain file operations (it
// is available before the engine is), and the DatabaseOpen flag that allows keyed searches.
//
// Stamp layout in record 0 of "Nodelist.Mgx" (the engine itself uses bytes 0..13; every header write of
// the node index clears the rest, so the stamp is written after its last close or flush, or with its last
// header write, IndexCloseWithHeaderBytes):
//   offset  size  field
//   14      242   zero
//   256     4     SourceExtension: length byte and 3 characters, lower case ("pvt": the private list)
//   260     1     version major (2)
//   261     1     version minor (3)
//   262     1     SwePulse (0 or 1)
//   263     2     ModemValue
//   265     7     zero
//   272     2     MaxZone: the highest zone compiled
//   274     32    ZoneSet: zone z in byte z div 8, bit z mod 8
//   306..         zero to the end of record 0
#pragma once

#include <array>
#include <cstdint>

#include "text/counted_string.h"

constexpr uint8_t kStampMajor = 2;
constexpr uint8_t kStampMinor = 3;
// Record 0 bytes 256..305: the stamp as one block.
constexpr int32_t kStampBlockOffset = 256;
constexpr uint32_t kStampBlockSize = 50;

// The stamp's fields as one value: read by StampRead, handed to StampWrite.
struct DatabaseStamp {
  CountedString SourceExtension{3};
  uint8_t VersionMajor = kStampMajor;  // as read; StampWrite always writes kStampMajor.kStampMinor
  uint8_t VersionMinor = kStampMinor;
  uint8_t SwePulse = 0;
  uint16_t ModemValue = 0;
  uint16_t MaxZone = 0;
  std::array<uint8_t, 32> ZoneSet{};
  // Set by StampRead when the stamp cannot be read or its version is not 2.1 to 2.4; kept as it was when
  // there is no node index to read.
  bool Incompatible = false;
};

// Keyed searches (KeyFind, KeySearch, KeyNext) answer not-found while this is off. The compile driver
// turns it on for a compilation and off once the indexes are written.
extern bool DatabaseOpen;

// Reads the stamp of the node index into `stamp`. A missing node index empties the extension and leaves
// every other field as it was; fields the read does not reach keep their values too (whatever part of
// the zone block arrives replaces the values held). Reports nothing.
void StampRead(DatabaseStamp& stamp);
// Writes the stamp (the extension in lower case, the version 2.3); nothing when the node index cannot be
// opened for writing. Reports nothing, but ends the run through the engine's fatal report when a stamp it
// began is not written whole.
void StampWrite(const DatabaseStamp& stamp);
// StampRead for the node index at a given path (one written under its staged name).
void StampReadFrom(const CountedString& nodeIndexPath, DatabaseStamp& stamp);
// The same into the node index at path (a staged node index before it is put in place); true when the
// whole stamp was written.
bool StampWrite(const DatabaseStamp& stamp, const CountedString& path);
// The bytes StampWrite writes, as they lie from kStampBlockOffset on (the extension in lower case, the
// version 2.3, bytes 265..271 zero): for a node index that takes its stamp with its last header write.
std::array<uint8_t, kStampBlockSize> StampBlock(const DatabaseStamp& stamp);
// Takes the stamp off the node index at path (an empty extension, which no freshness check takes as
// current) and makes that reach the disk. False when the file cannot be opened or written.
bool StampClear(const CountedString& path);
