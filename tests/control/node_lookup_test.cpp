// Node lookup and call costing on compiled mail directories.
#include "control/node_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/system_file.h"
#include "index/rebuild.h"
#include "lookup_fixture.h"

namespace lookup_test {
namespace {

// Pins the record layout byte by byte. Numbers are little-endian: Node 0x1234 puts 0x34 at offset
// 5 and 0x12 at 6, and BossNet 270 (0x010E) gives 0x0E, 0x01 at 15 and 16. Cost -32768 (0x8000)
// gives 0x00, 0x80 at 17 and 18, and Flags 0x24082 fills 19 to 21 with 0x82, 0x40, 0x02.
TEST(NodeRecordTest, EncodesEveryFieldAtItsOffsetAndReadsItBack) {
  NodeRecord r;
  r.Kind = 6;
  r.Node = 0x1234;
  r.Net = 0x0102;
  r.Zone = 3;
  r.Point = 7;
  r.BossNode = 5;
  r.BossNet = 270;
  r.Cost = -32768;
  r.Flags = 0x24082;
  r.Speed = 7;
  r.Name = "Sunny BBS";
  r.Phone = "46-8-123456";
  r.Location = "Springfield";
  r.Sysop = "Jo Sysop";
  r.Source = "14";
  const NodeRecordBytes b = EncodeNodeRecord(r);
  // Each text is counted: a length byte, then its characters. Name has 9 at 24 and 'S' at 25 and
  // 33, Phone 11 at 55, Location 11 at 96, Sysop 8 at 137, and Source 2 at 174 with a zero after
  // it at 177.
  const std::vector<std::pair<size_t, uint8_t>> expected = {
      {0, 0},    {4, 6},     {5, 0x34},  {6, 0x12},  {7, 0x02},  {8, 0x01},  {9, 3},     {11, 7},
      {13, 5},   {15, 0x0E}, {16, 0x01}, {17, 0x00}, {18, 0x80}, {19, 0x82}, {20, 0x40}, {21, 0x02},
      {23, 7},   {24, 9},    {25, 'S'},  {33, 'S'},  {34, 0},    {55, 11},   {56, '4'},  {96, 11},
      {97, 'S'}, {137, 8},   {138, 'J'}, {174, 2},   {175, '1'}, {176, '4'}, {177, 0}};
  for (const auto& [offset, value] : expected) EXPECT_EQ(b[offset], value) << "offset " << offset;
  // Counted texts keep zeros after their characters.
  for (size_t i = 24 + 1 + 9; i < 55; ++i) EXPECT_EQ(b[i], 0) << i;
  // Decoding and then encoding again gives back the same bytes, so no field and no zero padding is
  // lost on the way.
  EXPECT_EQ(EncodeNodeRecord(DecodeNodeRecord(b.data())), b);

  // Length bytes above a text's capacity are cut to it.
  NodeRecordBytes damaged = b;
  // The name's text runs from offset 25 up to the phone's length byte at 55, which is 30 bytes.
  // The source's text runs from 175 to 177, which is 3 bytes. Decoding clamps each oversized
  // length to that room.
  damaged[24] = 255;
  damaged[174] = 200;
  const NodeRecord cut = DecodeNodeRecord(damaged.data());
  EXPECT_EQ(cut.Name.length(), 30);
  EXPECT_EQ(cut.Source.length(), 3);
}

// Flag words are matched case-sensitively and need no comma between them, as XAXB shows. The
// speeds 300, 1200, 2400, 4800 and 9600 map to codes 2, 4, 5, 6 and 7, while 14400, 19200, x and
// an empty text give 4.
TEST(NodeRecordTest, FlagBitsAndSpeedCodes) {
  const std::vector<std::pair<std::string, uint32_t>> flags = {
      {"CM,XA,V32B", 0x2 | 0x80 | 0x4000},
      {"MO,HST,H96,PEP,MAX", 0x4 | 0x8 | 0x10 | 0x20 | 0x40},
      {"XB,XR,XP,XW,MNP", 0x100 | 0x200 | 0x400 | 0x800 | 0x1000},
      {"V29,V33,V34,V42", 0x2000 | 0x8000 | 0x10000 | 0x20000},
      {"XAXB", 0x80 | 0x100},
      {"", 0},
      {"cm,xa", 0},
  };
  for (const auto& [text, bits] : flags) EXPECT_EQ(FlagBits(CountedString(text)), bits) << text;
  const std::vector<std::pair<std::string, int>> speeds = {{"1200", 4}, {"2400", 5},  {"300", 2},   {"4800", 6},
                                                           {"9600", 7}, {"19200", 4}, {"38400", 2}, {"", 4},
                                                           {"x", 4},    {"14400", 4}};
  for (const auto& [text, code] : speeds) EXPECT_EQ(SpeedCode(CountedString(text)), code) << text;
}

TEST_F(LookupTest, FillsTheRecordFromEverySource) {
  // The private list's entries take the own zone and the net of the last host read (zone 3's 270).
  Compile(kNodelist, ",40,Private_One,Backroom,Pri_Vate,46-8-400000,2400,XA\r\n",
          "Boss,2:270/17\r\n,2,Point_Two,Attic,Po_Int,46-8-200000,9600,V42\r\n");
  struct Case {
    NetAddress address;
    std::string name, location, sysop, phone, source;
    uint8_t kind, speed;
    uint16_t bossNet, bossNode;
    uint32_t flags;
  };
  // Source names the list an entry came from: 1 for NODELIST.123, 2 for MGNET.PVT and 3 for
  // MGPOINT.PVT. Kind is 4 for the hub, 6 for the Hold line, 9 for points and 0 otherwise.
  // BossNode is 5 for the lines after Hub 5, 17 for the points of node 17, and 0 directly under
  // the host. Underscores in the texts come back as spaces.
  const std::vector<Case> cases = {
      {{2, 270, 17, 0}, "Sunny BBS", "Springfield", "Jo Sysop", "46-8-123456", "1", 0, 7, 270, 0, 0x2 | 0x80 | 0x4000},
      {{2, 270, 5, 0}, "Hub Five", "Shelbyville", "Hu Bert", "1-305-555-1234", "1", 4, 4, 270, 0, 0x4 | 0x8},
      {{2, 270, 18, 0}, "Rainy BBS", "Shelbyville", "Ann Other", "1-212-555-1234", "1", 0, 2, 270, 5, 0x800},
      {{2, 270, 19, 0}, "Held BBS", "Capital City", "Holden Caulfield", "-Unpublished-", "1", 6, 6, 270, 5, 0x1000},
      {{2, 270, 17, 1}, "Jo Point", "Springfield", "Pat Point", "46-8-123457", "1", 9, 5, 270, 17, 0},
      {{2, 270, 40, 0}, "Private One", "Backroom", "Pri Vate", "46-8-400000", "2", 0, 5, 270, 0, 0x80},
      {{2, 270, 17, 2}, "Point Two", "Attic", "Po Int", "46-8-200000", "3", 9, 7, 270, 17, 0x20000},
  };
  for (const Case& c : cases) {
    bool found = false;
    const NodeRecord r = Lookup(c.address.zone, c.address.net, c.address.node, c.address.point, false, &found);
    const std::string where = AddressText(c.address);
    ASSERT_TRUE(found) << where;
    EXPECT_EQ(r.Zone, c.address.zone) << where;
    EXPECT_EQ(r.Net, c.address.net) << where;
    EXPECT_EQ(r.Node, c.address.node) << where;
    EXPECT_EQ(r.Point, c.address.point) << where;
    EXPECT_EQ(r.Name, c.name) << where;
    EXPECT_EQ(r.Location, c.location) << where;
    EXPECT_EQ(r.Sysop, c.sysop) << where;
    EXPECT_EQ(r.Phone, c.phone) << where;
    EXPECT_EQ(r.Source, c.source) << where;
    EXPECT_EQ(r.Kind, c.kind) << where;
    EXPECT_EQ(r.Speed, c.speed) << where;
    EXPECT_EQ(r.BossNet, c.bossNet) << where;
    EXPECT_EQ(r.BossNode, c.bossNode) << where;
    EXPECT_EQ(r.Flags, c.flags) << where;
    EXPECT_EQ(r.Cost, 0) << where;  // not worked out without cost
  }
}

TEST_F(LookupTest, OtherZonesAreSearchedOnlyForTheOwnZone) {
  Compile();
  struct Case {
    NetAddress asked;
    bool found;
    uint16_t zone;
  };
  const std::vector<Case> cases = {
      {{0, 270, 99, 0}, true, 3},   // zone 0: the own zone 2 first, then zone 3
      {{2, 270, 99, 0}, true, 3},   // the own zone asked for
      {{0, 270, 17, 0}, true, 2},   // found in the own zone, no other zone tried
      {{3, 270, 17, 0}, false, 0},  // another zone asked for: only that zone
      {{2, 270, 77, 0}, false, 0},  // nowhere
  };
  // Each Lookup opens and closes the file set anew through WithSet, so the cases share no open
  // state.
  for (const Case& c : cases) {
    bool found = false;
    const NodeRecord r = Lookup(c.asked.zone, c.asked.net, c.asked.node, c.asked.point, false, &found);
    EXPECT_EQ(found, c.found) << AddressText(c.asked);
    EXPECT_EQ(r.Zone, c.zone) << AddressText(c.asked);
    if (!found) {
      EXPECT_EQ(EncodeNodeRecord(r), NodeRecordBytes{}) << "a failed lookup leaves the record clear";
    }
  }
}

TEST_F(LookupTest, ReadsOnlyTheEntrysOwnLine) {
  // LF line ends: the next line's text must give no field, no flag (MO), no name part.
  Compile(
      "Zone,2,Z,Z,Z_C,1,9600,\n"
      "Host,270,H,H,H_H,1,9600,\n"
      ",20,Short_BBS,Here,Sy_Op,46-8-1,9600,XA\n"
      ",21,N,T,N_X,1,2400,MO,HST\n"
      ",22,OnlyName\n"
      ",23,Other,Where,Som_One,46-8-3,9600,V34\n"
      ",30,A,B,C_D,1-2,9600,CM");  // the list's last entry, fewer than 30 bytes, no line end
  bool found = false;
  NodeRecord r = Lookup(2, 270, 20, 0, false, &found);
  ASSERT_TRUE(found);
  // 0x80 is XA alone: no bit from the following line's MO or HST is added.
  EXPECT_EQ(r.Flags, uint32_t{0x80});
  // An entry without a system operator is not indexed; a lookup of a line with few fields stops at its end.
  r = Lookup(2, 270, 30, 0, false, &found);
  ASSERT_TRUE(found) << "the last short entry of a list is found";
  // This entry ends at the end of the file rather than at a line end, yet its fields still split
  // as on any other line, and CM alone gives 0x2.
  EXPECT_EQ(r.Name, "A");
  EXPECT_EQ(r.Sysop, "C D");
  EXPECT_EQ(r.Phone, "1-2");
  EXPECT_EQ(r.Flags, uint32_t{0x2});
}

TEST_F(LookupTest, FieldsAreCutToTheirLengths) {
  const std::string name(40, 'N'), location(50, 'L'), sysop(50, 'S'), phone(50, '1');
  Compile("Zone,2,Z,Z,Z_C,1,9600,\r\nHost,270,H,H,H_H,1,9600,\r\n,20," + name + "," + location + "," + sysop + "," +
          phone + ",960000,XA\r\n");
  bool found = false;
  const NodeRecord r = Lookup(2, 270, 20, 0, false, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(r.Name, std::string(29, 'N'));
  EXPECT_EQ(r.Location, std::string(39, 'L'));
  // 128 bytes were read: name (41 with its comma), location (51), then 36 bytes of the operator's name.
  EXPECT_EQ(r.Sysop, std::string(35, 'S'));
  // The 128 bytes end inside the operator's name, so no phone text was read at all.
  EXPECT_EQ(r.Phone, "");
}

TEST_F(LookupTest, ASourceCutShortFailsTheLookup) {
  Compile();
  const std::string list = Read("NODELIST.123");
  // Everything from the middle of the first zone's host line on is gone.
  Write("NODELIST.123", list.substr(0, list.find("Host,270") + 5));
  bool found = true;
  Lookup(2, 270, 17, 0, false, &found);
  EXPECT_FALSE(found);
  found = false;
  // The zone line is looked up as net 2, node 0 of zone 2, and it lies wholly before the cut.
  Lookup(2, 2, 0, 0, false, &found);
  EXPECT_TRUE(found) << "the zone line is still there";
}

TEST_F(LookupTest, CostsFromTheDialTable) {
  Compile();
  // Country code 1 makes the 1- numbers domestic, so they fall back on DOM. The 46- numbers are
  // international and fall back on INTL.
  SystemConfig.CountryCode = 1;
  auto entry = [](int16_t cost, uint16_t speed) {
    DialEntry e;
    e.DialText = "=";
    e.Cost = cost;
    e.Speed = speed;
    return e;
  };
  using Table = std::vector<std::pair<std::string, DialEntry>>;
  struct Case {
    const char* what;
    Table table;
    std::string number;
    int16_t cost;
    uint8_t speed;  // from 4
  };
  // 24 characters; the table's key is its first 20, 1-305-555-1234-5678-, and the lookup still
  // finds it.
  const std::string longNumber = "1-305-555-1234-5678-9012";
  // Prefixes are tried from the longest down, and the search stops at the first with a cost; the
  // speed comes from the shortest visited prefix that names one. In the sixth case 1-305- has no
  // cost but 2400, and 1- has 20 and 9600, so both are visited and 9600 gives code 7. In the
  // seventh, 1-305- already has 50, so the 2400 of 1- is never seen and the speed stays 4.
  const std::vector<Case> cases = {
      {"longest prefix with a cost", {{"1-305-", entry(50, 0)}, {"1-", entry(20, 0)}}, "1-305-555-1234", 50, 4},
      {"shorter prefix", {{"1-305-", entry(50, 0)}, {"1-", entry(20, 0)}}, "1-212-555-1234", 20, 4},
      {"DOM fallback", {{"1-305-", entry(50, 0)}, {"DOM", entry(10, 0)}}, "1-212-555-1234", 10, 4},
      {"INTL fallback", {{"DOM", entry(10, 0)}, {"INTL", entry(30, 0)}}, "46-8-123456", 30, 4},
      {"a DIAL-only entry does not stop the search",
       {{"1-305-", entry(kNoCost, 0)}, {"1-", entry(20, 0)}},
       "1-305-555-1234",
       20,
       4},
      {"the shortest visited prefix naming a speed decides",
       {{"1-305-", entry(kNoCost, 2400)}, {"1-", entry(20, 9600)}},
       "1-305-555-1234",
       20,
       7},
      {"a speed beyond the prefix with a cost is not visited",
       {{"1-305-", entry(50, 0)}, {"1-", entry(20, 2400)}},
       "1-305-555-1234",
       50,
       4},
      {"an empty number", {{"DOM", entry(10, 9600)}}, "", kNoCost, 4},
      {"nothing at all", {}, "1-212-555-1234", kNoCost, 4},
      {"prefixes beyond 20 characters look up their first 20",
       {{longNumber.substr(0, 20), entry(77, 0)}},
       longNumber,
       77,
       4},
  };
  for (const Case& c : cases) {
    WriteDialTable(c.table);
    // Each case writes a fresh table and clears the remembered DOM and INTL costs, so a fallback
    // found in one case cannot answer the next.
    CostMemoryReset();
    int16_t cost = 0;
    uint8_t speed = 4;
    ASSERT_EQ(WithSet([&] { CostLookup(CountedString(c.number), cost, speed); }), -1) << c.what;
    EXPECT_EQ(cost, c.cost) << c.what;
    EXPECT_EQ(speed, c.speed) << c.what;
  }
}

TEST_F(LookupTest, TheFirstDomAndIntlCostsServeTheRestOfTheRun) {
  Compile();
  // Country code 46 makes 46- numbers domestic and 1- numbers international. The remembered costs
  // are cleared only by the fixture's SetUp, not between these calls.
  SystemConfig.CountryCode = 46;
  auto entry = [](int16_t cost) {
    DialEntry e;
    e.Cost = cost;
    return e;
  };
  WriteDialTable({{"DOM", entry(10)}, {"INTL", entry(kNoCost)}});
  int16_t cost = 0;
  uint8_t speed = 4;
  ASSERT_EQ(WithSet([&] { CostLookup(CountedString("46-8-1"), cost, speed); }), -1);
  EXPECT_EQ(cost, 10);
  ASSERT_EQ(WithSet([&] { CostLookup(CountedString("1-212-1"), cost, speed); }), -1);
  EXPECT_EQ(cost, kNoCost) << "an INTL entry without a cost";
  // The new table changes both costs, but only the one not yet remembered is read from it.
  WriteDialTable({{"DOM", entry(99)}, {"INTL", entry(40)}});
  ASSERT_EQ(WithSet([&] { CostLookup(CountedString("46-31-1"), cost, speed); }), -1);
  EXPECT_EQ(cost, 10) << "the DOM entry is not read again";
  ASSERT_EQ(WithSet([&] { CostLookup(CountedString("1-212-1"), cost, speed); }), -1);
  EXPECT_EQ(cost, 40) << "no INTL cost was remembered yet";
}

TEST_F(LookupTest, LookupWithCostUsesTheEntrysNumber) {
  Compile();
  SystemConfig.CountryCode = 46;
  DialEntry e;
  e.Cost = 25;
  e.Speed = 2400;
  WriteDialTable({{"46-8-", e}});
  bool found = false;
  // Entry 17's number 46-8-123456 matches the 46-8- key. Its cost of 25 and its speed of 2400
  // (code 5) replace the nodelist's 9600 (code 7).
  NodeRecord r = Lookup(2, 270, 17, 0, true, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(r.Cost, 25);
  EXPECT_EQ(r.Speed, 5);
  // Entry 19 keeps the nodelist's 4800, code 6, because its phone text is not looked up.
  r = Lookup(2, 270, 19, 0, true, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(r.Cost, 0) << "'-Unpublished-' gets no cost lookup";
  EXPECT_EQ(r.Speed, 6);
  // Entry 18's number 1-212-555-1234 matches no key, and the table has neither DOM nor INTL to
  // fall back on.
  r = Lookup(2, 270, 18, 0, true, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(r.Cost, kNoCost) << "no entry, no DOM";
}

TEST_F(LookupTest, TheInternalDatabaseRecordIsReadAsStored) {
  Compile();
  NodeRecord own = OwnRecord(2, 270, 50, "Own_Er", "46-8-555000", "");
  own.Flags = 0x1234;
  own.Cost = 3;
  // The own record goes into slot 1 of mgnode.mga and the rebuild indexes it. The lookup must
  // return it byte for byte, its Flags 0x1234 and Cost 3 included, with no field filled in from a
  // list.
  WriteDatabase({own});
  ASSERT_EQ(RunCatchingEnd([] { RebuildPrivateDatabase({}); }), -1) << Screen();
  bool found = false;
  const NodeRecord r = Lookup(2, 270, 50, 0, false, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(EncodeNodeRecord(r), EncodeNodeRecord(own));
  // Without the internal database the reference leads nowhere.
  std::filesystem::remove(Path("mgnode.mga"));
  Lookup(2, 270, 50, 0, false, &found);
  EXPECT_FALSE(found);
}

TEST_F(LookupTest, NothingIsFoundWhileTheSetIsClosed) {
  Compile();
  NodeRecord r;
  r.Node = 5;
  // DatabaseOpen is cleared directly, without opening the set. Node was set to 5 beforehand, so
  // the cleared bytes show that this path also wipes the record.
  DatabaseOpen = false;
  EXPECT_FALSE(NodeLookup(2, 270, 17, 0, r, false));
  EXPECT_EQ(EncodeNodeRecord(r), NodeRecordBytes{});
}

}  // namespace
}  // namespace lookup_test
