// The nodelist check: a list with planted faults of every kind, each reported on its line; clean
// generated lists and point lists with nothing reported; the CRC and the line rules it rests on.
#include "compile/nodelist_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile/nodelist_lines.h"
#include "tools/nodelist_gen.h"

namespace {

std::vector<std::string> Check(const std::string& text) {
  std::vector<std::string> out;
  for (const CheckProblem& p : CheckNodelistText(text)) out.push_back(std::to_string(p.line) + ": " + p.text);
  return out;
}

std::string Sealed(const std::string& body) {
  char crc[8];
  std::snprintf(crc, sizeof crc, "%05u",
                nodelist_text::Crc16(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  return std::string(";A Test Nodelist -- Day number 362 : ") + crc + "\r\n" + body + "\x1a";
}

TEST(NodelistCheckTest, Crc16KnownAnswer) {
  EXPECT_EQ(nodelist_text::Crc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
}

TEST(NodelistCheckTest, EveryKindOfFaultOnItsLine) {
  const std::string body =
      "Zone,2,Europe,Place,Zc,-Unpublished-,300,CM\r\n"  // 2
      "Host,24,Net_24,Place,Hc,49-30-1,9600,CM\r\n"      // 3
      ",1,Good,Place,Sysop,49-30-2,9600,CM,XA\r\n"       // 4
      "Privat,2,Name,Place,Sysop,49-30-3,9600\r\n"       // 5: unknown keyword
      ",2X0,Name,Place,Sysop,49-30-3,9600\r\n"           // 6: number
      ",4,Name,Place,Sysop\r\n"                          // 7: fields
      ",5,Two Words,Place,Sysop,49-30-5,9600\r\n"        // 8: blanks
      ",1,Again,Place,Sysop,49-30-6,9600\r\n"            // 9: twice (line 4)
      ",7,Name,Place,Sysop,49-30-7,fast\r\n"             // 10: speed
      ",8,Na\tme,Place,Sysop,49-30-8,9600\r\n"           // 11: character
      "Hub,70000,Name,Place,Sysop,49-30-9,9600\r\n"      // 12: too large
      ";A comment with any text at all, even 2X0\r\n"    // 13
      "Point,1,P,Place,Sysop,49-30-2,9600\r\n"           // 14: point 2:24/8.1
      "Point,1,P,Place,Sysop,49-30-2,9600\r\n";          // 15: twice (line 14)
  std::string list = Sealed(body);
  list[list.find(" : ") + 3] ^= 1;  // the header no longer holds
  const std::string stated = list.substr(list.find(" : ") + 3, 5);
  char crc[8];
  std::snprintf(crc, sizeof crc, "%05u",
                nodelist_text::Crc16(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  EXPECT_EQ(Check(list), (std::vector<std::string>{
                             "1: the first line states the CRC " + stated + ", the list gives " + crc,
                             "5: unknown keyword 'Privat'",
                             "6: number '2X0' is not a number",
                             "7: 5 fields where an entry needs at least 7",
                             "8: blanks inside the name field 'Two Words'",
                             "9: address 2:24/1 listed twice: first on line 4",
                             "10: speed 'fast' is not a number",
                             "11: character 0x09 (column 6) is outside printable code page 437",
                             "12: number '70000' is larger than 65535",
                             "15: address 2:24/8.1 listed twice: first on line 14",
                         }));
}

TEST(NodelistCheckTest, MarksAndBossLines) {
  EXPECT_EQ(Check("\xEF\xBB\xBFZone,2,Z,L,S,1,300\r\n\x1a\r\nZone,3\r\n"),
            (std::vector<std::string>{"1: a byte-order mark (EF BB BF) stands before the first field",
                                      "3: text after the end-of-file mark (0x1A)"}));
  EXPECT_EQ(Check("Zone,2,Z,L,S,1,300\r\nHost,2,Z,L,S,1,300\x1a\x1a junk"),
            std::vector<std::string>{"2: text after the end-of-file mark (0x1A)"});
  // A point list: Boss lines hold just the boss's address; the points are numbered per boss.
  EXPECT_EQ(Check("Boss,2:270/17\r\n,1,P,L,S,1,300\r\nPoint,2,P,L,S,1,300\r\nBoss,2:270/18\r\n,1,P,L,S,1,300\r\n"
                  ",1,P,L,S,1,300\r\nBoss,270/19\r\n"),
            (std::vector<std::string>{"6: address 2:270/18.1 listed twice: first on line 5",
                                      "7: boss address '270/19' is not an address (zone:net/node)"}));
  // A zone and the region of the same number name one coordinator: no duplicate.
  EXPECT_EQ(Check("Zone,21,Z,L,S,1,300\r\nRegion,21,R,L,S,1,300\r\n"), std::vector<std::string>{});
  EXPECT_EQ(Check(""), std::vector<std::string>{});
}

// Lists as the generator writes them, sealed with their CRC: nothing to report, whatever the size.
TEST(NodelistCheckTest, CleanGeneratedListsReportNothing) {
  for (const uint32_t seed : {1u, 7u, 2024u}) {
    NodelistGenOptions options;
    options.seed = seed;
    options.entries = 3000;
    options.points = seed == 7;
    options.crlf = seed != 2024;
    std::string list;
    GenerateNodelist(options, list, nullptr);
    EXPECT_EQ(Check(list), std::vector<std::string>{}) << seed;
  }
}

}  // namespace
