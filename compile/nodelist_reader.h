// The nodelist token reader and entry classification.
//
// A nodelist source (the numbered nodelist, MGNET.PVT, MGPOINT.PVT) is read as one continuous stream of
// bytes in blocks of 20,000 bytes, without any per-line file access. Tokens are maximal runs of bytes that
// are not separators (comma, carriage return, line feed); any run of separators, with or without line
// ends, separates two tokens, so empty values are no tokens and tokens run on across line ends. A
// semicolon starts a comment for ReadField. SourcePosition is the 1-based file offset of the byte at the
// current index; after ReadField or SkipField it is the offset of the separator that ended the token,
// which is the 0-based offset of the byte after it.
//
// A token keeps at most 255 characters: the rest of a longer token is passed over (semicolon rule
// included) and SourcePosition ends at the separator after the whole token.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dos/file.h"
#include "text/counted_string.h"

// The kind of a nodelist entry, stored as one byte in the key records. Code 8 is not used.
enum class EntryKind : uint8_t {
  Node = 0,
  Zone = 1,
  Region = 2,
  Host = 3,
  Hub = 4,
  Pvt = 5,
  Hold = 6,
  Down = 7,
  Point = 9,
  Boss = 10,
};

constexpr int32_t kReaderBlockSize = 20000;
// Zero bytes behind the block, so that the scans may look at sixteen bytes at a time up to its end.
constexpr int32_t kReaderTailBytes = 16;

struct NodelistReader {
  int handle = kNoHandle;
  // Buffer positions 1..20,000 are elements 0..19,999; the elements behind them stay zero.
  std::array<uint8_t, kReaderBlockSize + kReaderTailBytes> buffer{};
  int32_t count = 0;                     // bytes the last block delivered
  int32_t index = kReaderBlockSize + 1;  // 1..20,001; 20,001: no block read yet
  uint32_t blocks = 0;
  uint32_t SourcePosition = 1;
  // A token that runs on from one block into the next is gathered here.
  std::array<char, CountedString::kMaxCapacity> joined{};
};

// REQUIRES: handle is an open source file positioned at its start.
void ReaderStart(NodelistReader& reader, int handle);
// The next token, or the empty text for a comment or when no token is left.
void ReadField(NodelistReader& reader, CountedString& text);
// ReadField without the copy: the token's characters (at most 255) where they lie in the reader.
// The view is valid until the next operation on the reader.
inline std::string_view ReadToken(NodelistReader& reader);
// Passes over the next token; a semicolon is an ordinary character here.
inline void SkipField(NodelistReader& reader);
// Moves to the next carriage return or line feed (which is left for the next token to pass over).
inline void SkipLine(NodelistReader& reader);
// True when the last block was short and the current index is at or past its count.
bool SourceAtEnd(const NodelistReader& reader);

// Classifies token 1 of a line by its first three letters (any case).
EntryKind ClassifyEntry(const CountedString& token);
EntryKind ClassifyEntry(std::string_view token);

// The reader's operations are called a few times for every line of a source. Their common case, a token
// or line end that lies inside the block, is taken here where the caller can have it without a call;
// whatever reaches the end of the block (and may need the next one) goes to the general paths.
namespace nodelist_reader_internal {

constexpr uint8_t kComma = 44;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kSemicolon = 59;

inline bool IsSeparator(uint8_t c) { return c == kComma || c == kCarriageReturn || c == kLineFeed; }

// The byte sets the scans stop at: the separators end a token for SkipField; ReadField also stops at a
// semicolon; a line ends at a carriage return or a line feed.
enum class Stop { Separator, TokenEnd, LineEnd };

template <Stop kStop>
bool IsStop(uint8_t c) {
  if (c == kCarriageReturn || c == kLineFeed) return true;
  if (kStop == Stop::LineEnd) return false;
  return c == kComma || (kStop == Stop::TokenEnd && c == kSemicolon);
}

// The first stop byte in [p, end), or end when there is none. Sixteen bytes at a time where the processor
// compares them so. REQUIRES: end lies inside the block (the buffer's tail behind the block makes the 16
// bytes from any p below end readable); stop bytes at or past end do not count.
template <Stop kStop>
const uint8_t* FindStop(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLineFeed));
  for (; p < end; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
    if (kStop != Stop::LineEnd) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kComma))));
    if (kStop == Stop::TokenEnd)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kSemicolon))));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) {
      const uint8_t* q = p + __builtin_ctz(mask);
      return q < end ? q : end;
    }
  }
  return end;
