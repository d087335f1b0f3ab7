// Text, number and address utilities: the cases that catch real faults, as tables.
#include "text/text_util.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/command_line.h"
#include "text/counted_string.h"

namespace {

// Compares as std::string, so a failing check prints the bytes.
std::string Bytes(const CountedString& s) { return s.str(); }

TEST(CountedStringTest, CutsToCapacityAndNeverOverflows) {
  CountedString s(5);
  s = "abcdefgh";
  EXPECT_EQ(s, "abcde");
  s += "xyz";
  EXPECT_EQ(s, "abcde");
  CountedString big(std::string(1000, 'x'));
  EXPECT_EQ(big.length(), 255);
  big.Delete(250, 100);
  EXPECT_EQ(big.length(), 250);
  big.Delete(-1, 5);  // outside: nothing happens
  big.Delete(300, 5);
  EXPECT_EQ(big.length(), 250);
  // Both indices are outside the 250 characters, past the end and before the start, and read as 0.
  EXPECT_EQ(big[255], 0);
  EXPECT_EQ(big[-1], 0);
  CountedString narrow(3);
  narrow = big;  // assignment keeps the capacity of the target
  EXPECT_EQ(narrow.length(), 3);
}

TEST(CaseTest, AccentedPairsAndNothingElse) {
  // Each pair is a lower byte and its upper byte; the third check is the round trip from the lower
  // form through the upper form and back.
  const int pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                          {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  for (const auto& p : pairs) {
    EXPECT_EQ(UpperChar(static_cast<uint8_t>(p[0])), p[1]);
    EXPECT_EQ(LowerChar(static_cast<uint8_t>(p[1])), p[0]);
    EXPECT_EQ(LowerChar(UpperChar(static_cast<uint8_t>(p[0]))), p[0]);
  }
  EXPECT_EQ(UpperChar('a'), 'A');
  EXPECT_EQ(UpperChar('z'), 'Z');
  EXPECT_EQ(LowerChar('Q'), 'q');
  // Upper forms, other bytes and everything above 0xA5 are left alone.
  EXPECT_EQ(UpperChar(0x8E), 0x8E);
  EXPECT_EQ(UpperChar(0x9B), 0x9B);
  for (int c = 0xA6; c <= 0xFF; ++c) EXPECT_EQ(UpperChar(static_cast<uint8_t>(c)), c);
  // These bytes sit just outside 'a'..'z' and 'A'..'Z', so a range test that is off by one changes
  // them.
  EXPECT_EQ(UpperChar('{'), '{');
  EXPECT_EQ(UpperChar('`'), '`');
  EXPECT_EQ(LowerChar('@'), '@');
  EXPECT_EQ(LowerChar('['), '[');
  // The whole-text forms apply the same byte mapping, including the 0x94 to 0x99 pair from the
  // table.
  EXPECT_EQ(UpperText(CountedString("m\x94ller")), "M\x99LLER");
  EXPECT_EQ(LowerText(CountedString("M\x99LLER")), "m\x94ller");
}

TEST(CapitaliseWordsTest, Table) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"john o'neil-smith", "John O'Neil-Smith"},
      {"3com", "3com"},
      {"\x82", "\x90"},
      {"mIXED cASE", "MIXED CASE"},  // nothing is lower-cased
      {"a\x82"
       "b c",
       "A\x82"
       "b C"},               // 0x82 is a word character
      {"x\xA6y", "X\xA6Y"},  // 0xA6 is not
      {"", ""},
      {"  lead", "  Lead"},
  };
  // Only a word's first character is raised. A digit can open a word ("3com" stays), and
  // apostrophe, hyphen and blank end one.
  for (const auto& c : cases) EXPECT_EQ(Bytes(CapitaliseWords(CountedString(c.in))), c.out) << c.in;
}

