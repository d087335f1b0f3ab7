// The character sets of the lists: bytes to UTF-8, UTF-8 back to byte classes, and the folding that lets
// a name typed without accents or in any case find the stored one.
#include "tools/charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(CharsetTest, BytesToUtf8) {
  struct Case {
    Charset set;
    std::string bytes;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {Charset::Cp437, "J\x81rgen M\x81ller", "Jürgen Müller"},
      {Charset::Cp437,
       "\x90"
       "cole \x87"
       "a \xA4"
       "and\xE1",
       "École ça ñandß"},
      {Charset::Cp437, "\xB0\xDB\xFF", "░█\u00A0"},
      {Charset::Cp866, "\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2", "Иван Петров"},
      {Charset::Cp866, "\xF0\xF1\xFC", "Ёё№"},
      {Charset::Cp866, "\xB0\xDB", "░█"},  // the line-drawing block is that of code page 437
      {Charset::Cp437, std::string("a\x01\x7F", 3), "a\\x01\\x7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.bytes, c.set, true), c.utf8) << c.utf8;
}

TEST(CharsetTest, Utf8IsCheckedStrictly) {
  std::vector<uint16_t> cps;
  EXPECT_TRUE(DecodeUtf8("Jürgen €", cps));
  EXPECT_EQ(cps, (std::vector<uint16_t>{'J', 0xFC, 'r', 'g', 'e', 'n', ' ', 0x20AC}));
  for (const std::string bad :
       {"\x81", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xC3(", "\xFF"})
    EXPECT_FALSE(DecodeUtf8(bad, cps)) << bad;
}

// Which typed characters fall in the class of which stored byte.
TEST(CharsetTest, FoldingTable) {
  struct Case {
    Charset set;
    uint16_t typed;
    uint8_t stored;
    bool same;
  };
  const NameFolding cp437(Charset::Cp437), cp866(Charset::Cp866);
  const std::vector<Case> cases = {
      {Charset::Cp437, 'u', 0x9A, true},    // u finds Ü (the key's upper case of ü)
      {Charset::Cp437, 0xFC, 'U', true},    // ü finds U
      {Charset::Cp437, 0xFA, 0x81, true},   // ú finds ü
      {Charset::Cp437, 'e', 0x90, true},    // e finds É
      {Charset::Cp437, 0x0161, 'S', true},  // š (no byte of its own) finds S
      {Charset::Cp437, 0xDF, 0xE1, true},   // ß is ß
      {Charset::Cp437, 's', 0xE1, false},   // and not s
      {Charset::Cp437, 'a', 'b', false},
      {Charset::Cp437, 0xE6, 0x92, true},    // æ finds Æ
      {Charset::Cp866, 0x0438, 0x88, true},  // и finds И
      {Charset::Cp866, 0x0418, 0xA8, true},  // И finds и
      {Charset::Cp866, 0x0411, 0xA1, true},  // Б finds б
      // The key upper-cases the byte of Б (0x81) as code page 437 does to ü: 0x9A, which is Ъ here.
      {Charset::Cp866, 0x0411, 0x9A, true},
      {Charset::Cp866, 0x0418, 'N', false},
  };
  for (const Case& c : cases) {
    const NameFolding& f = c.set == Charset::Cp437 ? cp437 : cp866;
    uint8_t cls = 0;
    ASSERT_TRUE(f.ClassOfCodePoint(c.typed, cls)) << std::hex << c.typed;
    EXPECT_EQ(cls == f.ClassOf(c.stored), c.same) << std::hex << c.typed << " " << int{c.stored};
  }
  uint8_t cls = 0;
  EXPECT_FALSE(cp437.ClassOfCodePoint(0x0418, cls));  // no Cyrillic in code page 437
  // A class lists its members in order, its smallest first.
  const std::vector<uint8_t>& u = cp437.Members('u');
  EXPECT_EQ(u.front(), 'U');
  EXPECT_TRUE(std::is_sorted(u.begin(), u.end()));
  EXPECT_NE(std::find(u.begin(), u.end(), 0x9A), u.end());
}

TEST(CharsetTest, Names) {
  Charset c = Charset::Cp437;
  EXPECT_TRUE(ParseCharset("CP866", c));
  EXPECT_EQ(c, Charset::Cp866);
  EXPECT_TRUE(ParseCharset("437", c));
  EXPECT_EQ(c, Charset::Cp437);
  EXPECT_FALSE(ParseCharset("utf-8", c));
}

}  // namespace
