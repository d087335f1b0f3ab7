#include "compile/nodelist_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dos/file.h"

namespace {

constexpr uint8_t kComma = 44;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kSemicolon = 59;

// Byte classes for the scans: separators end a token; ReadField also stops at a semicolon; a line ends
// at a carriage return or a line feed.
struct ByteSets {
  bool separator[256] = {};
  bool tokenEnd[256] = {};  // separators and the semicolon
  ByteSets() {
    for (uint8_t c : {kComma, kCarriageReturn, kLineFeed}) separator[c] = tokenEnd[c] = true;
    tokenEnd[kSemicolon] = true;
  }
};
const ByteSets kSets;

// The first stop byte in [p, end), or end when there is none. With `semicolon` false the stop bytes are
// the separators, with it true the semicolon too (the two sets of ByteSets). Sixteen bytes at
// a time where the processor compares them so.
const uint8_t* FindStop(const uint8_t* p, const uint8_t* end, bool semicolon) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(static_cast<char>(kComma));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i semi = _mm_set1_epi8(static_cast<char>(semicolon ? kSemicolon : kComma));
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, cr)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, semi)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  const bool* stop = semicolon ? kSets.tokenEnd : kSets.separator;
  while (p < end && !stop[*p]) ++p;
  return p;
}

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

// The bytes from the current index to the end of the block's data. REQUIRES: HaveByte.
const uint8_t* SpanStart(const NodelistReader& r) { return r.buffer.data() + (r.index - 1); }
const uint8_t* SpanEnd(const NodelistReader& r) { return r.buffer.data() + r.count; }

void AdvanceBy(NodelistReader& r, int32_t n) {
  r.index += n;
  r.SourcePosition += static_cast<uint32_t>(n);
}

// Passes over the bytes that are no stop bytes (the separators, with `semicolon` the semicolon too), a
// block at a time, refilling as needed. True when it stands on a stop byte, false at the end of the data. Each pass over the block is one scan of memory.
bool ScanTo(NodelistReader& r, bool semicolon) {
  while (HaveByte(r)) {
    const uint8_t* p = SpanStart(r);
    const uint8_t* end = SpanEnd(r);
    const uint8_t* q = FindStop(p, end, semicolon);
    AdvanceBy(r, static_cast<int32_t>(q - p));
    if (q < end) return true;
  }
  return false;
}

// Passes over separators; true when a byte other than a separator stands at the current index.
bool PassSeparators(NodelistReader& r) {
  while (HaveByte(r)) {
    const uint8_t* p = SpanStart(r);
    const uint8_t* end = SpanEnd(r);
    const uint8_t* q = p;
    while (q < end && kSets.separator[*q]) ++q;
    AdvanceBy(r, static_cast<int32_t>(q - p));
    if (q < end) return true;
  }
  return false;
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
  if (!PassSeparators(reader)) return;
  if (Current(reader) == kSemicolon) {
    SkipLine(reader);
    return;
  }
  char token[CountedString::kMaxCapacity];
  int kept = 0;
  // The token's bytes, block by block, up to a separator or a semicolon; at most 255 of them are kept.
  while (HaveByte(reader)) {
    const uint8_t* p = SpanStart(reader);
    const uint8_t* end = SpanEnd(reader);
    const uint8_t* q = FindStop(p, end, true);
    const int32_t n = static_cast<int32_t>(q - p);
    const int room = CountedString::kMaxCapacity - kept;
    const int take = n < room ? n : room;
    std::memcpy(token + kept, p, static_cast<size_t>(take));
    kept += take;
    AdvanceBy(reader, n);
    if (q == end) continue;  // the token may go on in the next block
    if (*q == kSemicolon) {  // a comment inside the token: the token is dropped with the rest of the line
      SkipLine(reader);
      return;
    }
    break;  // a separator ends the token
  }
  text.Assign(std::string_view(token, static_cast<size_t>(kept)));
}

void SkipField(NodelistReader& reader) {
  if (PassSeparators(reader)) ScanTo(reader, false);
}

// Stops at a line feed as well as at a carriage return: a nodelist with LF-only line ends would
// otherwise be swallowed whole by the first skipped line.
void SkipLine(NodelistReader& reader) {
  while (HaveByte(reader)) {
    const uint8_t* p = SpanStart(reader);
    const size_t n = static_cast<size_t>(SpanEnd(reader) - p);
    const void* cr = std::memchr(p, kCarriageReturn, n);
    const size_t upTo = cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - p) : n;
    const void* lf = std::memchr(p, kLineFeed, upTo);
    const size_t stop = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - p) : upTo;
    AdvanceBy(reader, static_cast<int32_t>(stop));
    if (stop < n) return;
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
