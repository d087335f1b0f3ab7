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

struct NodelistReader {
  int handle = kNoHandle;
  // Buffer positions 1..20,000 are elements 0..19,999.
  std::array<uint8_t, kReaderBlockSize> buffer{};
  int32_t count = 0;                     // bytes the last block delivered
  int32_t index = kReaderBlockSize + 1;  // 1..20,001; 20,001: no block read yet
  uint32_t blocks = 0;
  uint32_t SourcePosition = 1;
};

// REQUIRES: handle is an open source file positioned at its start.
void ReaderStart(NodelistReader& reader, int handle);
// The next token, or the empty text for a comment or when no token is left.
void ReadField(NodelistReader& reader, CountedString& text);
// Passes over the next token; a semicolon is an ordinary character here.
void SkipField(NodelistReader& reader);
// Moves to the next carriage return or line feed (which is left for the next token to pass over).
void SkipLine(NodelistReader& reader);
// True when the last block was short and the current index is at or past its count.
bool SourceAtEnd(const NodelistReader& reader);

// Classifies token 1 of a line by its first three letters (any case).
EntryKind ClassifyEntry(const CountedString& token);