TEST(TrimBlankRepeatTest, Table) {
  CountedString s("   ");
  TrimRight(s);
  EXPECT_EQ(s, "");
  s = "a b  ";
  TrimRight(s);
  EXPECT_EQ(s, "a b");
  // The tab is not a blank, so it stops the trim and the space before it stays as well.
  s = "a\tb \t";  // only byte 32 is removed
  TrimRight(s);
  EXPECT_EQ(s, "a\tb \t");
  s = "Sunny_BBS_2";
  BlankChar(s, '_');
  EXPECT_EQ(s, "Sunny BBS 2");
  EXPECT_EQ(BlankedCopy(CountedString("a_b"), '_'), "a b");
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(RepeatChar('-', 0), "");
  // A negative count gives an empty text, and a count past 255 is cut to the 255-character
  // capacity.
  EXPECT_EQ(RepeatChar('-', -5), "");
  EXPECT_EQ(RepeatChar('-', 1000).length(), 255);
  const uint8_t field[] = {'A', 'B', 0, 'C'};
  // Reading stops at the first zero byte or at the given size, whichever comes first: "AB" with
  // size 4, "A" with size 1.
  EXPECT_EQ(TextFromZeroTerminated(field, 4), "AB");
  EXPECT_EQ(TextFromZeroTerminated(field, 1), "A");
  const uint8_t empty[] = {0, 'X'};
  EXPECT_EQ(TextFromZeroTerminated(empty, 2), "");
}

TEST(ReadNumberTest, Table) {
  const struct {
    const char* in;
    int32_t value;
    int errorPos;
  } cases[] = {
      {"42", 42, 0},         {"  42", 42, 0},       {"-17", -17, 0}, {"+5", 5, 0},  {"$1F", 31, 0},
      {"$ff", 255, 0},       {"-$10", -16, 0},      {"", 0, 1},      {"   ", 0, 4}, {"+", 0, 2},
      {"$", 0, 2},           {"12a", 0, 3},         {"12 ", 0, 3},   {"a", 0, 1},   {"2147483647", 2147483647, 0},
      {"2147483648", 0, 10},  // decimal beyond 31 bits: the digit that overflows
      {"$FFFFFFFF", -1, 0},  {"$100000000", 0, 10}, {"1,234", 0, 2},
  };
  // errorPos is 0 on success, else the 1-based position of the offending character. It is one past
  // the end when the text runs out, as with "   " giving 4 and "+" giving 2. "$" reads hexadecimal
  // and may wrap ("$FFFFFFFF" is -1), while a ninth hex digit ("$100000000") fails at 10.
  for (const auto& c : cases) {
    int err = -1;
    const int32_t v = ReadNumber(CountedString(c.in), &err);
    EXPECT_EQ(err, c.errorPos) << "'" << c.in << "'";
    // The value is checked only on success, because the cases fix no value for a failed reading.
    if (c.errorPos == 0) {
      EXPECT_EQ(v, c.value) << "'" << c.in << "'";
    }
  }
}

TEST(ParseNumberTest, Table) {
  const struct {
    const char* in;
    uint16_t value;
  } cases[] = {
      {"1,234", 1234},      {"12 34", 1234},       {"12a", 12}, {"abc", 0}, {"-", 0},
      {"$1F", 31},          {" 42", 42},           {"+", 0},    {"", 0},    {"99999", 34463},
      {"-1", 65535},        {"9600 ", 9600},       {"1.5", 15}, {"$", 0},   {"a1b2c3", 123},
      {"123456789", 52501}, {"2147483648", 52428},  // nine digits read whole; ten past 31 bits lose the last
  };
  // Non-digits are skipped and the remaining digits are read as decimal, kept to 16 bits. For
  // example, 99999 - 65536 = 34463, and 123456789 - 1883 * 65536 = 52501. For ten digits,
  // 214748364 - 3276 * 65536 = 52428.
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(CountedString(c.in)), c.value) << "'" << c.in << "'";
  // Read as signed 16 bits, 34463 - 65536 = -31073.
  EXPECT_EQ(static_cast<int16_t>(ParseNumber(CountedString("99999"))), -31073);
  // Any bytes: no crash, and the result is a 16-bit reading.
  std::string all;
  // All 256 byte values, zero included. Only the absence of a crash is checked.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  ParseNumber(CountedString(all));
}

