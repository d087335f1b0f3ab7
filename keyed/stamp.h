// The database stamp inside record 0 of the node index, read and written with plain file operations (it
// is available before the engine is), and the DatabaseOpen flag that allows keyed searches.
//
// Stamp layout in record 0 of "Nodelist.Mgx" (the engine itself uses bytes 0..13; every header write of
// the node index clears the rest, so the stamp is written after its last close or flush):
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

extern bool DatabaseOpen;
extern CountedString SourceExtension;  // capacity 3
extern uint8_t StampVersionMajor;
extern uint8_t StampVersionMinor;
extern uint8_t SwePulse;
extern uint16_t ModemValue;
extern uint16_t MaxZone;
extern std::array<uint8_t, 32> ZoneSet;
extern bool StampIncompatible;

constexpr uint8_t kStampMajor = 2;
constexpr uint8_t kStampMinor = 3;

// Reads the stamp: the extension into `extension` (empty when the node index is missing), every other
// field and StampIncompatible into the shared variables. Reports nothing.
void StampRead(CountedString& extension);
// Writes the stamp from the shared variables (the extension in lower case); nothing when the node index
// cannot be opened for writing. Reports nothing.
void StampWrite();
// The same for the node index at a given path (a node index written under its staged name).
void StampReadFrom(const CountedString& nodeIndexPath, CountedString& extension);
void StampWriteTo(const CountedString& nodeIndexPath);
