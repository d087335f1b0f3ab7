// Text, number and address utilities shared by every part of NODECOMP.
// Pure operations on CountedString values: no file, screen or state between calls.
// Characters are code page 437 bytes; case conversion knows the ASCII letters and eight accented pairs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/counted_string.h"

// Zone, net, node and point of a network address.
struct NetAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};

// --- Case and blanking ---
uint8_t UpperChar(uint8_t c);
uint8_t LowerChar(uint8_t c);
void UpperInPlace(CountedString& text);
CountedString UpperText(const CountedString& text);
CountedString LowerText(const CountedString& text);
CountedString CapitaliseWords(const CountedString& text);
void TrimRight(CountedString& text);
void BlankChar(CountedString& text, char c);
CountedString BlankedCopy(const CountedString& text, char c);
CountedString RepeatChar(char c, int count);
// Copies bytes up to the first zero byte or `maximum` bytes (at most 255), whichever comes first.
CountedString TextFromZeroTerminated(const uint8_t* chars, int maximum);

// --- Numbers ---
// Reads a decimal or $-hexadecimal number with optional sign after leading spaces.
// errorPos is 0 when the whole text was used, else the 1-based position of the first unusable character.
int32_t ReadNumber(const CountedString& text, int* errorPos);
// Lenient 16-bit reading of nodelist and control file fields.
uint16_t ParseNumber(const CountedString& text);
// The same for a text held elsewhere (at most 255 characters count, as in a CountedString).
uint16_t ParseNumber(std::string_view text);
CountedString NumberText(uint16_t value);
CountedString LongText(int32_t value);

// --- Words ---
CountedString FileExtension(const CountedString& fileName);
// position: the 1-based index into the line where the last word ended, 0 before the first character.
CountedString NextWord(const CountedString& line, int& position);
// A set of byte values for ContainsNone.
struct CharSet {
  bool member[256] = {};
  CharSet() = default;
  explicit CharSet(std::string_view chars) {
    for (char c : chars) member[static_cast<uint8_t>(c)] = true;
  }
};
bool ContainsNone(const CountedString& text, const CharSet& set);

// --- User key ---
// Turns the name (in place) into the 24-character user key: name part of 15, the eight address bytes of
// the node key (positions 1..8 of nodeKey, a 14-character node key text), then its entry kind (position 13).
void MakeUserKey(CountedString& name, const CountedString& nodeKey);
// The user key of a system operator's name as a nodelist writes it, with underscores for blanks: the 24
// characters MakeUserKey gives for the name (at most 255 characters of it) after BlankChar of '_', written
// to key. nodeKey: the node key's 14 characters.
void MakeUserKeyOfListName(std::string_view name, const uint8_t* nodeKey, uint8_t* key);

// --- Addresses ---
bool ParseAddress(const CountedString& text, NetAddress& address, uint16_t defaultZone);
std::string AddressText(const NetAddress& a);  // zone:net/node.point

// --- Dates and times ---
CountedString DateText(int year, int month, int day, char separator, int order);
CountedString TimeText(int hour, int minute, char separator, int flags);

// --- Byte order helpers for fixed-size records ---
inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLe64(const uint8_t* p) { return GetLe32(p) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32); }
inline uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Eight bytes high byte first: as numbers they order as the bytes do one by one.
inline uint64_t GetBe64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#elif !defined(__BYTE_ORDER__)
  v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
#endif
  return v;
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  PutLe32(p, static_cast<uint32_t>(v));
  PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
// The FNV-1a hash of the bytes (32 bits): the check of the small records kept with the compiled set.
inline uint32_t Fnv1a(const uint8_t* bytes, size_t count) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}
inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