TEST(NumberTextTest, Table) {
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(65535), "65535");
  // NumberText takes a uint16_t, so -1 has already become 65535 before it is formatted.
  EXPECT_EQ(NumberText(static_cast<uint16_t>(-1)), "65535");
  EXPECT_EQ(LongText(-2147483647), "-214748364");  // cut to 10 characters
  EXPECT_EQ(LongText(123456), "123456");
  EXPECT_EQ(LongText(-5), "-5");
}

TEST(FileExtensionTest, Table) {
  // The extension is the text after the first dot, cut to three characters, so "x.2024" gives
  // "202" and "a.b.c" gives "b.c".
  EXPECT_EQ(FileExtension(CountedString("NODELIST.123")), "123");
  EXPECT_EQ(FileExtension(CountedString("a.b.c")), "b.c");
  EXPECT_EQ(FileExtension(CountedString("NODELIST")), "");
  EXPECT_EQ(FileExtension(CountedString("x.2024")), "202");
  // Only the first 66 characters count.
  EXPECT_EQ(FileExtension(CountedString(std::string(70, 'a') + ".123")), "");
  // With 64 letters the dot is the 65th character and '1' the 66th, so only '1' is left. With 70
  // letters the dot lies past the 66.
  EXPECT_EQ(FileExtension(CountedString(std::string(64, 'a') + ".123")), "1");
}

TEST(NextWordTest, WalksTheLine) {
  const CountedString line("AB C");
  // Positions are 1-based here. After "AB" the position is left on the blank after it (3), and
  // after "C" one past the end (5), where further calls return empty and leave it unchanged.
  int pos = 1;
  EXPECT_EQ(NextWord(line, pos), "AB");
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(NextWord(line, pos), "C");
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(NextWord(line, pos), "");
  EXPECT_EQ(pos, 5);
  const CountedString two("AB");
  pos = 2;
  EXPECT_EQ(NextWord(two, pos), "");
  EXPECT_EQ(pos, 2);
  const CountedString spaced("  \tword\x01more  ");
  pos = 0;
  // Tab and the 0x01 control byte separate words just as blanks do.
  EXPECT_EQ(NextWord(spaced, pos), "word");
  EXPECT_EQ(NextWord(spaced, pos), "more");
  EXPECT_EQ(NextWord(spaced, pos), "");
  const CountedString empty("");
  pos = 0;
  EXPECT_EQ(NextWord(empty, pos), "");
  EXPECT_EQ(pos, 0);
  pos = -7;  // a wild position reads nothing outside the line
  NextWord(line, pos);
}

TEST(ContainsNoneTest, Table) {
  const CharSet digits("0123456789");
  EXPECT_TRUE(ContainsNone(CountedString(""), digits));
  EXPECT_TRUE(ContainsNone(CountedString("abc"), digits));
  EXPECT_FALSE(ContainsNone(CountedString("ab1"), digits));
  // A byte above 0x7F must be found in a set that holds it.
  EXPECT_FALSE(ContainsNone(CountedString("\xff"), CharSet("\xff")));
}

// A node key whose first 8 bytes are the address (high byte first) and byte 13 the kind.
CountedString NodeKey(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, uint8_t kind) {
  // Every byte besides the address and the kind is zero, so the key's part copied into a user key
  // is known in full.
  uint8_t k[15] = {};
  PutBe16(k, zone);
  PutBe16(k + 2, net);
  PutBe16(k + 4, node);
  PutBe16(k + 6, point);
  k[12] = kind;
  return CountedString(std::string_view(reinterpret_cast<const char*>(k), 15));
}

