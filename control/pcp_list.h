// The PCP list: the operator's list Pcp.Dat of the exchanges that the PCP calling service serves, and
// through which of its nodes, compiled into the fixed-record file Pcp.MGa that the mail system's dialler
// searches when it places a domestic call.
//
// Pcp.Dat lines (upper-cased, ";" comments):
//   NODE name speed      starts a new dial string "*Pcp*" name "/" first two characters of speed "*"
//   PREFIX text          appends the text to the current dial string (and starts a new record)
//   areacode exch ...    exchanges 200..999 of that area code reachable through the current dial string
// An area code that reads as 0 cannot be stored: such a line is ignored with its exchanges.
//
// PcpRecord, 143 bytes, no file header (little-endian):
//   offset  size  field
//   0       2     area code (never 0 in the file)
//   2       25    exchanges 200..399: exchange e present when bit (e-200) mod 8 of byte (e-200) div 8 is set
//   27      25    exchanges 400..599, the same with base 400
//   52      25    exchanges 600..799
//   77      25    exchanges 800..999
//   102     41    dial string: length byte and up to 40 characters, zeros after them
// The four sets are one bit string over 200..999: bit (e-200) of bytes 2..101.
#pragma once

#include <array>
#include <cstdint>

#include "text/counted_string.h"

constexpr uint16_t kPcpRecordSize = 143;

struct PcpRecord {
  uint16_t AreaCode = 0;
  std::array<uint8_t, 100> Exchanges{};
  CountedString DialString{40};
};

using PcpRecordBytes = std::array<uint8_t, kPcpRecordSize>;

PcpRecordBytes EncodePcpRecord(const PcpRecord& record);
// Marks an exchange; numbers outside 200..999 are no exchanges and are passed over.
void AddExchange(PcpRecord& record, uint16_t exchange);

// Compiles Pcp.Dat of the nodelist directory into Pcp.MGa when Pcp.Dat exists; otherwise (and when it
// cannot be read) leaves an existing Pcp.MGa as it is. The new list takes the old one's place only when
// it is complete: a failed write is reported and leaves the old list.
void CompilePcpList();
