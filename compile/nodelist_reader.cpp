#include "compile/nodelist_reader.h"

#include <cstring>

#include "dos/file.h"

namespace nodelist_reader_internal {
namespace {

// Reads the next block. A read error is taken as a block of no bytes: the source ends there. The bytes
// behind the data are zero, as if the buffer had been cleared before the read.
void Refill(NodelistReader& r) {
  int32_t got = r.handle != kNoHandle ? FileRead(r.handle, r.buffer.data(), kReaderBlockSize) : 0;
  if (got < 0) got = 0;
  if (got > kReaderBlockSize) got = kReaderBlockSize;
  std::memset(r.buffer.data() + got, 0, static_cast<size_t>(kReaderBlockSize - got));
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

// Passes over bytes with Scan, a block at a time, refilling as needed: Scan gives the first byte of the
// block's span it does not pass. True when such a byte stands at the current index, false at the end of
// the data. ScanAcross<PassSeparatorsIn> passes separators; ScanAcross<FindStop<k>> passes the bytes that
// are no stop bytes of k.
template <const uint8_t* (*Scan)(const uint8_t*, const uint8_t*)>
bool ScanAcross(NodelistReader& r) {
  while (HaveByte(r)) {
    const uint8_t* p = SpanStart(r);
    const uint8_t* end = SpanEnd(r);
    const uint8_t* q = Scan(p, end);
    AdvanceBy(r, static_cast<int32_t>(q - p));
    if (q < end) return true;
  }
  return false;
}

}  // namespace

std::string_view ReadTokenAcrossBlocks(NodelistReader& reader) {
  if (!ScanAcross<PassSeparatorsIn>(reader)) return {};
  if (Current(reader) == kSemicolon) {
    SkipLine(reader);
    return {};
  }
  char* const token = reader.joined.data();
  int kept = 0;
  // The token's bytes, block by block, up to a separator or a semicolon; at most 255 of them are kept.
  while (HaveByte(reader)) {
    const uint8_t* p = SpanStart(reader);
    const uint8_t* end = SpanEnd(reader);
    const uint8_t* q = FindStop<Stop::TokenEnd>(p, end);
    const int32_t n = static_cast<int32_t>(q - p);
    const int room = CountedString::kMaxCapacity - kept;
    const int take = n < room ? n : room;
    std::memcpy(token + kept, p, static_cast<size_t>(take));
    kept += take;
    AdvanceBy(reader, n);
    if (q == end) continue;  // the token may go on in the next block
    if (*q == kSemicolon) {  // a comment inside the token: the token is dropped with the rest of the line
      SkipLine(reader);
      return {};
    }
    break;  // a separator ends the token
  }
  return TokenView(token, static_cast<size_t>(kept));
}

void SkipFieldAcrossBlocks(NodelistReader& reader) {
  if (ScanAcross<PassSeparatorsIn>(reader)) ScanAcross<FindStop<Stop::Separator>>(reader);
}

void SkipLineAcrossBlocks(NodelistReader& reader) { ScanAcross<FindStop<Stop::LineEnd>>(reader); }

}  // namespace nodelist_reader_internal

void ReaderStart(NodelistReader& reader, int handle) {
  reader.handle = handle;
  reader.SourcePosition = 1;
  reader.blocks = 0;
  reader.count = 0;
  reader.index = kReaderBlockSize + 1;
}

void ReadField(NodelistReader& reader, CountedString& text) { text.Assign(ReadToken(reader)); }

bool SourceAtEnd(const NodelistReader& reader) {
  return reader.count < kReaderBlockSize && reader.index >= reader.count;
}

namespace {
constexpr uint32_t Letters(const char (&word)[4]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(word[0])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(word[1])) << 8) | static_cast<uint8_t>(word[2]);
}
}  // namespace

// Only the first three characters count. The keyword rule is taken as it stands: "Private" begins with
// "pri", which is no keyword, so such an entry is a Node.
EntryKind ClassifyEntry(std::string_view token) {
  if (token.size() < 3) return EntryKind::Node;
  // Bit 5 set in each of the three: upper-case letters become lower-case; other characters with bit 5
  // clear change too, so such a token never matches. Each keyword stands whole in the keyword text
  // "zonreghoshubpvtholdowpoibos" at its own place before anywhere else, so a match that spans two of
  // them there (such as "onr") is no keyword: the three letters are a keyword only when they equal one.
  const auto letter = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(token[i]) | 0x20); };
  switch ((letter(0) << 16) | (letter(1) << 8) | letter(2)) {
    case Letters("zon"):
      return EntryKind::Zone;
    case Letters("reg"):
      return EntryKind::Region;
    case Letters("hos"):
      return EntryKind::Host;
    case Letters("hub"):
      return EntryKind::Hub;
    case Letters("pvt"):
      return EntryKind::Pvt;
    case Letters("hol"):
      return EntryKind::Hold;
    case Letters("dow"):
      return EntryKind::Down;
    case Letters("poi"):
      return EntryKind::Point;
    case Letters("bos"):
      return EntryKind::Boss;
    default:
      return EntryKind::Node;
  }
}

EntryKind ClassifyEntry(const CountedString& token) { return ClassifyEntry(token.view()); }
