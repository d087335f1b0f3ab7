/*
 * Text, number, address and date helpers over CountedString, driven by byte tables built at
 * compile time. Case conversion reads the CaseTables pair (ASCII letters plus eight code page 437
 * pairs), which the case functions and the user-key builders share. ParseNumber reads a field
 * whole when it is plain digits and otherwise retries ReadNumber, deleting each character it
 * rejects. MakeUserKeyOfListName tries an SSE2 path for short names below 128 and falls back to
 * BuildUserKey, and both must give the same 24 bytes.
 */
#include "text/text_util.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Accented pairs of code page 437: lower form, upper form.
constexpr uint8_t kCasePairs[8][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                      {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};

// Both case conversions as tables of every byte, made once from the rules above.
struct CaseTables {
  uint8_t upper[256] = {};
  uint8_t lower[256] = {};
  constexpr CaseTables() {
    // Every byte starts as its own image, so digits, punctuation and unpaired bytes pass through
    // unchanged.
    for (int c = 0; c < 256; ++c) upper[c] = lower[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) upper[c] = static_cast<uint8_t>(c - 32);
    for (int c = 'A'; c <= 'Z'; ++c) lower[c] = static_cast<uint8_t>(c + 32);
    for (const auto& p : kCasePairs) {
      // Each pair sets one direction per table: UpperChar(0x81) is 0x9A and LowerChar(0x9A) is
      // 0x81.
      upper[p[0]] = p[1];
      lower[p[1]] = p[0];
    }
  }
};
// A constexpr object is constant-initialised, so the tables are filled before any dynamic
// initialiser could call UpperChar.
constexpr CaseTables kCase;

// -1 for any byte that is not a hex digit in either case; ReadNumber then reports that byte's
// position.
int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Right-aligns a number below 100 in two places with a leading blank.
void AppendTwoBlank(CountedString& out, int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2d", v % 100);
  out.Append(buf);
}
// Two digits with a leading zero, so minute 5 shows as 05; 100 or more keeps only the last two
// digits.
void AppendTwoZero(CountedString& out, int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  out.Append(buf);
}
// Full decimal, for the leading day or month of DateText.
void AppendPlain(CountedString& out, int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", v);
  out.Append(buf);
}

}  // namespace

uint8_t UpperChar(uint8_t c) { return kCase.upper[c]; }

uint8_t LowerChar(uint8_t c) { return kCase.lower[c]; }

void UpperInPlace(CountedString& text) {
  for (int i = 0; i < text.length(); ++i) text.Set(i, kCase.upper[text[i]]);
}

CountedString UpperText(const CountedString& text) {
  CountedString r(text.view());
  UpperInPlace(r);
  return r;
}

CountedString LowerText(const CountedString& text) {
  CountedString r(text.view());
  for (int i = 0; i < r.length(); ++i) r.Set(i, LowerChar(r[i]));
  return r;
}

CountedString CapitaliseWords(const CountedString& text) {
  CountedString r(text.view());
  bool startsWord = true;
  for (int i = 0; i < r.length(); ++i) {
    const uint8_t c = r[i];
    if (startsWord) r.Set(i, UpperChar(c));
    // Letters, digits and bytes 0x80 to 0xA5 continue a word and keep their case; any other byte
    // makes the next one start a word, so "nodelist.a07" becomes "Nodelist.A07".
    const bool wordChar =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c >= 0x80 && c <= 0xA5);
    startsWord = !wordChar;
  }
  return r;
}

void TrimRight(CountedString& text) {
  int n = text.length();
  while (n > 0 && text[n - 1] == ' ') --n;
  text.Truncate(n);
}

void BlankChar(CountedString& text, char c) {
  const char* chars = text.data();
  for (int i = 0; i < text.length(); ++i)
    if (chars[i] == c) text.Set(i, ' ');
}

CountedString BlankedCopy(const CountedString& text, char c) {
  CountedString r(text.view());
  BlankChar(r, c);
  return r;
}

CountedString RepeatChar(char c, int count) {
  CountedString r;
  // Never more than 255 characters, whatever count asks; a count of 0 or below gives an empty
  // text.
  for (int i = 0; i < count && i < CountedString::kMaxCapacity; ++i) r.Append(c);
  return r;
}