TEST(MakeUserKeyTest, Table) {
  const CountedString key = NodeKey(2, 270, 17, 0x0102, 6);
  // The eight address bytes are zone 2, net 270 (0x010E), node 17 (0x11) and point 0x0102, each
  // high byte first, followed by the kind 6.
  const std::string tail = std::string("\x00\x02\x01\x0e\x00\x11\x01\x02", 8) + "\x06";
  const struct {
    const char* name;
    std::string first15;
  } cases[] = {
      {"Joe Average", "AVERAGE JOE    "},
      {"Sysop", "SYSOP          "},
      {"", "-?-            "},
      {"Abcdefghijklmnopqrst", "ABCDEFGHIJKLMNO"},  // 20-character surname, no given names
      {"Jo Abcdefghijklm", "ABCDEFGHIJKLM J"},      // 13 characters: given names start, then cut
      {"Jo Abcdefghijklmn", "ABCDEFGHIJKLMN "},     // 14 characters: no given names
      {"Mary Ann Smith", "SMITH MARY ANN "},
      {"Trailing ", "TRAILING       "},  // the last character is never the separator
      {"j\x94rg m\x81ller", "M\x9aLLER J\x99RG    "},
  };
  // The result is always 24 bytes: 15 of surname-first, upper-cased name, blank-padded or cut,
  // then 9 from the node key.
  for (const auto& c : cases) {
    CountedString name(c.name);
    MakeUserKey(name, key);
    ASSERT_EQ(name.length(), 24) << c.name;
    EXPECT_EQ(name.str().substr(0, 15), c.first15) << c.name;
    EXPECT_EQ(name.str().substr(15), tail) << c.name;
  }
}

TEST(MakeUserKeyTest, OrdersByNameThenAddress) {
  CountedString a("Jo Sysop"), b("Jo Sysop");
  MakeUserKey(a, NodeKey(1, 300, 5, 0, 0));
  MakeUserKey(b, NodeKey(1, 2, 5, 0, 0));
  // Equal names leave the order to the address bytes, and big-endian storage makes byte order
  // match numeric order.
  EXPECT_LT(b.view(), a.view());  // net 2 before net 300: numbers stored high byte first
}

// A name as a nodelist writes it gives the key of the name with blanks for its underscores, at every
// length around the sixteen characters taken at once and with every kind of character.
TEST(MakeUserKeyTest, AListNameGivesTheKeyOfItsBlankedForm) {
  const CountedString nodeKey = NodeKey(2, 270, 17, 0x0102, 6);
  const uint8_t* const node = reinterpret_cast<const uint8_t*>(nodeKey.data());
  const std::string alphabet = std::string("aZz_ _ m\x81\x9a\x94\xa4\xe1-'.\x7f\x80\xff") + std::string(1, '\0');
  // A fixed seed makes any failing name repeat on every run. The alphabet mixes underscores,
  // blanks, high bytes and a zero byte.
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    const size_t len = rng() % 24;
    std::string name;
    for (size_t i = 0; i < len; ++i) name += alphabet[rng() % alphabet.size()];
    if (round == 0) name = std::string(300, 'q') + "_Q";  // past 255 characters only the first 255 count
    CountedString expected(name);
    BlankChar(expected, '_');
    MakeUserKey(expected, nodeKey);
    uint8_t key[24];
    // The raw underscored name must give the same 24 bytes that MakeUserKey gives for its blanked
    // CountedString form.
    MakeUserKeyOfListName(name, node, key);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(key), 24), expected.str()) << "'" << name << "'";
  }
}

