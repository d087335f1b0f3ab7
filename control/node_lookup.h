// Node lookup and call costing: what the compiled file set says about the node at an address (NodeLookup,
// filling a NodeRecord from the node index and the entry's source: a nodelist line or a record of the
// internal database), and what a call to a phone number costs and at what speed (CostLookup, from the
// dial table). Both need the file set open (keyed/file_set.h).
//
// NodeRecord: one record of the internal database mgnode.mga (178 bytes, numbers little-endian; texts
// are counted strings whose unused bytes are zero):
//   offset  size  field
//   0       4     engine word (0 in a live record; the data file's free chain otherwise)
//   4       1     entry kind
//   5       2     node
//   7       2     net
//   9       2     zone
//   11      2     point
//   13      2     boss node (node of the system the entry belongs under)
//   15      2     boss net
//   17      2     cost (signed; -32768 no cost known; 0 when not worked out)
//   19      4     flags (capability bits, below)
//   23      1     speed code
//   24      31    system name: length byte + up to 30 characters
//   55      41    phone: length byte + up to 40 characters
//   96      41    location: length byte + up to 40 characters
//   137     37    system operator: length byte + up to 36 characters
//   174     4     source tag: length byte + up to 3 characters ("1" nodelist, "2" private nodelist,
//                 "3" point list; a "4" marks a record made for a PHONE line of the control file)
#pragma once

#include <array>
#include <cstdint>

#include "text/counted_string.h"

constexpr uint16_t kNodeRecordSize = 178;

struct NodeRecord {
  uint32_t EngineWord = 0;
  uint8_t Kind = 0;
  uint16_t Node = 0;
  uint16_t Net = 0;
  uint16_t Zone = 0;
  uint16_t Point = 0;
  uint16_t BossNode = 0;
  uint16_t BossNet = 0;
  int16_t Cost = 0;
  uint32_t Flags = 0;
  uint8_t Speed = 0;
  CountedString Name{30};
  CountedString Phone{40};
  CountedString Location{40};
  CountedString Sysop{36};
  CountedString Source{3};
};

using NodeRecordBytes = std::array<uint8_t, kNodeRecordSize>;

NodeRecordBytes EncodeNodeRecord(const NodeRecord& record);
// Reads a record's bytes; a length byte above a text's capacity is cut to the capacity.
NodeRecord DecodeNodeRecord(const uint8_t* bytes);

// Capability bits of the nodelist flags (a flag counts when its letters occur anywhere in the flags text).
namespace NodeFlag {
constexpr uint32_t kCM = 0x2;
constexpr uint32_t kMO = 0x4;
constexpr uint32_t kHST = 0x8;
constexpr uint32_t kH96 = 0x10;
constexpr uint32_t kPEP = 0x20;
constexpr uint32_t kMAX = 0x40;
constexpr uint32_t kXA = 0x80;
constexpr uint32_t kXB = 0x100;
constexpr uint32_t kXR = 0x200;
constexpr uint32_t kXP = 0x400;
constexpr uint32_t kXW = 0x800;
constexpr uint32_t kMNP = 0x1000;
constexpr uint32_t kV29 = 0x2000;
constexpr uint32_t kV32 = 0x4000;
constexpr uint32_t kV33 = 0x8000;
constexpr uint32_t kV34 = 0x10000;
constexpr uint32_t kV42 = 0x20000;
}  // namespace NodeFlag

// The bits of every flag of the table that occurs in the text as a substring.
uint32_t FlagBits(const CountedString& flags);

// The speed code of a nodelist speed field, from its first character: "1" 4, "2" 5, "3" 2, "4" 6, "9" 7,
// anything else (or an empty text) 4.
uint8_t SpeedCode(const CountedString& speed);

// Where the entry that NodeLookup found came from: its node key and data reference (SourceRef).
struct LookupHit {
  CountedString key{14};
  int32_t reference = 0;
};

// Finds the node at zone:net/node.point (zone 0: the own zone) through the node index, trying the other
// compiled zones when the zone asked for is 0 or the own zone, and fills the record from the entry: a
// nodelist line read from its source (only that line: the bytes are cut at the first CR or LF) or a
// record of the internal database as stored. With cost wanted, the cost and speed code come from
// CostLookup of the entry's phone number (not for numbers beginning with "-u", any case). False, with a
// cleared record, when the set is not open, the address is not indexed, the source is not open or gives
// no byte, or the database record cannot be read. hit, when given, receives the entry found.
bool NodeLookup(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, NodeRecord& record, bool costWanted,
                LookupHit* hit = nullptr);

// The cost of a call to the number and possibly its speed code, from the dial table: the longest prefix
// of the number whose entry carries a cost; of the entries visited, the shortest that names a speed sets
// the speed code. Without a prefix cost, the "DOM" entry (numbers beginning with the own country code and
// "-") or the "INTL" entry; the first cost read from each is remembered for the rest of the run.
// cost is -32768 when nothing gives one. The speed code is changed only by an entry that names a speed.
void CostLookup(const CountedString& number, int16_t& cost, uint8_t& speedCode);

// Forgets the remembered "DOM" and "INTL" costs, as at the start of the program.
void CostMemoryReset();
