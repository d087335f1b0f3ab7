// Node lookup through the compiled file set, and call costing through the dial table.
#include "control/node_lookup.h"

#include <cstring>
#include <string_view>

#include "control/dial_entry.h"
#include "dos/file.h"
#include "frame/system_file.h"
#include "keyed/btree.h"
#include "keyed/file_set.h"
#include "keyed/stamp.h"
#include "text/text_util.h"

namespace {

// The cost memories of "DOM" and "INTL": the first cost read from each entry serves every later number
// that no prefix entry costs, for the rest of the run.
int16_t g_domesticCost = kNoCost;
int16_t g_internationalCost = kNoCost;

// How many bytes of a source line are read for an entry.
constexpr uint32_t kLineBytes = 128;

struct FlagName {
  const char* text;
  uint32_t bit;
};
constexpr FlagName kFlagTable[] = {
    {"CM", NodeFlag::kCM},   {"MO", NodeFlag::kMO},   {"HST", NodeFlag::kHST}, {"H96", NodeFlag::kH96},
    {"PEP", NodeFlag::kPEP}, {"MAX", NodeFlag::kMAX}, {"XA", NodeFlag::kXA},   {"XB", NodeFlag::kXB},
    {"XR", NodeFlag::kXR},   {"XP", NodeFlag::kXP},   {"XW", NodeFlag::kXW},   {"MNP", NodeFlag::kMNP},
    {"V29", NodeFlag::kV29}, {"V32", NodeFlag::kV32}, {"V33", NodeFlag::kV33}, {"V34", NodeFlag::kV34},
    {"V42", NodeFlag::kV42},
};

void PutText(uint8_t* at, const CountedString& text) {
  at[0] = static_cast<uint8_t>(text.length());
  std::memcpy(at + 1, text.data(), static_cast<size_t>(text.length()));
}

void GetText(const uint8_t* at, CountedString& text) {
  const int n = at[0] > text.capacity() ? text.capacity() : at[0];
  text.Assign(std::string_view(reinterpret_cast<const char*>(at + 1), static_cast<size_t>(n)));
}

// The 8-byte address part of a node key: zone, net, node and point, each high byte first.
CountedString AddressKey(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  uint8_t bytes[8];
  PutBe16(bytes, zone);
  PutBe16(bytes + 2, net);
  PutBe16(bytes + 4, node);
  PutBe16(bytes + 6, point);
  return CountedString(std::string_view(reinterpret_cast<const char*>(bytes), 8));
}

// The first index entry at or after the address; true when it is that address's entry.
bool SearchAddress(const CountedString& addressKey, LookupHit& hit) {
  CountedString key(addressKey.view());
  int32_t reference = 0;
  KeySearch(FileSet.NodeIndex, reference, key);
  if (!DbOk || key.length() < 8 || key.view().substr(0, 8) != addressKey.view()) return false;
  hit.key = key;
  hit.reference = reference;
  return true;
}

// The next comma-separated field of line from pos, at most `keep` characters of it; pos moves past the
// comma (or to the end of the line when there is none).
CountedString NextField(std::string_view line, size_t& pos, int keep) {
  CountedString field;
  if (pos > line.size()) return field;
  const size_t comma = line.find(',', pos);
  const size_t end = comma == std::string_view::npos ? line.size() : comma;
  field.Assign(line.substr(pos, end - pos).substr(0, static_cast<size_t>(keep)));
  pos = comma == std::string_view::npos ? line.size() + 1 : comma + 1;
  return field;
}

// The bytes read from a source, from the name field of a nodelist line on; only the line itself counts.
void FillFromLine(std::string_view bytes, NodeRecord& record) {
  const size_t lineEnd = bytes.find_first_of("\r\n");
  const std::string_view line = bytes.substr(0, lineEnd);
  size_t pos = 0;
  record.Name = NextField(line, pos, 29);
  BlankChar(record.Name, '_');
  record.Location = NextField(line, pos, 39);
  BlankChar(record.Location, '_');
  record.Sysop = NextField(line, pos, 35);
  BlankChar(record.Sysop, '_');
  record.Phone = NextField(line, pos, 39);
  record.Speed = SpeedCode(NextField(line, pos, 5));
  CountedString flags;
  if (pos < line.size()) flags.Assign(line.substr(pos, 40));
  record.Flags = FlagBits(flags);
}

bool ReadInternalRecord(int32_t number, NodeRecord& record) {
  if (!FileSet.InternalDbOpen) return false;
  // A reference outside the file's slots names no record; reading it would end the run.
  if (number < 1 || number >= DataLength(FileSet.InternalDb)) return false;
  uint8_t bytes[kNodeRecordSize];
  RecordGet(FileSet.InternalDb, number, bytes);
  record = DecodeNodeRecord(bytes);
  return true;
}

bool ReadSourceLine(int handle, bool open, uint32_t position, const char* tag, NodeRecord& record) {
  if (!open) return false;
  if (FileSeek(handle, static_cast<int32_t>(position), 0) == -1) return false;
  char bytes[kLineBytes];
  const int32_t got = FileRead(handle, bytes, kLineBytes);
  if (got <= 0) return false;
  FillFromLine(std::string_view(bytes, static_cast<size_t>(got)), record);
  record.Source = tag;
  return true;
}

bool LookupEntry(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, NodeRecord& record, LookupHit& hit) {
  if (!DatabaseOpen) return false;
  const uint16_t ownZone = SystemConfig.OwnAddress.zone;
  const uint16_t searchZone = zone == 0 ? ownZone : zone;
  bool found = SearchAddress(AddressKey(searchZone, net, node, point), hit);
  if (!found && (zone == 0 || zone == ownZone)) {
    const DatabaseStamp& stamp = FileSet.Stamp;
    for (int z = 1; z <= stamp.MaxZone && !found; ++z) {
      if (z == ownZone || !(stamp.ZoneSet[static_cast<size_t>((z & 0xFF) / 8)] & (1u << (z % 8)))) continue;
      found = SearchAddress(AddressKey(static_cast<uint16_t>(z), net, node, point), hit);
    }
  }
  if (!found) return false;

  const uint32_t reference = static_cast<uint32_t>(hit.reference);
  const uint32_t position = reference & 0xFFFFFFu;
  switch (reference >> 24) {
    case 0x01:
      return ReadInternalRecord(static_cast<int32_t>(position), record);
    case 0x00:
      if (!ReadSourceLine(FileSet.NodelistSource, FileSet.NodelistSourceOpen, position, "1", record)) return false;
      break;
    case 0x10:
      if (!ReadSourceLine(FileSet.PrivateList, FileSet.PrivateListOpen, position, "2", record)) return false;
      break;
    case 0x20:
      if (!ReadSourceLine(FileSet.PointList, FileSet.PointListOpen, position, "3", record)) return false;
      break;
    default:
      return false;
  }
  const CountedString& key = hit.key;
  record.Zone = static_cast<uint16_t>((key[0] << 8) | key[1]);
  record.Point = static_cast<uint16_t>((key[6] << 8) | key[7]);
  record.BossNet = static_cast<uint16_t>(key[8] | (key[9] << 8));
  record.BossNode = static_cast<uint16_t>(key[10] | (key[11] << 8));
  record.Kind = key[12];
  record.Net = net;
  record.Node = node;
  return true;
}

bool BeginsWith(const CountedString& text, std::string_view prefix) {
  return text.view().substr(0, prefix.size()) == prefix;
}

// The cost of a dial table entry under key, when the index holds one; the entry's bytes into entry.
bool ReadDialEntry(CountedString key, DialEntry& entry) {
  int32_t record = 0;
  KeyFind(FileSet.DialIndex, record, key);
  if (!DbOk) return false;
  if (record < 1 || record >= DataLength(FileSet.DialData)) return false;
  uint8_t bytes[kDialEntrySize];
  RecordGet(FileSet.DialData, record, bytes);
  entry = DecodeDialEntry(bytes);
  return true;
}

}  // namespace