CountedString TextFromZeroTerminated(const uint8_t* chars, int maximum) {
  CountedString r;
  if (maximum > CountedString::kMaxCapacity) maximum = CountedString::kMaxCapacity;
  // chars must hold a zero byte or at least maximum readable bytes (after the cap).
  for (int i = 0; i < maximum && chars[i] != 0; ++i) r.Append(static_cast<char>(chars[i]));
  return r;
}

// One pass: blanks, optional sign, optional '$', then digits to the very end, so blanks after the
// digits are an error too. " -12" gives -12 with errorPos 0, "12x" gives 0 with errorPos 3, and
// "-" gives 0 with errorPos 2.
int32_t ReadNumber(const CountedString& text, int* errorPos) {
  const int len = text.length();
  int i = 0;  // 0-based index of the next character
  while (i < len && text[i] == ' ') ++i;
  bool negative = false;
  if (i < len && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < len && text[i] == '$') {
    hex = true;
    ++i;
  }
  if (i >= len) {  // the text ended before any digit
    *errorPos = len + 1;
    return 0;
  }
  uint32_t value = 0;
  for (; i < len; ++i) {
    const uint8_t c = text[i];
    int d = hex ? HexDigit(c) : ((c >= '0' && c <= '9') ? c - '0' : -1);
    if (d < 0) {
      *errorPos = i + 1;
      return 0;
    }
    // Formed in 64 bits so it cannot wrap before the range test: decimal stops at 2147483647, hex
    // at $FFFFFFFF.
    const uint64_t next = static_cast<uint64_t>(value) * (hex ? 16u : 10u) + static_cast<uint64_t>(d);
    if ((hex && next > 0xFFFFFFFFull) || (!hex && next > 0x7FFFFFFFull)) {
      *errorPos = i + 1;
      return 0;
    }
    value = static_cast<uint32_t>(next);
  }
  *errorPos = 0;
  // A hex value above 2147483647 comes back negative in two's complement: "$FFFFFFFF" gives -1.
  return negative ? static_cast<int32_t>(0u - value) : static_cast<int32_t>(value);
}

uint16_t ParseNumber(const CountedString& text) { return ParseNumber(text.view()); }

uint16_t ParseNumber(std::string_view text) {
  // Most fields are plain decimal digits; up to nine of them read whole, as ReadNumber reads them.
  if (!text.empty() && text.size() <= 9) {
    uint32_t value = 0;
    size_t i = 0;
    for (; i < text.size(); ++i) {
      // Bytes below '0' wrap to large unsigned values, so the single test digit > 9 rejects every
      // non-digit.
      const uint32_t digit = static_cast<uint32_t>(static_cast<uint8_t>(text[i])) - '0';
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    // Nine digits stay below 2147483648, so this gives what ReadNumber would, cut to the low 16
    // bits: "70000" gives 4464.
    if (i == text.size()) return static_cast<uint16_t>(value & 0xFFFFu);
  }
  // The slow path sees at most 255 characters, the CountedString capacity.
  CountedString work(text);
  while (!work.empty()) {
    int err = 0;
    const int32_t v = ReadNumber(work, &err);
    if (err == 0) return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
    // errorPos beyond the length means no digit was left (only blanks, a sign or '$'), which
    // deleting cannot mend.
    if (err > work.length()) return 0;
    // Drops the rejected character and retries: "12a3" loses the 'a' and reads 123, " 5 " loses
    // its last blank and reads 5.
    work.Delete(err - 1, 1);
    // Blanks the deletion leaves at the end go at once instead of costing one pass each.
    TrimRight(work);
  }
  return 0;
}

CountedString NumberText(uint16_t value) {
  char digits[5];
  int n = 0;
  do {
    // Digits fill the five-place buffer from the right (65535 has five); the do-while makes 0 give
    // "0".
    digits[4 - n++] = static_cast<char>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  } while (value != 0);
  return CountedString(std::string_view(digits + 5 - n, static_cast<size_t>(n)));
}

CountedString LongText(int32_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(value));
  return CountedString(buf, 10);
}

CountedString FileExtension(const CountedString& fileName) {
  // Only the first 66 characters are searched and the first dot counts: "archive.tar.gz" gives
  // "tar", a name without a dot an empty text of capacity 3.
  const std::string_view name = fileName.view().substr(0, 66);
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return CountedString(3);
  return CountedString(name.substr(dot + 1, 3), 3);
}

