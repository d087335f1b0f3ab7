// The nodelist generator: same seed same bytes, the shape its options ask for, and an expected-entry list
// that agrees with the text it wrote.
#include "tools/nodelist_gen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

bool IsSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

// The next token from pos on: separator runs, however long, only separate.
std::string NextToken(const std::string& text, size_t& pos) {
  while (pos < text.size() && IsSeparator(text[pos])) ++pos;
  const size_t start = pos;
  while (pos < text.size() && !IsSeparator(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    size_t end = i;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The kind of an entry line by its first field, as the compiler classifies it (first three letters).
int KindOfLine(const std::string& line) {
  const std::string field = line.substr(0, line.find(','));
  if (field.size() < 3) return NlKind::kNode;
  std::string three = field.substr(0, 3);
  for (char& c : three) c = static_cast<char>(c | 0x20);
  static const std::map<std::string, int> kKinds = {{"zon", 1}, {"reg", 2}, {"hos", 3}, {"hub", 4}, {"pvt", 5},
                                                    {"hol", 6}, {"dow", 7}, {"poi", 9}, {"bos", 10}};
  const auto it = kKinds.find(three);
  return it == kKinds.end() ? NlKind::kNode : it->second;
}

NodelistGenOptions Options(uint32_t entries, uint64_t seed) {
  NodelistGenOptions o;
  o.entries = entries;
  o.seed = seed;
  return o;
}

TEST(NodelistGen, SameOptionsGiveSameBytesInMemoryAndInAFile) {
  NodelistGenOptions o = Options(30000, 7);  // about 2.5 MB: the file is written in several pieces
  o.points = true;
  o.oddLines = true;
  std::string a, b;
  std::vector<ExpectedEntry> ea, eb;
  const NodelistGenStats sa = GenerateNodelist(o, a, &ea);
  const NodelistGenStats sb = GenerateNodelist(o, b, &eb);
  EXPECT_EQ(a, b);
  ASSERT_EQ(ea.size(), eb.size());
  for (size_t i = 0; i < ea.size(); ++i) EXPECT_EQ(ExpectedNodeLine(ea[i]), ExpectedNodeLine(eb[i]));
  EXPECT_EQ(sa.bytes, a.size());
  EXPECT_EQ(sa.stored, ea.size());
  EXPECT_EQ(sb.headerCrc, sa.headerCrc);

  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  NodelistGenStats sf;
  ASSERT_TRUE(GenerateNodelistFile(o, f, sf, nullptr));
  std::rewind(f);
  std::string fromFile;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) fromFile.append(chunk, n);
  std::fclose(f);
  EXPECT_EQ(fromFile, a);  // the header's checksum was filled in after the first piece had left
  EXPECT_EQ(sf.stored, sa.stored);

  std::string other;
  GenerateNodelist(Options(30000, 8), other, nullptr);
  EXPECT_NE(other, a);
}

TEST(NodelistGen, HeaderChecksumIsTheCrcOfTheBody) {
  std::string text;
  const NodelistGenStats s = GenerateNodelist(Options(500, 3), text, nullptr);
  const size_t bodyStart = text.find('\n') + 1;
  uint16_t crc = 0;
  for (size_t i = bodyStart; i + 1 < text.size(); ++i) {  // the final 0x1A is not counted
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(text[i]) << 8);
    for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  EXPECT_EQ(crc, s.headerCrc);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(crc));
  EXPECT_EQ(text.substr(0, bodyStart - 2),
            std::string(";A Marrowgate Test Nodelist for Friday, December 27, 1996 -- Day number 362 : ") + digits);
}

struct ShapeCase {
  bool crlf, points, finalEof, finalLineEnd, comments, duplicates, odd;
};

TEST(NodelistGen, ShapeFollowsTheOptions) {
  const ShapeCase cases[] = {
      {true, false, true, true, true, false, false},   {false, true, false, true, true, false, false},
      {true, true, false, false, false, false, false}, {false, false, true, false, true, true, true},
      {true, true, true, true, true, true, true},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "crlf " << c.crlf << " points " << c.points << " eof " << c.finalEof << " eol "
                                    << c.finalLineEnd << " comments " << c.comments << " dup " << c.duplicates
                                    << " odd " << c.odd);
    NodelistGenOptions o = Options(4000, 11);
    o.crlf = c.crlf;
    o.points = c.points;
    o.finalEof = c.finalEof;
    o.finalLineEnd = c.finalLineEnd;
    o.comments = c.comments;
    o.duplicates = c.duplicates;
    o.oddLines = c.odd;
    std::string text;
    const NodelistGenStats s = GenerateNodelist(o, text, nullptr);

    // Line ends and the end of the file.
    size_t crs = 0, lfs = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        ++crs;
        EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "lone CR at " << i;
      }
      if (text[i] == '\n') ++lfs;
    }
    EXPECT_EQ(crs, c.crlf ? lfs : 0u);
    std::string body = text;
    EXPECT_EQ(!body.empty() && body.back() == '\x1A', c.finalEof);
    if (c.finalEof) body.pop_back();
    EXPECT_EQ(body.back() == '\n', c.finalLineEnd);

    // Count the lines as a reader of the file sees them.
    std::vector<uint32_t> kinds(NlKind::kCodes, 0);
    uint32_t comments = 0, blank = 0, entries = 0;
    for (const std::string& line : Lines(body)) {
      if (line.empty()) {
        ++blank;
      } else if (line[0] == ';') {
        ++comments;
      } else {
        ++entries;
        ++kinds[static_cast<size_t>(KindOfLine(line))];
        // Keyword, number, name, location, operator, phone, speed and at least one flag.
        size_t fields = 1;
        for (char ch : line) fields += ch == ',';
        EXPECT_GE(fields, 8u) << line;
      }
    }
    EXPECT_EQ(entries, o.entries);
    EXPECT_EQ(s.entryLines, o.entries);
    EXPECT_EQ(comments, s.commentLines);
    EXPECT_EQ(blank, s.blankLines);
    for (size_t k = 0; k < kinds.size(); ++k) EXPECT_EQ(kinds[k], s.lines[k]) << k;
    EXPECT_EQ(text.rfind(";A ", 0) == 0, c.comments);
    if (!c.comments) {
      EXPECT_EQ(comments, 0u);
    }
    EXPECT_GT(s.lines[NlKind::kZone], 0u);
    EXPECT_GT(s.lines[NlKind::kRegion], 0u);
    EXPECT_GT(s.lines[NlKind::kHost], 0u);
    EXPECT_GT(s.lines[NlKind::kHub], 0u);
    EXPECT_GT(s.lines[NlKind::kPvt] + s.lines[NlKind::kHold] + s.lines[NlKind::kDown], 0u);
    EXPECT_EQ(s.lines[NlKind::kPoint] > 0, c.points);
    EXPECT_EQ(s.lines[NlKind::kBoss], 0u);
    EXPECT_EQ(s.stored < s.entryLines, c.odd);  // only odd lines are left out
    EXPECT_NE(text.find("-Unpublished-"), std::string::npos);
    EXPECT_EQ(text.find(";old,") != std::string::npos, c.odd);
  }
}

