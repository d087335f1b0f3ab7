// The character sets of the nodelist sources, for the companion tools: names and texts are stored as
// single bytes of code page 437 (the mail system's own, and the default for every list) or code page 866
// (some Russian point lists). The tools show them in UTF-8 and take UTF-8 from the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class Charset : uint8_t { Cp437, Cp866 };

// "cp437" or "cp866" (any case, "437" and "866" too); false for any other name.
bool ParseCharset(std::string_view name, Charset& charset);
const char* CharsetName(Charset charset);

// The Unicode code point of a byte; 0x00..0x7F are those of code page 437 in both sets.
uint16_t CharsetToUnicode(Charset charset, uint8_t byte);
// The bytes as UTF-8; control bytes (below 0x20, and 0x7F) as \xNN when escapeControls is set.
std::string ToUtf8(std::string_view bytes, Charset charset, bool escapeControls);

// Decodes UTF-8 into code points (below 0x10000; others become U+FFFD); false when the text is not UTF-8.
bool DecodeUtf8(std::string_view text, std::vector<uint16_t>& codePoints);

// A code point folded for matching names: upper case, accents dropped from Latin letters, Cyrillic
// letters upper-cased. Other code points as they are.
uint16_t FoldCodePoint(uint16_t codePoint);

// Byte classes for matching stored user keys in one character set. The keys were upper-cased by the
// compiler's own rule (the ASCII letters and eight accented pairs of code page 437, whatever the list's
// set), so a class joins each byte with its upper-case form under that rule and with every byte whose
// folded code point is the same: the class of 'U' in code page 437 holds u, U and every accented u.
class NameFolding {
 public:
  explicit NameFolding(Charset charset);
  Charset charset() const { return charset_; }
  // The class of a byte: its smallest member.
  uint8_t ClassOf(uint8_t byte) const { return class_[byte]; }
  // The members of the class of a byte, ascending.
  const std::vector<uint8_t>& Members(uint8_t byte) const { return members_[class_[byte]]; }
  // The class a typed code point falls in; false when no byte of the set folds to it.
  bool ClassOfCodePoint(uint16_t codePoint, uint8_t& byteClass) const;

 private:
  Charset charset_;
  uint8_t class_[256];
  std::vector<uint8_t> members_[256];
  std::vector<std::pair<uint16_t, uint8_t>> byFold_;  // folded code point, class; sorted
};
