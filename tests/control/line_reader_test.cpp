// The control-file line reader: what lines it hands out and how it numbers them, for each line-end style,
// across block boundaries, with long lines, short memory and failing reads.
#include "control/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "control_fixture.h"
#include "dos/file.h"

namespace control_test {
namespace {

using Lines = std::vector<std::pair<std::string, int>>;  // line and its LineNumber

class LineReaderTest : public ControlDirTest {
 public:
  // Every line of the file with its number, read with the requested block size; ends at ReaderAtEnd.
  Lines ReadAll(const std::string& name, uint16_t blockSize) {
    LineReader reader;
    EXPECT_EQ(ReaderOpen(reader, CountedString(Path(name)), blockSize), 0);
    Lines lines;
    for (int guard = 0; guard < 100000; ++guard) {
      const CountedString line = ReaderNextLine(reader);
      if (!line.empty()) lines.emplace_back(line.str(), reader.LineNumber);
      if (ReaderAtEnd(reader)) break;
    }
    EXPECT_EQ(ReaderClose(reader), 0);
    return lines;
  }
};

// Every line-end style numbers lines as the file does: blank and comment-only lines count, and the text
// around comments and blanks is cut away.
TEST_F(LineReaderTest, EachLineEndStyleGivesTheLinesWithTheirNumbers) {
  const std::vector<std::string> lines = {
      "  DIAL 1- 011-  ; local", "", "; only a comment", "\t ", "COST 5", "END\x1A"};
  const Lines expected = {{"DIAL 1- 011-", 1}, {"COST 5", 5}, {"END", 6}};
  for (const std::string end : {"\r\n", "\r", "\n"}) {
    std::string text;
    for (const std::string& l : lines) text += l + end;
    Write("T.CTL", text);
    EXPECT_EQ(ReadAll("T.CTL", kTextBlockSize), expected) << "line end " << int(end.back());
  }
}

// Mixed ends: each CR counts, and each LF that does not complete a CR LF pair.
TEST_F(LineReaderTest, MixedLineEndsCountEveryEndOnce) {
  Write("T.CTL", "A\r\n\nB\n\r\rC\r\n\r\nD");
  EXPECT_EQ(ReadAll("T.CTL", kTextBlockSize), (Lines{{"A", 1}, {"B", 3}, {"C", 6}, {"D", 8}}));
}

// Lines that cross a block boundary, or whose line end (or half of a CR LF pair) falls right on it, come
// out exactly as with one large block.
TEST_F(LineReaderTest, BlockBoundariesNeitherLoseNorRepeatText) {
  std::string text;
  Lines expected;
  int number = 1;
  auto line = [&](const std::string& content, const std::string& end) {
    text += content + end;
    if (!content.empty()) expected.emplace_back(content, number);
    number += end == "\n\n" ? 2 : 1;
  };
  line(std::string(127, 'a'), "\r\n");  // the CR is the block's last byte, the LF the next block's first
  line(std::string(125, 'b'), "\r\n");  // ends exactly on the second boundary
  line(std::string(200, 'c'), "\n");    // spans a boundary
  for (int i = 0; i < 40; ++i)
    line("L" + std::to_string(i) + std::string(static_cast<size_t>(i * 7 % 50), 'x'), "\n\n");
  line("LAST", "");
  Write("T.CTL", text);
  EXPECT_EQ(ReadAll("T.CTL", 128), expected);
  EXPECT_EQ(ReadAll("T.CTL", kTextBlockSize), expected);
}

TEST_F(LineReaderTest, LongLineKeepsItsFirst255Characters) {
  std::string longLine;
  for (int i = 0; i < 300; ++i) longLine += static_cast<char>('A' + i % 26);
  Write("T.CTL", longLine + "\r\nNEXT\r\n");
  EXPECT_EQ(ReadAll("T.CTL", kTextBlockSize), (Lines{{longLine.substr(0, 255), 1}, {"NEXT", 2}}));
  // A comment after the 255th character no longer counts; one before it cuts the line.
  Write("T.CTL", std::string(260, 'x') + ";c\n" + std::string(10, 'y') + ";c\n");
  EXPECT_EQ(ReadAll("T.CTL", kTextBlockSize), (Lines{{std::string(255, 'x'), 1}, {std::string(10, 'y'), 2}}));
}

TEST_F(LineReaderTest, LastLineWithoutLineEndIsReadAndEndsTheFile) {
  Write("T.CTL", "FIRST\nLAST");
  LineReader reader;
  ASSERT_EQ(ReaderOpen(reader, CountedString(Path("T.CTL")), kTextBlockSize), 0);
  EXPECT_EQ(ReaderNextLine(reader), "FIRST");
  EXPECT_FALSE(ReaderAtEnd(reader));
  EXPECT_EQ(ReaderNextLine(reader), "LAST");
  EXPECT_TRUE(ReaderAtEnd(reader));
  EXPECT_EQ(ReaderNextLine(reader), "");
  ReaderClose(reader);

  Write("E.CTL", "");
  ASSERT_EQ(ReaderOpen(reader, CountedString(Path("E.CTL")), kTextBlockSize), 0);
  EXPECT_TRUE(ReaderAtEnd(reader));
  EXPECT_EQ(ReaderNextLine(reader), "");
  ReaderClose(reader);
}

// The buffer is taken only with 4,000 bytes to spare, halving the size down to 256 bytes; the file reads
// the same with any of them.
TEST_F(LineReaderTest, ShortMemoryShrinksTheBuffer) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "LINE " + std::to_string(i) + "\r\n";
  Write("T.CTL", text);
  const Lines full = ReadAll("T.CTL", kTextBlockSize);
  const struct {
    uint32_t memory;
    int result;
    uint16_t blockSize;
  } cases[] = {{8097, 0, 4096}, {8096, 0, 2048}, {5025, 0, 1024}, {4257, 0, 256}, {4256, kNoReaderBuffer, 0}};
  for (const auto& c : cases) {
    host_->SetMemory(c.memory);
    LineReader reader;
    EXPECT_EQ(ReaderOpen(reader, CountedString(Path("T.CTL")), kTextBlockSize), c.result) << c.memory;
    EXPECT_EQ(reader.blockSize, c.blockSize) << c.memory;
    ReaderClose(reader);
    if (c.result == 0) {
      EXPECT_EQ(ReadAll("T.CTL", kTextBlockSize), full) << c.memory;
    }
  }
}

TEST_F(LineReaderTest, FailuresGiveTheDosCode) {
  LineReader reader;
  EXPECT_EQ(ReaderOpen(reader, CountedString(Path("MISSING.CTL")), kTextBlockSize), 2);
  EXPECT_EQ(reader.handle, -1);

  Write("T.CTL", "A\nB\n");
  host_->Arm(Fault::Read, 1, false, 6, "T.CTL");
  EXPECT_EQ(ReaderOpen(reader, CountedString(Path("T.CTL")), kTextBlockSize), 6);
  EXPECT_EQ(reader.handle, -1);

  // A read that fails later ends the file: the text collected so far is the last line.
  Write("T.CTL", std::string(100, 'a') + "\n" + std::string(100, 'b') + "\nC\n");
  host_->Arm(Fault::Read, 2, false, 5, "T.CTL");
  ASSERT_EQ(ReaderOpen(reader, CountedString(Path("T.CTL")), 128), 0);
  EXPECT_EQ(ReaderNextLine(reader), std::string(100, 'a'));
  EXPECT_EQ(ReaderNextLine(reader), std::string(27, 'b'));
  EXPECT_TRUE(ReaderAtEnd(reader));
  EXPECT_EQ(reader.error, 5);
  ReaderClose(reader);
}

}  // namespace
}  // namespace control_test