TEST(NodelistGen, ExpectedEntriesAgreeWithTheText) {
  NodelistGenOptions o = Options(6000, 5);
  o.points = true;
  o.duplicates = true;
  o.oddLines = true;
  for (bool crlf : {true, false}) {
    o.crlf = crlf;
    std::string text;
    std::vector<ExpectedEntry> expected;
    const NodelistGenStats s = GenerateNodelist(o, text, &expected);
    ASSERT_EQ(expected.size(), s.stored);

    // Entry lines the compiler leaves out: those before the first Zone line and those whose operator token
    // holds a semicolon.
    uint32_t leftOut = 0;
    bool zoneSeen = false;
    for (const std::string& line : Lines(text)) {
      if (line.empty() || line[0] == ';' || line[0] == '\x1A') continue;
      if (KindOfLine(line) == NlKind::kZone) zoneSeen = true;
      size_t pos = 0;
      std::string t;
      for (int i = 0; i < (KindOfLine(line) == NlKind::kNode ? 4 : 5); ++i) t = NextToken(line, pos);
      if (!zoneSeen || t.find(';') != std::string::npos) ++leftOut;
    }
    EXPECT_GT(leftOut, 2u);
    EXPECT_EQ(s.entryLines - leftOut, s.stored);

    std::set<std::tuple<uint16_t, uint16_t, uint16_t>> seen;  // (zone, net, node) of stored point-0 entries
    std::map<int, int> kinds;
    uint32_t previous = 0;
    for (const ExpectedEntry& e : expected) {
      SCOPED_TRACE(ExpectedNodeLine(e));
      ASSERT_GT(e.offset, previous);
      ASSERT_LT(e.offset, text.size());
      previous = e.offset;
      ++kinds[e.kind];
      // The offset is just after the entry's number and its comma, on a line of the entry's kind.
      ASSERT_EQ(text[e.offset - 1], ',');
      size_t lineStart = text.rfind('\n', e.offset - 1);
      lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
      const std::string head = text.substr(lineStart, e.offset - 1 - lineStart);
      const size_t comma = head.find(',');
      ASSERT_NE(comma, std::string::npos);
      EXPECT_EQ(KindOfLine(head), e.kind == NlKind::kNode ? 0 : e.kind);
      const uint16_t number = e.kind == NlKind::kPoint ? e.point
                              : (e.kind == NlKind::kZone || e.kind == NlKind::kRegion || e.kind == NlKind::kHost)
                                  ? e.net
                                  : e.node;
      EXPECT_EQ(head.substr(comma + 1), std::to_string(number));
      // The operator is the third token after the number.
      size_t pos = e.offset;
      NextToken(text, pos);
      NextToken(text, pos);
      EXPECT_EQ(NextToken(text, pos), e.sysop);
      // Hierarchy: a boss is an entry stored before in the same zone.
      if (e.kind == NlKind::kZone) {
        EXPECT_EQ(e.net, e.zone);
      }
      if (e.kind == NlKind::kZone || e.kind == NlKind::kRegion || e.kind == NlKind::kHost) {
        EXPECT_EQ(e.node, 0);
        EXPECT_EQ(e.bossNet + e.bossNode, 0);
      } else if (e.kind == NlKind::kPoint) {
        EXPECT_EQ(e.bossNet, e.net);
        EXPECT_EQ(e.bossNode, e.node);
        EXPECT_EQ(seen.count({e.zone, e.net, e.node}), 1u);
      } else if (e.bossNet != 0 || e.bossNode != 0) {
        EXPECT_EQ(seen.count({e.zone, e.bossNet, e.bossNode}), 1u);
        EXPECT_EQ(e.bossNet, e.net);
      }
      if (e.point == 0) seen.insert({e.zone, e.net, e.node});
    }
    // The empty-location lines: the phone number is read as the operator.
    bool phoneAsOperator = false;
    for (const ExpectedEntry& e : expected) phoneAsOperator |= e.sysop == "-Unpublished-" || e.sysop.find('-') == 1;
    EXPECT_TRUE(phoneAsOperator);
    EXPECT_GT(kinds[NlKind::kPoint], 0);
    EXPECT_GT(kinds[NlKind::kHub], 0);
  }
}

TEST(NodelistGen, ExpectedNodeLineFormat) {
  ExpectedEntry e;
  e.kind = NlKind::kPoint;
  e.zone = 2;
  e.net = 270;
  e.node = 17;
  e.point = 1;
  e.bossNet = 270;
  e.bossNode = 17;
  e.offset = 1234;
  EXPECT_EQ(ExpectedNodeLine(e), "node 2:270/17.1 boss 270/17 kind Point ref 00h 1234");
  e.offset = 0x01000005;  // beyond 16 MiB the offset runs into the tag byte
  EXPECT_EQ(ExpectedNodeLine(e), "node 2:270/17.1 boss 270/17 kind Point ref 01h 5");
}

}  // namespace