TEST(ParseAddressTest, Table) {
  const struct {
    const char* in;
    bool valid;
    NetAddress out;
  } cases[] = {
      {"2:270/17", true, {2, 270, 17, 0}},  {"270/17.1", true, {2, 270, 17, 1}},
      {"x:270/17", true, {2, 270, 17, 0}},  {"270/17.", true, {2, 270, 17, 0}},
      {"1/234567", true, {2, 1, 23456, 0}}, {"3:4/5.6", true, {3, 4, 5, 6}},
      {"270/", false, {2, 9, 9, 0}},  // net and node left as they were
      {"17", false, {2, 9, 9, 0}},          {"/17", false, {2, 9, 9, 0}},
      {"270/17 ", false, {2, 0, 0, 0}},  // the trailing space belongs to the node text
      {":270/17", false, {2, 0, 0, 0}},  // the colon stays, ':270' is no net
      {"a/b", false, {2, 0, 0, 0}},         {"1:99999/1", true, {1, 34463, 1, 0}},
  };
  for (const auto& c : cases) {
    // Starting from 7,9,9,7 shows which fields each parse writes. A missing or non-numeric zone
    // takes the default 2 passed last, an overlong node 234567 comes back as 23456, and net 99999
    // wraps to 34463.
    NetAddress a{7, 9, 9, 7};
    EXPECT_EQ(ParseAddress(CountedString(c.in), a, 2), c.valid) << c.in;
    EXPECT_EQ(a.zone, c.out.zone) << c.in;
    EXPECT_EQ(a.net, c.out.net) << c.in;
    EXPECT_EQ(a.node, c.out.node) << c.in;
    EXPECT_EQ(a.point, c.out.point) << c.in;
  }
  EXPECT_EQ(AddressText(NetAddress{2, 270, 17, 1}), "2:270/17.1");
}

TEST(DateTimeTextTest, Table) {
  // Order 0 is month first, 1 day first and 2 year first. The first field has no padding, the rest
  // take two digits, and the year is its last two digits.
  EXPECT_EQ(DateText(1990, 1, 5, '-', 0), "1-05-90");
  EXPECT_EQ(DateText(1990, 1, 5, '-', 1), "5-01-90");
  EXPECT_EQ(DateText(1990, 1, 5, '-', 2), "90-01-05");
  EXPECT_EQ(DateText(1989, 12, 25, '-', 0), "12-25-89");
  EXPECT_EQ(DateText(2005, 3, 9, '.', 2), "05.03.09");
  EXPECT_EQ(DateText(2005, 3, 9, '/', 7), "3/09/05");  // unknown order: month first
  // Mode 0 is a 12-hour clock with a/p, the hour blank-padded to two places; hour 0 shows as 12a
  // and 12 as 12p. Mode 1 is 24-hour, blank-padded.
  EXPECT_EQ(TimeText(0, 5, ':', 0), "12:05a");
  EXPECT_EQ(TimeText(9, 30, ':', 0), " 9:30a");
  EXPECT_EQ(TimeText(12, 0, ':', 0), "12:00p");
  EXPECT_EQ(TimeText(13, 5, ':', 0), " 1:05p");
  EXPECT_EQ(TimeText(23, 59, '.', 0), "11.59p");
  EXPECT_EQ(TimeText(9, 5, ':', 1), " 9:05");
  EXPECT_EQ(TimeText(13, 5, ':', 1), "13:05");
  EXPECT_EQ(TimeText(0, 0, ':', 1), " 0:00");
}

TEST(SwitchGivenTest, Table) {
  // An argument counts when it is that single letter, in either case, bare or after '/' or '-'.
  // "/force", "--f", "f/", an empty argument and a long run of letters do not count.
  SetCommandLine({"/F", "-c", "/force", "x"});
  EXPECT_TRUE(SwitchGiven('f'));
  EXPECT_TRUE(SwitchGiven('c'));
  EXPECT_TRUE(SwitchGiven('x'));
  EXPECT_FALSE(SwitchGiven('o'));
  SetCommandLine({"F"});
  EXPECT_TRUE(SwitchGiven('f'));
  SetCommandLine({"/force", "--f", "f/", "", std::string(300, 'f'), "/\x01"});
  EXPECT_FALSE(SwitchGiven('f'));
  SetCommandLine({});
  EXPECT_FALSE(SwitchGiven('f'));
}

}  // namespace
