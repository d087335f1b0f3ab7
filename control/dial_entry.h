// DialEntry: one record of the dial table PHONE.MGA (49 bytes, numbers little-endian), indexed by number
// prefix in PHONE.MGX (key length 20, no duplicates). "DOM" and "INTL" hold the entries for domestic and
// international numbers that no prefix covers.
//
//   offset  size  field
//   0       4     engine word (0 in a stored entry; the data file's chain of freed records)
//   4       41    DialText: length byte and up to 40 characters ("=": the number is not changed)
//   45      2     Cost: signed; -32768 means no cost was given
//   47      2     Speed: bits per second; 0 means none
#pragma once

#include <array>
#include <cstdint>

#include "text/counted_string.h"

constexpr uint16_t kDialEntrySize = 49;
constexpr uint8_t kDialKeyLength = 20;
constexpr int16_t kNoCost = -32768;

struct DialEntry {
  CountedString DialText{40};
  int16_t Cost = 0;
  uint16_t Speed = 0;
};

using DialRecordBytes = std::array<uint8_t, kDialEntrySize>;

// The record's bytes; the characters after the text's length are zero, so equal entries give equal bytes.
DialRecordBytes EncodeDialEntry(const DialEntry& entry);
// Reads a record's bytes; a length byte above 40 is cut to 40.
DialEntry DecodeDialEntry(const uint8_t* bytes);