// Any byte of 32 or less separates words. With "ab cd" a call from 0 returns "ab" and leaves
// position 3, the next returns "cd" and leaves 6, and a third returns an empty text.
CountedString NextWord(const CountedString& line, int& position) {
  CountedString result;
  const int len = line.length();
  if (position >= len) return result;
  // line[p] below is 1-based.
  auto at = [&](int p) { return line[p - 1]; };
  while (position < len && (position == 0 || at(position) <= 32)) ++position;
  // The skip stops at len, so when the last character is a blank start equals position and the
  // word is empty.
  const int start = position;
  while (position <= len && at(position) > 32) ++position;
  if (start < position)
    result.Assign(line.view().substr(static_cast<size_t>(start - 1), static_cast<size_t>(position - start)));
  return result;
}

// False on the first byte found in set; an empty text gives true.
bool ContainsNone(const CountedString& text, const CharSet& set) {
  for (int i = 0; i < text.length(); ++i)
    if (set.member[text[i]]) return false;
  return true;
}

namespace {

// Blanks for underscores, then upper case: the two steps a nodelist name takes on its way to a user key.
struct ListNameTable {
  uint8_t map[256] = {};
  constexpr ListNameTable() {
    for (int c = 0; c < 256; ++c) map[c] = kCase.upper[c];
    map[static_cast<uint8_t>('_')] = ' ';
  }
};
constexpr ListNameTable kListNameTable;

// The user key of a name: name part, the node key's eight address characters and its entry kind (position
// 13). With kListName the name's underscores count as blanks (BlankChar of '_' before MakeUserKey); the
// case table turns no other character into a blank.
template <bool kListName>
void BuildUserKey(const uint8_t* name, size_t len, const uint8_t* nodeKey, uint8_t* key) {
  const uint8_t* const table = kListName ? kListNameTable.map : kCase.upper;
  static const uint8_t kNoName[] = {'-', '?', '-'};
  // An empty name is keyed as "-?-", so the search below always has a character to look at.
  if (len == 0) {
    name = kNoName;
    len = sizeof kNoName;
  }
  size_t sep = 0;  // 1-based position of the separating space, 0 = none; the last character never is one
  // Tests characters 1 to len-1 through the table, so a trailing blank belongs to the surname and
  // with kListName an underscore separates as a blank does; for "John Smith" sep is 5.
  for (size_t i = len - 1; i >= 1; --i) {
    if (table[name[i - 1]] == ' ') {
      sep = i;
      break;
    }
  }
  const uint8_t* const surname = name + sep;
  const size_t surnameLength = len - sep;
  // The name part is blank-filled first, so whatever is not written below stays blank up to 15.
  std::memset(key, ' ', 15);
  const size_t taken = surnameLength < 15 ? surnameLength : 15;
  for (size_t i = 0; i < taken; ++i) key[i] = table[surname[i]];
  // Given names follow only if a blank and at least one of their characters fit (13 + 1 + 1 = 15):
  // "John Smith" becomes "SMITH JOHN" with five blanks behind.
  if (sep > 1 && surnameLength <= 13) {
    const size_t given = sep - 1;
    const size_t room = 15 - (surnameLength + 1);
    const size_t n = given < room ? given : room;
    for (size_t i = 0; i < n; ++i) key[surnameLength + 1 + i] = table[name[i]];
  }
  // nodeKey[0..7] go to bytes 15 to 22 and nodeKey[12] to byte 23, filling all 24.
  std::memcpy(key + 15, nodeKey, 8);
  key[23] = nodeKey[12];
}

}  // namespace

void MakeUserKey(CountedString& name, const CountedString& nodeKey) {
  uint8_t node[13];
  for (int i = 0; i < 13; ++i) node[i] = nodeKey[i];  // characters past its length read as 0
  // Built apart from name because BuildUserKey reads the name's bytes to the end; only then does
  // Assign overwrite them.
  uint8_t key[24];
  BuildUserKey<false>(reinterpret_cast<const uint8_t*>(name.data()), static_cast<size_t>(name.length()), node, key);
  name.Assign(std::string_view(reinterpret_cast<const char*>(key), sizeof key));
}