NodeRecordBytes EncodeNodeRecord(const NodeRecord& r) {
  NodeRecordBytes b{};
  PutLe32(&b[0], r.EngineWord);
  b[4] = r.Kind;
  PutLe16(&b[5], r.Node);
  PutLe16(&b[7], r.Net);
  PutLe16(&b[9], r.Zone);
  PutLe16(&b[11], r.Point);
  PutLe16(&b[13], r.BossNode);
  PutLe16(&b[15], r.BossNet);
  PutLe16(&b[17], static_cast<uint16_t>(r.Cost));
  PutLe32(&b[19], r.Flags);
  b[23] = r.Speed;
  PutText(&b[24], r.Name);
  PutText(&b[55], r.Phone);
  PutText(&b[96], r.Location);
  PutText(&b[137], r.Sysop);
  PutText(&b[174], r.Source);
  return b;
}

NodeRecord DecodeNodeRecord(const uint8_t* b) {
  NodeRecord r;
  r.EngineWord = GetLe32(b);
  r.Kind = b[4];
  r.Node = GetLe16(b + 5);
  r.Net = GetLe16(b + 7);
  r.Zone = GetLe16(b + 9);
  r.Point = GetLe16(b + 11);
  r.BossNode = GetLe16(b + 13);
  r.BossNet = GetLe16(b + 15);
  r.Cost = static_cast<int16_t>(GetLe16(b + 17));
  r.Flags = GetLe32(b + 19);
  r.Speed = b[23];
  GetText(b + 24, r.Name);
  GetText(b + 55, r.Phone);
  GetText(b + 96, r.Location);
  GetText(b + 137, r.Sysop);
  GetText(b + 174, r.Source);
  return r;
}

