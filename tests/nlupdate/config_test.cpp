// The configuration file nlupdate.conf and the name patterns of its networks.
#include "nlupdate/config.h"

#include <gtest/gtest.h>

#include "nlupdate/list_names.h"

namespace {

using nlupdate::Config;
using nlupdate::MatchPattern;
using nlupdate::ParseConfig;

// One text tests the parser's tolerance: CR LF and LF line ends mixed, # and ; comment lines, a
// blank line, spaces around = or none, a section keyword in another case with extra spaces, a crc
// value in capitals and a last line without a newline.
TEST(NlupdateConfigTest, SettingsAndNetworks) {
  const char text[] =
      "# nlupdate.conf\r\n"
      "Inbound = /srv/fido/inbound\r\n"
      "keep=3\n"
      "log = /var/log/fido/nlupdate.log\n"
      "limit = 16M\n"
      "unpack ARC = nomarch -p %f\n"
      "\n"
      "; FidoNet\n"
      "[network fidonet]\n"
      "list = NODELIST.###\n"
      "diff = NODEDIFF.###\n"
      "[ Network  tqwnet ]\n"
      "list = tqwnet.###\n"
      "diff = tqwnet.d##\n"
      "dir = other\n"
      "crc = WARN\n"
      "[network z2daily]\n"
      "list = Z2DAILY.###";
  Config c;
  std::string error;
  ASSERT_TRUE(ParseConfig(text, &c, &error)) << error;
  // Settings are optional values; each one given here is present and can be dereferenced.
  EXPECT_EQ(*c.inbound, "/srv/fido/inbound");
  EXPECT_EQ(*c.keep, 3);
  EXPECT_EQ(*c.log, "/var/log/fido/nlupdate.log");
  // A size with M counts in units of 1 << 20, so 16M is 16 << 20 = 16777216 bytes.
  EXPECT_EQ(*c.limit, 16u << 20);
  // unpack ARC is stored under the letter 'A', with its command split into words at the spaces.
  ASSERT_EQ(c.commands.count('A'), 1u);
  EXPECT_EQ(c.commands['A'].words, (std::vector<std::string>{"nomarch", "-p", "%f"}));
  ASSERT_EQ(c.networks.size(), 3u);
  EXPECT_EQ(c.networks[0].name, "fidonet");
  // dir stays empty and crcWarn false when a network gives neither.
  EXPECT_EQ(c.networks[0].dir, "");
  EXPECT_FALSE(c.networks[0].crcWarn);
  EXPECT_EQ(c.networks[1].name, "tqwnet");
  EXPECT_EQ(c.networks[1].diffPattern, "tqwnet.d##");
  EXPECT_EQ(c.networks[1].dir, "other");
  EXPECT_TRUE(c.networks[1].crcWarn);
  EXPECT_EQ(c.networks[2].listPattern, "Z2DAILY.###");
  EXPECT_EQ(c.networks[2].diffPattern, "");  // a daily list without nodediffs

  // Parsing an empty text into the same Config leaves no networks and no inbound, so a parse
  // replaces what the object held rather than adding to it.
  ASSERT_TRUE(ParseConfig("", &c, &error));
  EXPECT_TRUE(c.networks.empty());
  EXPECT_FALSE(c.inbound.has_value());
}

// Most refusals name the 1-based line and the setting; a network left without a list is reported
// with no line. Only the start of each message is given, so wording after it is free.
TEST(NlupdateConfigTest, RefusedLinesAreNamed) {
  struct {
    const char* text;
    const char* words;
  } cases[] = {
      {"inbound\n", "line 1: 'inbound': a setting is written NAME = VALUE"},
      {"colour = red\n", "line 1: 'colour' is no setting"},
      {"keep = 0\n", "line 1: keep wants a number from 1 to 999, got '0'"},
      {"limit = 12\n", "line 1: limit wants a size from 1K to 1024M"},
      {"unpack QQQ = x\n", "line 1: unpack QQQ: give an extension letter or an archiver"},
      {"unpack ARC = 'open\n", "line 1: unpack ARC: "},
      {"keep = 2\nkeep = 3\n", "line 2: keep is given twice"},
      {"list = NODELIST.###\n", "line 1: list belongs in a [network NAME] section"},
      {"[network]\n", "line 1: a section is written [network NAME]"},
      {"[net x]\n", "line 1: a section is written [network NAME]"},
      {"[network a/b]\n", "line 1: 'a/b' is no network name"},
      {"[network a]\nlist = a.###\n[network A]\nlist = b.###\n", "line 3: network A is named twice"},
      {"[network a]\nlist = a.txt\n", "line 2: list wants a file name with ### (the day number) or ## (its last two"},
      {"[network a]\nlist = ../a.###\n", "line 2: list wants a file name"},
      {"[network a]\nlist = a.####\n", "line 2: list wants a file name"},
      {"[network a]\nlist = a.###\ncrc = maybe\n", "line 3: crc is check or warn, got 'maybe'"},
      {"[network a]\ninbound = x\n", "line 2: 'inbound' is no setting of a network"},
      {"[network a]\ndiff = a.d##\n", "network a has no list (list = NAME.###)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Config config;
    std::string error;
    EXPECT_FALSE(ParseConfig(c.text, &config, &error));
    // find returning 0 means the message begins with the expected words.
    EXPECT_EQ(error.find(c.words), 0u) << error;
  }
}

// ### stands for a day 001..366 and matches three digits, or a letter and two digits as a packed
// name; ## matches the last two digits only. Matching ignores case. day is 0 unless three digits
// were given, and lastTwo is -1 unless two were.
TEST(NlupdateConfigTest, NamePatterns) {
  struct {
    const char* pattern;
    const char* name;
    bool matched;
    bool packed;
    int day;
    int lastTwo;
  } cases[] = {
      {"NODELIST.###", "NODELIST.362", true, false, 362, -1},
      {"NODELIST.###", "nodelist.003", true, false, 3, -1},
      {"NODELIST.###", "NODELIST.Z03", true, true, 0, 3},
      {"NODELIST.###", "NODELIST.z03", true, true, 0, 3},
      {"NODELIST.###", "NODELIST.000", false, false, 0, -1},
      {"NODELIST.###", "NODELIST.367", false, false, 0, -1},
      {"NODELIST.###", "NODELIST.36", false, false, 0, -1},
      {"NODELIST.###", "NODELIST.3622", false, false, 0, -1},
      {"NODELIST.###", "NODELIST.#03", false, false, 0, -1},
      {"tqwnet.d##", "TQWNET.D33", true, false, 0, 33},
      {"tqwnet.d##", "tqwnet.233", false, false, 0, -1},
      {"tqwnet.###", "tqwnet.d33", true, true, 0, 33},  // a letter name, unless a diff pattern takes it first
      {"tqwnet.###", "tqwnet.233", true, false, 233, -1},
      {"nl###.txt", "NL005.TXT", true, false, 5, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
    const nlupdate::PatternMatch m = MatchPattern(c.pattern, c.name);
    EXPECT_EQ(m.matched, c.matched);
    // A name that does not match carries no fields worth comparing.
    if (!m.matched) continue;
    EXPECT_EQ(m.packed, c.packed);
    EXPECT_EQ(m.day, c.day);
    EXPECT_EQ(m.lastTwo, c.lastTwo);
  }
  // NameForDay fills ## with the day's last two digits (365 gives 65) and ### with all three,
  // zero-padded (5 gives 005).
  EXPECT_EQ(nlupdate::NameForDay("tqwnet.d##", 365), "tqwnet.d65");
  EXPECT_EQ(nlupdate::NameForDay("tqwnet.###", 5), "tqwnet.005");
}

}  // namespace