#if defined(__SSE2__)
namespace {

// BuildUserKey<true> for a name of 1 to 16 characters below 128 (most names in a nodelist), sixteen
// characters at a time. False (nothing written) for any other name.
bool BuildUserKeyOfShortName(const uint8_t* name, size_t len, const uint8_t* nodeKey, uint8_t* key) {
  // The empty name goes to BuildUserKey, which alone substitutes "-?-".
  if (len == 0 || len > 16) return false;
  alignas(16) uint8_t chars[16] = {};
  if (len >= 8) {  // two overlapping moves of eight cover the name
    std::memcpy(chars, name, 8);
    // For 11 characters the moves cover 0..7 and 3..10; no byte past the name is read, and the
    // rest of chars stays 0.
    std::memcpy(chars + len - 8, name + len - 8, 8);
  } else {
    for (size_t i = 0; i < len; ++i) chars[i] = name[i];
  }
  __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(chars));
  const unsigned inName = (1u << len) - 1;
  // Bytes of 128 and above may have an accented partner in kCase, which this path does not apply,
  // so such names take BuildUserKey.
  if ((static_cast<unsigned>(_mm_movemask_epi8(v)) & inName) != 0) return false;  // a character of 128 or more
  const __m128i blanks = _mm_set1_epi8(' ');
  const auto select = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  // Upper case (below 128 only a to z change), blanks for underscores and behind the name.
  const __m128i lower =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
  // The signed compares are exact here because every byte is below 128.
  v = _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(32)));
  v = select(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), blanks, v);
  const __m128i position = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Positions beyond len-1 become blanks, covering the zero padding; len-1 is at most 15, so the
  // signed compare holds.
  v = select(_mm_cmpgt_epi8(position, _mm_set1_epi8(static_cast<char>(len - 1))), blanks, v);
  // The separator: the last blank before the final character.
  const unsigned blankAt =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blanks))) & ((1u << (len - 1)) - 1);
  // The highest set bit is the last blank: for "JOHN SMITH" blankAt is 0x10, clz gives 27 and sep
  // is 5, as in BuildUserKey; clz only sees a nonzero value.
  const size_t sep = blankAt != 0 ? static_cast<size_t>(32 - __builtin_clz(blankAt)) : 0;  // 1-based
  const size_t surnameLength = len - sep;
  alignas(16) uint8_t mapped[32];
  _mm_store_si128(reinterpret_cast<__m128i*>(mapped), v);
  // Sixteen blanks behind the name let the unaligned load at mapped + sep (sep at most 15) read
  // the surname followed by blanks inside the buffer.
  _mm_store_si128(reinterpret_cast<__m128i*>(mapped + 16), blanks);
  uint8_t part[32];  // the name part, blank-filled behind what is put in
  _mm_storeu_si128(reinterpret_cast<__m128i*>(part), _mm_loadu_si128(reinterpret_cast<const __m128i*>(mapped + sep)));
  if (sep > 1 && surnameLength <= 13) {  // the given names after the surname and a blank, blanks behind them
    // Keeps the sep-1 characters before the separator and blanks the rest; stored from
    // surnameLength+1 it ends by byte 29, and the blank at part[surnameLength] comes from
    // mapped[len].
    const __m128i given = select(_mm_cmpgt_epi8(position, _mm_set1_epi8(static_cast<char>(sep - 2))), blanks, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(part + surnameLength + 1), given);
  }
  // Taking 15 bytes cuts a long surname or given part just as the scalar loops do.
  std::memcpy(key, part, 15);
  std::memcpy(key + 15, nodeKey, 8);
  key[23] = nodeKey[12];
  return true;
}

}  // namespace
#endif

void MakeUserKeyOfListName(std::string_view name, const uint8_t* nodeKey, uint8_t* key) {
  // At most 255 characters are keyed, as a CountedString would hold.
  const size_t len = name.size() < CountedString::kMaxCapacity ? name.size() : CountedString::kMaxCapacity;
  const uint8_t* const chars = reinterpret_cast<const uint8_t*>(name.data());
#if defined(__SSE2__)
  // When the SSE2 path declines it writes nothing and the generic builder runs.
  if (BuildUserKeyOfShortName(chars, len, nodeKey, key)) return;
#endif
  BuildUserKey<true>(chars, len, nodeKey, key);
}