uint32_t FlagBits(const CountedString& flags) {
  uint32_t bits = 0;
  for (const FlagName& f : kFlagTable)
    if (flags.view().find(f.text) != std::string_view::npos) bits |= f.bit;
  return bits;
}

uint8_t SpeedCode(const CountedString& speed) {
  switch (speed[0]) {
    case '2':
      return 5;
    case '3':
      return 2;
    case '4':
      return 6;
    case '9':
      return 7;
    default:
      return 4;  // "1", anything else, an empty text
  }
}

bool NodeLookup(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, NodeRecord& record, bool costWanted,
                LookupHit* hit) {
  record = NodeRecord();
  LookupHit found;
  if (!LookupEntry(zone, net, node, point, record, found)) {
    record = NodeRecord();
    return false;
  }
  if (hit) *hit = found;
  if (costWanted && !BeginsWith(LowerText(record.Phone), "-u")) CostLookup(record.Phone, record.Cost, record.Speed);
  return true;
}

void CostLookup(const CountedString& number, int16_t& cost, uint8_t& speedCode) {
  cost = kNoCost;
  CountedString own = NumberText(SystemConfig.CountryCode);
  own += "-";
  const bool domestic = BeginsWith(number, own.view());
  const int length = number.length();
  if (length == 0) return;

  DialEntry entry;
  for (int n = length; n >= 1 && cost == kNoCost; --n) {
    if (!ReadDialEntry(CountedString(number.view().substr(0, static_cast<size_t>(n))), entry)) continue;
    if (entry.Cost != kNoCost) cost = entry.Cost;
    if (entry.Speed != 0) speedCode = SpeedCode(NumberText(entry.Speed));
  }
  if (cost != kNoCost) return;

  int16_t& memory = domestic ? g_domesticCost : g_internationalCost;
  if (memory != kNoCost) {
    cost = memory;
    return;
  }
  if (ReadDialEntry(CountedString(domestic ? "DOM" : "INTL"), entry)) {
    cost = entry.Cost;
    memory = entry.Cost;
  }
}

void CostMemoryReset() {
  g_domesticCost = kNoCost;
  g_internationalCost = kNoCost;
}
