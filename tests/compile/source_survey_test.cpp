// The survey of a source after its pass: which lines draw a warning, on which line, in which words; the
// header CRC of a numbered nodelist; why a source stored nothing.
#include "compile/source_survey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nodelist_text::Crc16;

// The warnings as "LINE: TEXT", the list given in pieces of `piece` bytes.
std::vector<std::string> Survey(const std::string& text, int pass = 1, std::vector<uint16_t> zones = {},
                                uint32_t stored = 1, size_t piece = 7) {
  ControlSettings control;
  for (uint16_t z : zones) control.ZoneList[control.ZoneCount++] = z;
  SourceSurvey survey(SurveySettings{pass, &control});
  nodelist_text::LineSplitter split([&](const nodelist_text::Line& line) { survey.OnLine(line); });
  for (size_t at = 0; at < text.size(); at += piece)
    split.Feed(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min(piece, text.size() - at));
  split.Finish();
  survey.Finish(split, stored);
  std::vector<std::string> out;
  for (const SurveyWarning& w : survey.warnings) out.push_back(std::to_string(w.line) + ": " + w.text);
  return out;
}

// The first line of a list whose CRC holds for this body (CR LF line ends).
std::string Sealed(const std::string& body, const char* endMark = "\x1a") {
  char crc[8];
  std::snprintf(crc, sizeof crc, "%05u", Crc16(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  return std::string(";A Test Nodelist for Friday, December 27, 1996 -- Day number 362 : ") + crc + "\r\n" + body +
         endMark;
}

const char kZone[] = "Zone,2,Z,Place,Zc,-U-,300,CM\r\n";

TEST(SourceSurveyTest, LinesReadInPartEachOnItsLine) {
  const struct {
    const char* line;  // line 3, after a comment and the Zone line
    const char* warning;
  } cases[] = {
      {"Host,2X0,Nordnetz,Place,Hs,-U-,300", "net number '2X0' is not a number: read as 20"},
      {",1x8,N,L,S,1,300", "node number '1x8' is not a number: read as 18"},
      {",-,N,L,S,1,300", "node number '-' is not a number: read as 0"},
      {"Privat,19,N,L,S,1,300", "unknown keyword 'Privat': the line is read as a node entry, number 0"},
      {"Region,7;0,N,L,S,1,300", "region number '7;0' is not a number: read as 0"},
      {",70000,N,L,S,1,300", "node number '70000' is larger than 65535: read as 4464"},
      {"Hub,000012,N,L,S,1,300", ""},
      {",20,N,L", "3 fields where the entry needs 4: the reader takes the rest from the next line"},
      {"Hub,5,N,,S", "4 fields where the entry needs 5: the reader takes the rest from the next line"},
      {"Zone", "a zone entry without its number: the reader takes it from the next line"},
      {",21,N,L,Jo;x,1,300", "the system operator's name 'Jo;x' holds a ';': the entry is not stored"},
      {"Down,22,Name;old,L,S,1,300", ""},
      {",23,N,L,S", ""},
      {"  ;comment,1", ""},
      {",,,", ""},
      {"Boss,2:270/17", ""},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> expected =
        *c.warning ? std::vector<std::string>{std::string("3: ") + c.warning} : std::vector<std::string>{};
    EXPECT_EQ(Survey(std::string(";list\r\n") + kZone + c.line + "\r\n"), expected) << c.line;
    // The same line with LF line ends, and split into single bytes.
    EXPECT_EQ(Survey(std::string(";list\n") + kZone + c.line, 1, {}, 1, 1), expected) << c.line;
  }
}

// Lines of a zone that USE ZONE leaves out are passed over whole: only their number counts, so a short
// line there is no problem, but a number that is not one still is (the Zone line decides what follows).
TEST(SourceSurveyTest, LeftOutZonesNeedOnlyTheirNumber) {
  EXPECT_EQ(
      Survey(std::string(kZone) + ",1,N\r\n,-,N\r\nZone,3,Z,L,S\r\n,2,N\r\n", 1, {3}),
      (std::vector<std::string>{"3: node number '-' is not a number: read as 0",
                                "5: 2 fields where the entry needs 4: the reader takes the rest from the next line"}));
}

// A source full of bad lines keeps a few of their warnings (more than are shown) and counts the rest.
TEST(SourceSurveyTest, ManyBadLinesAreCountedNotKept) {
  std::string list = kZone;
  for (int i = 0; i < 1000; ++i) list += ",1x,N,L,S,1,300\r\n";
  ControlSettings control;
  SourceSurvey survey(SurveySettings{1, &control});
  nodelist_text::LineSplitter split([&](const nodelist_text::Line& line) { survey.OnLine(line); });
  split.Feed(reinterpret_cast<const uint8_t*>(list.data()), list.size());
  split.Finish();
  survey.Finish(split, 1000);
  ASSERT_EQ(survey.warnings.size(), SourceSurvey::kKeptLineWarnings);
  EXPECT_EQ(survey.warnings.back().line, SourceSurvey::kKeptLineWarnings + 1);
  EXPECT_EQ(survey.notKept, 1000 - SourceSurvey::kKeptLineWarnings);
}

TEST(SourceSurveyTest, HeaderCrcOfTheNumberedNodelist) {
  const std::string body = std::string(kZone) + ",1,N,L,S,-U-,300,CM\r\n";
  EXPECT_EQ(Survey(Sealed(body)), std::vector<std::string>{});
  EXPECT_EQ(Survey(Sealed(body, "")), std::vector<std::string>{});
  // Line ends converted to LF on the way: the list still holds its CRC.
  std::string lf = Sealed(body);
  for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  EXPECT_EQ(Survey(lf), std::vector<std::string>{});
  // Cut short by a broken download.
  const std::string whole = Sealed(body + ",2,N,L,S,-U-,300,CM\r\n");
  const std::string cut = whole.substr(0, whole.size() - 22);
  char expected[128];
  std::snprintf(
      expected, sizeof expected,
      "1: the first line states the CRC %s, the list gives %05u: the list is damaged or incomplete",
      whole.substr(whole.find(" : ") + 3, 5).c_str(),
      Crc16(reinterpret_cast<const uint8_t*>(cut.data()) + cut.find('\n') + 1, cut.size() - cut.find('\n') - 1));
  EXPECT_EQ(Survey(cut), std::vector<std::string>{expected});
  // The private nodelist and the point list carry no CRC that counts; a first line without five digits
  // states none.
  EXPECT_EQ(Survey(cut, 2), std::vector<std::string>{});
  EXPECT_EQ(Survey(";A list : 123456\r\n" + body), std::vector<std::string>{});
}

TEST(SourceSurveyTest, WhyASourceStoredNothing) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(Survey(bom + kZone + ",1,N,L,S,1,300\r\n", 1, {}, 0),
            (std::vector<std::string>{"1: a byte-order mark (EF BB BF) stands before the first field: the line is "
                                      "read as an entry without a keyword",
                                      "2: 1 entry before the first Zone line: not stored",
                                      "0: no entry stored: it has no Zone line"}));
  EXPECT_EQ(Survey(",1,N,L,S\r\n,2,N,L,S\r\n", 1, {}, 0),
            (std::vector<std::string>{"1: 2 entries before the first Zone line: not stored",
                                      "0: no entry stored: it has no Zone line"}));
  // fsxNet's zone 21 as a private list under USE ZONE 1,2.
  EXPECT_EQ(Survey("Zone,21,Z,L,S,1,300\r\n,1,N,L,S,1,300\r\nZone,22,Z,L,S\r\n", 2, {1, 2}, 0),
            std::vector<std::string>{"0: no entry stored: USE ZONE leaves out every zone it holds (21, 22)"});
  EXPECT_EQ(Survey(";only comments\r\n", 3, {}, 0),
            std::vector<std::string>{"0: no entry stored: it holds no entry with a system operator's name"});
  EXPECT_EQ(Survey("", 2, {}, 1), std::vector<std::string>{});
}

}  // namespace
