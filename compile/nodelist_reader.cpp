#include "compile/nodelist_reader.h"

#include <cstring>

#include "dos/file.h"

namespace {

constexpr uint8_t kComma = 44;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kSemicolon = 59;

bool IsSeparator(uint8_t c) { return c == kComma || c == kCarriageReturn || c == kLineFeed; }

// Reads the next block. A read error is taken as a block of no bytes: the source ends there.
void Refill(NodelistReader& r) {
  r.buffer.fill(0);
  int32_t got = r.handle != kNoHandle ? FileRead(r.handle, r.buffer.data(), kReaderBlockSize) : 0;
  if (got < 0) got = 0;
  if (got > kReaderBlockSize) got = kReaderBlockSize;
  r.count = got;
  r.SourcePosition = r.blocks * static_cast<uint32_t>(kReaderBlockSize) + 1;
  r.blocks += 1;
  r.index = 1;
}

// True when a byte stands at the current index. The index passes 20,000 only after a full block (or
// before the first one), so that is when the next block is read.
bool HaveByte(NodelistReader& r) {
  if (r.index > kReaderBlockSize) Refill(r);
  return r.index <= r.count;
}

uint8_t Current(const NodelistReader& r) { return r.buffer[static_cast<size_t>(r.index - 1)]; }

void Advance(NodelistReader& r) {
  r.index += 1;
  r.SourcePosition += 1;
}

void PassSeparators(NodelistReader& r) {
  while (HaveByte(r) && IsSeparator(Current(r))) Advance(r);
}

}  // namespace

void ReaderStart(NodelistReader& reader, int handle) {
  reader.handle = handle;
  reader.SourcePosition = 1;
  reader.blocks = 0;
  reader.count = 0;
  reader.index = kReaderBlockSize + 1;
}

void ReadField(NodelistReader& reader, CountedString& text) {
  text.Clear();
  PassSeparators(reader);
  if (!HaveByte(reader)) return;
  if (Current(reader) == kSemicolon) {
    SkipLine(reader);
    return;
  }
  char token[CountedString::kMaxCapacity];
  int kept = 0;
  while (HaveByte(reader)) {
    const uint8_t c = Current(reader);
    if (IsSeparator(c)) break;
    if (c == kSemicolon) {  // a comment inside the token: the token is dropped with the rest of the line
      SkipLine(reader);
      return;
    }
    if (kept < CountedString::kMaxCapacity) token[kept++] = static_cast<char>(c);
    Advance(reader);
  }
  text.Assign(std::string_view(token, static_cast<size_t>(kept)));
}

void SkipField(NodelistReader& reader) {
  PassSeparators(reader);
  while (HaveByte(reader) && !IsSeparator(Current(reader))) Advance(reader);
}

// Stops at a line feed as well as at a carriage return: a nodelist with LF-only line ends would
// otherwise be swallowed whole by the first skipped line.
void SkipLine(NodelistReader& reader) {
  while (HaveByte(reader)) {
    const uint8_t c = Current(reader);
    if (c == kCarriageReturn || c == kLineFeed) break;
    Advance(reader);
  }
}

bool SourceAtEnd(const NodelistReader& reader) {
  return reader.count < kReaderBlockSize && reader.index >= reader.count;
}

// Only the first three characters count. The keyword rule is taken as it stands: "Private" begins with
// "pri", which is no keyword, so such an entry is a Node.
EntryKind ClassifyEntry(const CountedString& token) {
  if (token.length() < 3) return EntryKind::Node;
  char letters[4] = {};
  for (int i = 0; i < 3; ++i) {
    uint8_t c = token[i];
    if ((c & 0x20) == 0) c = static_cast<uint8_t>(c + 0x20);
    letters[i] = static_cast<char>(c);
  }
  static const char kKeywords[] = "zonreghoshubpvtholdowpoibos";
  static const EntryKind kKinds[] = {EntryKind::Zone, EntryKind::Region, EntryKind::Host,
                                     EntryKind::Hub,  EntryKind::Pvt,    EntryKind::Hold,
                                     EntryKind::Down, EntryKind::Point,  EntryKind::Boss};
  const char* found = std::strstr(kKeywords, letters);
  if (found == nullptr) return EntryKind::Node;
  const long at = found - kKeywords;
  if (at % 3 != 0) return EntryKind::Node;  // a match spanning two keywords, such as "onr"
  return kKinds[at / 3];
}