#else
  while (p < end && !IsStop<kStop>(*p)) ++p;
  return p;
#endif
}

inline const uint8_t* PassSeparatorsIn(const uint8_t* p, const uint8_t* end) {
  while (p < end && IsSeparator(*p)) ++p;
  return p;
}

// True when a byte stands at the current index without reading a block.
inline bool ByteInBlock(const NodelistReader& r) { return r.index <= r.count; }
inline const uint8_t* SpanStart(const NodelistReader& r) { return r.buffer.data() + (r.index - 1); }
inline const uint8_t* SpanEnd(const NodelistReader& r) { return r.buffer.data() + r.count; }
inline void AdvanceBy(NodelistReader& r, int32_t n) {
  r.index += n;
  r.SourcePosition += static_cast<uint32_t>(n);
}
inline std::string_view TokenView(const void* chars, size_t n) {
  return std::string_view(static_cast<const char*>(chars),
                          n < CountedString::kMaxCapacity ? n : CountedString::kMaxCapacity);
}

// The general paths, block by block.
std::string_view ReadTokenAcrossBlocks(NodelistReader& reader);
void SkipFieldAcrossBlocks(NodelistReader& reader);
void SkipLineAcrossBlocks(NodelistReader& reader);

}  // namespace nodelist_reader_internal

inline std::string_view ReadToken(NodelistReader& reader) {
  namespace in = nodelist_reader_internal;
  if (in::ByteInBlock(reader)) {
    const uint8_t* const start = in::SpanStart(reader);
    const uint8_t* const end = in::SpanEnd(reader);
    const uint8_t* const p = in::PassSeparatorsIn(start, end);
    if (p < end) {
      const uint8_t* const q = *p == in::kSemicolon ? p : in::FindStop<in::Stop::TokenEnd>(p, end);
      if (q < end) {
        in::AdvanceBy(reader, static_cast<int32_t>(q - start));
        if (*q == in::kSemicolon) {  // a comment: the rest of the line is passed over
          SkipLine(reader);
          return {};
        }
        return in::TokenView(p, static_cast<size_t>(q - p));
      }
    }
  }
  return in::ReadTokenAcrossBlocks(reader);
}

inline void SkipField(NodelistReader& reader) {
  namespace in = nodelist_reader_internal;
  if (in::ByteInBlock(reader)) {
    const uint8_t* const start = in::SpanStart(reader);
    const uint8_t* const end = in::SpanEnd(reader);
    const uint8_t* const p = in::PassSeparatorsIn(start, end);
    if (p < end) {
      const uint8_t* const q = in::FindStop<in::Stop::Separator>(p, end);
      if (q < end) {
        in::AdvanceBy(reader, static_cast<int32_t>(q - start));
        return;
      }
    }
  }
  in::SkipFieldAcrossBlocks(reader);
}

// Stops at a line feed as well as at a carriage return: a nodelist with LF-only line ends would
// otherwise be swallowed whole by the first skipped line.
inline void SkipLine(NodelistReader& reader) {
  namespace in = nodelist_reader_internal;
  if (in::ByteInBlock(reader)) {
    const uint8_t* const start = in::SpanStart(reader);
    const uint8_t* const end = in::SpanEnd(reader);
    const uint8_t* const q = in::FindStop<in::Stop::LineEnd>(start, end);
    if (q < end) {
      in::AdvanceBy(reader, static_cast<int32_t>(q - start));
      return;
    }
  }
  in::SkipLineAcrossBlocks(reader);
}