namespace {
// Any ReadNumber error, trailing text included, rejects the field; a value keeps its low 16 bits.
bool ReadWord16(std::string_view s, uint16_t* out) {
  CountedString t(s);
  int err = 0;
  const int32_t v = ReadNumber(t, &err);
  if (err != 0) return false;
  *out = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
  return true;
}
}  // namespace

// Zone and point may be left out and are set even when the result is false; net and node are 0 on
// failure. "2:280/1.5" gives 2, 280, 1, 5; "280/1" takes defaultZone and point 0.
bool ParseAddress(const CountedString& text, NetAddress& address, uint16_t defaultZone) {
  std::string s(text.view());
  const size_t colon = s.find(':');
  // A colon at position 0 stays in s and makes the net unreadable.
  if (colon != std::string::npos && colon >= 1) {
    if (!ReadWord16(std::string_view(s).substr(0, colon), &address.zone)) address.zone = defaultZone;
    s.erase(0, colon + 1);
  } else {
    address.zone = defaultZone;
  }
  const size_t dot = s.find('.');
  if (dot != std::string::npos && dot >= 1) {
    if (!ReadWord16(std::string_view(s).substr(dot + 1), &address.point)) address.point = 0;
    // Everything from the first dot on is dropped, so "1.2.3" leaves the point text "2.3", which
    // falls back to 0.
    s.erase(dot);
  } else {
    address.point = 0;
  }
  const size_t slash = s.find('/');
  // A slash first or last leaves net or node empty, rejected before reading.
  if (slash == std::string::npos || slash == 0 || slash + 1 == s.size()) return false;
  uint16_t net = 0, node = 0;
  // At most five characters after the slash are read as the node, the digits a 16-bit number has.
  const bool ok = ReadWord16(std::string_view(s).substr(0, slash), &net) &&
                  ReadWord16(std::string_view(s).substr(slash + 1, 5), &node);
  if (ok) {
    address.net = net;
    address.node = node;
  } else {
    address.net = 0;
    address.node = 0;
  }
  return ok;
}

std::string AddressText(const NetAddress& a) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%u:%u/%u.%u", a.zone, a.net, a.node, a.point);
  return buf;
}

CountedString DateText(int year, int month, int day, char separator, int order) {
  CountedString r(8);
  // The year's last two digits, kept non-negative for negative years: 1999 gives 99, 2005 gives 5,
  // printed as 05.
  const int yy = ((year % 10000) + 10000) % 100;
  const char sep[2] = {separator, 0};
  // For 5 March 2024 with '/': order 1 gives "5/03/24", order 2 "24/03/05", any other "3/05/24";
  // capacity 8 holds the longest, "12/31/99".
  switch (order) {
    case 1:  // day, month, year
      AppendPlain(r, day);
      r.Append(sep);
      AppendTwoZero(r, month);
      r.Append(sep);
      AppendTwoZero(r, yy);
      break;
    case 2:  // year, month, day
      AppendTwoZero(r, yy);
      r.Append(sep);
      AppendTwoZero(r, month);
      r.Append(sep);
      AppendTwoZero(r, day);
      break;
    default:  // month, day, year (also for unknown order codes)
      AppendPlain(r, month);
      r.Append(sep);
      AppendTwoZero(r, day);
      r.Append(sep);
      AppendTwoZero(r, yy);
      break;
  }
  return r;
}

CountedString TimeText(int hour, int minute, char separator, int flags) {
  CountedString r(8);
  const char sep[2] = {separator, 0};
  // Bit 0 of flags selects 24-hour form, e.g. " 9:05"; otherwise hour 0 shows as 12a, 12 as 12p
  // and 13 to 23 as 1p to 11p, so 13:05 becomes " 1:05p".
  if (flags & 1) {
    AppendTwoBlank(r, hour);
    r.Append(sep);
    AppendTwoZero(r, minute);
    return r;
  }
  char suffix = 'a';
  int h = hour;
  if (hour >= 13) {
    h = hour - 12;
    suffix = 'p';
  } else if (hour == 12) {
    suffix = 'p';
  } else if (hour == 0) {
    h = 12;
  }
  AppendTwoBlank(r, h);
  r.Append(sep);
  AppendTwoZero(r, minute);
  r.Append(suffix);
  return r;
}
