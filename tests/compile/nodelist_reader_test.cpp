// The token reader: separators and comments, source positions, the 20,000-byte block boundary, long
// tokens, line ends of every kind, read errors; and the entry keywords.
#include "compile/nodelist_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compile_fixture.h"
#include "dos/file.h"

namespace compile_test {
namespace {

// One step of a reading script and what it gave.
enum class Op { Read, Skip, Line };

struct Step {
  Op op;
  std::string token;  // ReadField's result (ignored for the others)
  uint32_t position;  // SourcePosition afterwards
};

class ReaderTest : public CompileDirTest {
 protected:
  void Open(const std::string& content) {
    Write("source.txt", content);
    handle_ = FileOpen(Path("source.txt").c_str(), kOpenReadDenyWrite);
    ASSERT_GE(handle_, 0);
    ReaderStart(reader_, handle_);
  }
  void TearDown() override {
    if (handle_ >= 0) FileClose(handle_);
    CompileDirTest::TearDown();
  }

  std::string Read() {
    CountedString t;
    ReadField(reader_, t);
    return t.str();
  }

  // Every ReadField result with its position, until the data is exhausted.
  std::vector<std::pair<std::string, uint32_t>> AllTokens() {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (int guard = 0; guard < 100000; ++guard) {
      const std::string t = Read();
      if (t.empty() && SourceAtEnd(reader_)) break;
      out.emplace_back(t, reader_.SourcePosition);
    }
    return out;
  }

  void RunScript(const std::string& content, const std::vector<Step>& script) {
    Open(content);
    for (size_t i = 0; i < script.size(); ++i) {
      const Step& s = script[i];
      switch (s.op) {
        case Op::Read:
          EXPECT_EQ(Read(), s.token) << "step " << i;
          break;
        case Op::Skip:
          SkipField(reader_);
          break;
        case Op::Line:
          SkipLine(reader_);
          break;
      }
      EXPECT_EQ(reader_.SourcePosition, s.position) << "step " << i;
    }
  }

