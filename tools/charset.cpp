// Code pages 437 and 866, UTF-8, and the folding of names for matching.
#include "tools/charset.h"

#include <algorithm>
#include <cstdio>

#include "dos/console.h"
#include "text/text_util.h"

namespace {

// Code page 866, bytes 0xF0..0xFF (0x80..0xAF and 0xE0..0xEF are the Cyrillic alphabet, 0xB0..0xDF the
// line-drawing characters of code page 437).
constexpr uint16_t kCp866Tail[16] = {0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
                                     0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// Base letters of U+00C0..U+00FF and U+0100..U+017F ('.': no plain base letter).
constexpr char kLatin1Base[] = "AAAAAA.CEEEEIIIIDNOOOOO.OUUUUY..AAAAAA.CEEEEIIIIDNOOOOO.OUUUUY.Y";
constexpr char kLatinExtendedBase[] =
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIII..JJKK.LLLLLLLLLLNNNNNNN..OOOOOO..RRRRRRSSSSSSSS"
    "TTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";

}  // namespace

bool ParseCharset(std::string_view name, Charset& charset) {
  std::string lower;
  // Only ASCII A..Z are lowered, so a name with any byte above 0x7F never matches.
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower == "cp437" || lower == "437") {
    charset = Charset::Cp437;
    return true;
  }
  if (lower == "cp866" || lower == "866") {
    charset = Charset::Cp866;
    return true;
  }
  return false;
}

// Any value other than Cp866 is named "cp437".
const char* CharsetName(Charset charset) { return charset == Charset::Cp866 ? "cp866" : "cp437"; }

uint16_t CharsetToUnicode(Charset charset, uint8_t byte) {
  // Code page 866 shares the ASCII half and the line-drawing block 0xB0..0xDF with code page 437,
  // so those bytes take the code page 437 mapping.
  if (charset == Charset::Cp437 || byte < 0x80 || (byte >= 0xB0 && byte < 0xE0)) return Cp437ToUnicode(byte);
  // 0x80 gives U+0410 and 0xAF gives U+043F: one run from the capitals into the first half of the
  // small letters.
  if (byte < 0xB0) return static_cast<uint16_t>(0x0410 + (byte - 0x80));  // А..Я, а..п
  // 0xE0 gives U+0440, where the small letters continue after the line-drawing block.
  if (byte < 0xF0) return static_cast<uint16_t>(0x0440 + (byte - 0xE0));  // р..я
  return kCp866Tail[byte - 0xF0];
}

std::string ToUtf8(std::string_view bytes, Charset charset, bool escapeControls) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // Checked before the ASCII branch so that control bytes are escaped rather than copied; 0x1B
    // becomes the four characters \x1B, which fit buf with the terminating NUL.
    if (escapeControls && (c < 0x20 || c == 0x7F)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      AppendUtf8(out, CharsetToUnicode(charset, c));
    }
  }
  return out;
}

bool DecodeUtf8(std::string_view text, std::vector<uint16_t>& codePoints) {
  codePoints.clear();
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    int more = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0) {
      more = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
      more = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF5) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The bytes left, counting the lead, must exceed more: a three-byte lead with only two bytes
    // left fails here.
    if (text.size() - i <= static_cast<size_t>(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const uint8_t d = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are no UTF-8.
    if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp < 0xE000))
      return false;
    // Code points above U+FFFF are valid but do not fit 16 bits, so U+1F600 is stored as U+FFFD.
    codePoints.push_back(cp > 0xFFFF ? uint16_t{0xFFFD} : static_cast<uint16_t>(cp));
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

uint16_t FoldCodePoint(uint16_t u) {
  if (u >= 'a' && u <= 'z') return static_cast<uint16_t>(u - 32);
  // U+00E9 is index 0x29 of kLatin1Base, which holds 'E'; the cast turns that char back into a
  // code point.
  if (u >= 0xC0 && u <= 0xFF && kLatin1Base[u - 0xC0] != '.') return static_cast<uint8_t>(kLatin1Base[u - 0xC0]);
  if (u >= 0x100 && u <= 0x17F && kLatinExtendedBase[u - 0x100] != '.')
    return static_cast<uint8_t>(kLatinExtendedBase[u - 0x100]);
  // U+0430 becomes U+0410, so small and capital Cyrillic letters fold together.
  if (u >= 0x0430 && u <= 0x044F) return static_cast<uint16_t>(u - 0x20);  // а..я
  // U+0451 becomes U+0401, the pair at 0xF0/0xF1 of kCp866Tail.
  if (u >= 0x0450 && u <= 0x045F) return static_cast<uint16_t>(u - 0x50);  // ѐ..џ
  // æ has '.' in kLatin1Base, so this is the only case that joins it with Æ.
  if (u == 0x00E6) return 0x00C6;                                          // æ
  return u;
}

NameFolding::NameFolding(Charset charset) : charset_(charset) {
  // Union of bytes: smallest member as the class.
  uint8_t parent[256];
  for (int b = 0; b < 256; ++b) parent[b] = static_cast<uint8_t>(b);
  auto find = [&parent](uint8_t b) {
    while (parent[b] != b) b = parent[b] = parent[parent[b]];
    return b;
  };
  // The smaller root always becomes the parent, so each root is the smallest byte of its class, as
  // ClassOf promises.
  auto join = [&](uint8_t a, uint8_t b) {
    const uint8_t ra = find(a), rb = find(b);
    if (ra < rb) parent[rb] = ra;
    if (rb < ra) parent[ra] = rb;
  };
  std::vector<std::pair<uint16_t, uint8_t>> folds;
  for (int b = 0; b < 256; ++b) {
    join(static_cast<uint8_t>(b), UpperChar(static_cast<uint8_t>(b)));
    folds.push_back({FoldCodePoint(CharsetToUnicode(charset, static_cast<uint8_t>(b))), static_cast<uint8_t>(b)});
  }
  // After sorting, bytes with the same folded code point are adjacent, so joining neighbours links
  // all of them; for example u and ü both fold to 'U'.
  std::sort(folds.begin(), folds.end());
  for (size_t i = 1; i < folds.size(); ++i)
    if (folds[i].first == folds[i - 1].first) join(folds[i].second, folds[i - 1].second);
  // Bytes are pushed in ascending order, so each member list comes out ascending.
  for (int b = 0; b < 256; ++b) {
    class_[b] = find(static_cast<uint8_t>(b));
    members_[class_[b]].push_back(static_cast<uint8_t>(b));
  }
  // byFold_ keeps the sorted order of folds, and every entry with one fold now carries the same
  // class.
  for (const auto& [fold, byte] : folds) byFold_.push_back({fold, class_[byte]});
}

bool NameFolding::ClassOfCodePoint(uint16_t codePoint, uint8_t& byteClass) const {
  const uint16_t fold = FoldCodePoint(codePoint);
  // Pairing the fold with class 0 lands on the first entry for that fold; any entry for it would
  // give the same class.
  auto at = std::lower_bound(byFold_.begin(), byFold_.end(), std::make_pair(fold, uint8_t{0}));
  if (at == byFold_.end() || at->first != fold) return false;
  byteClass = at->second;
  return true;
}