  NodelistReader reader_;
  int handle_ = -1;
};

using Tokens = std::vector<std::pair<std::string, uint32_t>>;

TEST_F(ReaderTest, SeparatorsCommentsAndPositions) {
  struct Case {
    const char* name;
    std::string content;
    Tokens tokens;
  };
  const std::vector<Case> cases = {
      {"entry line",
       ",12,Name,Place,Joe_Sysop,1-23-456,9600,XA\r\n",
       {{"12", 4}, {"Name", 9}, {"Place", 15}, {"Joe_Sysop", 25}, {"1-23-456", 34}, {"9600", 39}, {"XA", 42}}},
      {"empty values are no tokens", "a,,,b,\r\n,c", {{"a", 2}, {"b", 6}, {"c", 11}}},
      {"tokens run on across line ends", "Zone,2\r\n\r\nHost", {{"Zone", 5}, {"2", 7}, {"Host", 15}}},
      {"blanks, tabs and zero bytes are token characters",
       std::string(" a b\t,c\0d", 9),
       {{" a b\t", 6}, {std::string("c\0d", 3), 10}}},
      {"comment line", ";A comment, with commas\r\n,5,x", {{"", 24}, {"5", 28}, {"x", 30}}},
      {"semicolon inside a token drops it and the rest of its line",
       "ab;cd,ef\r\ngh,ij",
       {{"", 9}, {"gh", 13}, {"ij", 16}}},
      {"no final line end", "Zone,2,Name", {{"Zone", 5}, {"2", 7}, {"Name", 12}}},
      {"LF line ends", "a;x,y\nb\n", {{"", 6}, {"b", 8}}},
      {"CR line ends", "a;x,y\rb\r", {{"", 6}, {"b", 8}}},
      {"only separators", ",,\r\n,\r\n", {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.content);
    EXPECT_EQ(AllTokens(), c.tokens);
    FileClose(handle_);
    handle_ = -1;
  }
}

TEST_F(ReaderTest, SkipFieldTakesASemicolonAsAnOrdinaryCharacter) {
  RunScript("Down,5,Name;old,Place,Sysop,1-2\r\n,6", {{Op::Read, "Down", 5},
                                                      {Op::Read, "5", 7},
                                                      {Op::Skip, "", 16},
                                                      {Op::Skip, "", 22},
                                                      {Op::Read, "Sysop", 28},
                                                      {Op::Line, "", 32},
                                                      {Op::Read, "6", 36}});
}

TEST_F(ReaderTest, SkipLineStopsAtEitherLineEndAndLeavesItForTheNextToken) {
  // Standing on the line end already: SkipLine does not move.
  RunScript(",1,N,L,S\r\n,2,N,L,S\n,3,N,L,S\r,4", {{Op::Read, "1", 3},
                                                   {Op::Skip, "", 5},
                                                   {Op::Skip, "", 7},
                                                   {Op::Read, "S", 9},
                                                   {Op::Line, "", 9},
                                                   {Op::Read, "2", 13},
                                                   {Op::Line, "", 19},
                                                   {Op::Read, "3", 22},
                                                   {Op::Line, "", 28},
                                                   {Op::Read, "4", 31}});
}

TEST_F(ReaderTest, ASemicolonAsTheSysopTokenGivesTheEmptyName) {
  RunScript(",7,Name,Place,;nobody,1-2-3\r\n,8",
            {{Op::Read, "7", 3}, {Op::Skip, "", 8}, {Op::Skip, "", 14}, {Op::Read, "", 28}, {Op::Read, "8", 32}});
}

TEST_F(ReaderTest, TokensAcrossTheBlockBoundaryAreWhole) {
  // Filler of separators puts the token at chosen 0-based offsets around 20,000.
  struct Case {
    int start;
    int length;
  };
  for (const Case c :
       {Case{19997, 7}, Case{19995, 5}, Case{19999, 1}, Case{20000, 3}, Case{19990, 10}, Case{19999, 2}}) {
    SCOPED_TRACE(testing::Message() << "token at " << c.start << " length " << c.length);
    std::string token;
    for (int i = 0; i < c.length; ++i) token += static_cast<char>('A' + i % 26);
    Open(std::string(static_cast<size_t>(c.start), ',') + token + ",tail\r\n");
    EXPECT_EQ(AllTokens(), (Tokens{{token, static_cast<uint32_t>(c.start + c.length + 1)},
                                   {"tail", static_cast<uint32_t>(c.start + c.length + 6)}}));
    FileClose(handle_);
    handle_ = -1;
  }
}

TEST_F(ReaderTest, SourceAtEndOnlyAfterTheLastBlock) {
  // A file of exactly one full block: the end shows only once the next, empty block has been read.
  std::string content(19996, ',');
  content += "LAST";
  ASSERT_EQ(content.size(), 20000u);
  Open(content);
  EXPECT_EQ(Read(), "LAST");
  EXPECT_EQ(reader_.SourcePosition, 20001u);
  EXPECT_TRUE(SourceAtEnd(reader_));
  EXPECT_EQ(Read(), "");
  FileClose(handle_);

  // The last line's first token is followed by more data: not at the end yet.
  Open(std::string(25000, ',') + "Zone,2,Z,L,S\r\n");
  EXPECT_EQ(Read(), "Zone");
  EXPECT_FALSE(SourceAtEnd(reader_));
  EXPECT_EQ(Read(), "2");
  SkipLine(reader_);
  EXPECT_EQ(Read(), "");
  EXPECT_TRUE(SourceAtEnd(reader_));
  EXPECT_EQ(reader_.SourcePosition, 25000u + 15u);
}

TEST_F(ReaderTest, LongTokensAreCutTo255AndPassedOverWhole) {
  std::string longToken;
  for (int i = 0; i < 700; ++i) longToken += static_cast<char>('a' + i % 26);
  // One long token inside the first block, one across the boundary (starting 300 bytes before it).
  const std::string content = "x," + longToken + ",y" + std::string(20000 - 300 - 2 - 700 - 2, ',') + longToken +
                              ",z," + longToken.substr(0, 300) + ";c\r\n,w";
  Open(content);
  using T = std::pair<std::string, uint32_t>;
  EXPECT_EQ(AllTokens(), (Tokens{T{"x", 2}, T{longToken.substr(0, 255), 703}, T{"y", 705},
                                 T{longToken.substr(0, 255), 20401}, T{"z", 20403},
                                 // A semicolon after the first 255 characters still makes it a comment.
                                 T{"", 20706}, T{"w", static_cast<uint32_t>(content.size() + 1)}}));
}

TEST_F(ReaderTest, ALongCommentAcrossTheBoundaryIsSkippedToItsLineEnd) {
  Open(std::string(19000, ',') + ";" + std::string(3000, 'c') + "\r\n,42");
  EXPECT_EQ(Read(), "");
  EXPECT_EQ(reader_.SourcePosition, 22002u);
  EXPECT_EQ(Read(), "42");
}

TEST_F(ReaderTest, AReadErrorEndsTheSource) {
  std::string content;
  while (content.size() < 30000) content += ",1,N,L,S\r\n";
  host_->Arm(Fault::Read, 2, false, 5, "source.txt");
  Open(content);
  const Tokens tokens = AllTokens();
  ASSERT_FALSE(tokens.empty());
  // Every token comes from the first block; the last one is cut off where the block ended.
  EXPECT_LE(tokens.back().second, 20001u);
  EXPECT_TRUE(SourceAtEnd(reader_));
}

// The token rules byte by byte over the whole text, as a model of the reader: position = 0-based offset
// of the current byte, so SourcePosition is position + 1.
struct ReaderModel {
  const std::string& text;
  size_t pos = 0;
  static bool Sep(char c) { return c == ',' || c == '\r' || c == '\n'; }
  void PassSeparators() {
    while (pos < text.size() && Sep(text[pos])) ++pos;
  }
  void Line() {
    while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
  }
  void Skip() {
    PassSeparators();
    while (pos < text.size() && !Sep(text[pos])) ++pos;
  }
  std::string Read() {
    PassSeparators();
    std::string token;
    while (pos < text.size() && !Sep(text[pos])) {
      if (text[pos] == ';') {
        Line();
        return "";
      }
      if (token.size() < 255) token += text[pos];
      ++pos;
    }
    return token;
  }
};

// Random texts over three blocks and more (separators, semicolons, line ends of both kinds, tokens up to
// 400 characters) read with random steps give the model's tokens and positions at every step.
TEST_F(ReaderTest, RandomTextsFollowTheModel) {
  std::mt19937 rng(77);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    const size_t size = 40000 + rng() % 30000;
    while (text.size() < size) {
      const uint32_t r = rng() % 100;
      if (r < 20) {
        text += ',';
      } else if (r < 25) {
        text += "\r\n";
      } else if (r < 28) {
        text += static_cast<char>(rng() % 2 ? '\r' : '\n');
      } else if (r < 31) {
        text += ';';
      } else if (r < 32) {
        text += std::string(200 + rng() % 200, static_cast<char>('a' + rng() % 26));
      } else {
        text += static_cast<char>(rng() % 3 ? 'A' + rng() % 26 : rng() % 256);
      }
    }
    if (round % 3 == 0) text.resize(20000 * (1 + round % 4));  // ends on a block boundary
    Open(text);
    ReaderModel model{text};
    for (int step = 0; step < 200000; ++step) {
      const uint32_t op = rng() % 6;
      if (op < 4) {
        const std::string expected = model.Read();
        ASSERT_EQ(Read(), expected) << "step " << step;
        if (expected.empty() && model.pos >= text.size()) {
          ASSERT_TRUE(SourceAtEnd(reader_));
          break;
        }
      } else if (op == 4) {
        model.Skip();
        SkipField(reader_);
      } else {
        model.Line();
        SkipLine(reader_);
      }
      ASSERT_EQ(reader_.SourcePosition, model.pos + 1) << "step " << step;
    }
    FileClose(handle_);
    handle_ = -1;
  }
}

TEST(ClassifyEntryTest, ThreeLetterKeywords) {
  const std::vector<std::pair<const char*, EntryKind>> cases = {
      {"Zone", EntryKind::Zone},    {"ZONE", EntryKind::Zone},     {"Zonal", EntryKind::Zone},
      {"zon", EntryKind::Zone},     {"Region", EntryKind::Region}, {"Host", EntryKind::Host},
      {"HUB", EntryKind::Hub},      {"Pvt", EntryKind::Pvt},       {"Hold", EntryKind::Hold},
      {"Down", EntryKind::Down},    {"Point", EntryKind::Point},   {"Boss", EntryKind::Boss},
      {"Private", EntryKind::Node}, {"", EntryKind::Node},         {"Zo", EntryKind::Node},
      {"12", EntryKind::Node},      {"123", EntryKind::Node},      {"onr", EntryKind::Node},
      {"egh", EntryKind::Node},     {"@ON", EntryKind::Node},      {"\x1a", EntryKind::Node},
      {"Z\x0fN", EntryKind::Node},  {"bosS", EntryKind::Boss},     {"Pointless", EntryKind::Point},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyEntry(CountedString(c.first)), c.second) << c.first;
  EXPECT_EQ(static_cast<int>(EntryKind::Point), 9);
  EXPECT_EQ(static_cast<int>(EntryKind::Boss), 10);
}

}  // namespace
}  // namespace compile_test
