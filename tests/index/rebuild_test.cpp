// The internal database rebuild after a compilation: re-keying the mail system's own records, records
// for PHONE lines, two compilations in a row, F10 in the first stage, damaged databases.
#include "index/rebuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/lookup_fixture.h"
#include "keyed/stamp.h"

namespace lookup_test {
namespace {

namespace fs = std::filesystem;

// Builds one PHONE line. An empty number gives a line the rebuild skips.
PhoneOverride Phone(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, const std::string& number) {
  PhoneOverride p;
  p.address = NetAddress{zone, net, node, point};
  p.number = number;
  return p;
}

// The big-endian parts make the 8-byte key order by zone, then net, node and point, and match the
// start of a node index key.
std::string AddressKey(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  uint8_t b[8];
  PutBe16(b, zone);
  PutBe16(b + 2, net);
  PutBe16(b + 4, node);
  PutBe16(b + 6, point);
  return std::string(reinterpret_cast<const char*>(b), 8);
}

class RebuildTest : public LookupTest {
 public:
  int Rebuild(const std::vector<PhoneOverride>& overrides) {
    Screen();
    // Screen() is called first to drain earlier output, so screen_ holds only what the rebuild
    // wrote. RunCatchingEnd gives -1 when the rebuild returns and the exit code when it ends the
    // run.
    const int code = RunCatchingEnd([&] { RebuildPrivateDatabase(overrides); });
    screen_ = Screen();
    return code;
  }
  // A compilation whose own rebuild finds no internal database (it is put aside meanwhile), so that the
  // test can run the rebuild itself with the PHONE lines it needs.
  void CompileWithoutDatabase(const std::string& nodelist = kNodelist) {
    const bool aside = Exists("mgnode.mga");
    // The database is renamed away only for the compilation and then put back, so the rebuild
    // called afterwards finds it.
    if (aside) fs::rename(Path("mgnode.mga"), Path("mgnode.keep"));
    Compile(nodelist);
    if (aside) fs::rename(Path("mgnode.keep"), Path("mgnode.mga"));
  }
  // A whole compilation followed by the rebuild with these PHONE lines.
  void CompileAndRebuild(const std::vector<PhoneOverride>& overrides, const std::string& nodelist = kNodelist) {
    CompileWithoutDatabase(nodelist);
    ASSERT_EQ(Rebuild(overrides), -1) << screen_;
  }
  // The node index entries of an address (zone, net, node, point).
  std::vector<IndexEntry> NodeEntries(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
    std::vector<IndexEntry> out;
    for (const IndexEntry& e : NodeIndex())
      if (e.key.compare(0, 8, AddressKey(zone, net, node, point)) == 0) out.push_back(e);
    return out;
  }
  std::vector<IndexEntry> UserEntries(const std::string& namePart) {
    std::vector<IndexEntry> out;
    for (const IndexEntry& e : UserIndex())
      if (e.key.compare(0, namePart.size(), namePart) == 0) out.push_back(e);
    return out;
  }
  // Live records of the database whose tag holds "4".
  int PhoneRecords() const {
    int n = 0;
    for (const NodeRecord& r : Database())
      if (r.EngineWord == 0 && r.Source.view().find('4') != std::string_view::npos) ++n;
    return n;
  }
  NodeRecord Find(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, bool* found) {
    return Lookup(zone, net, node, point, false, found);
  }
  std::string screen_;
};

// The index reference for internal record n: the internal tag plus n, where record 1 is
// Database()[0], the first slot after the header.
constexpr int32_t Internal(int32_t record) { return static_cast<int32_t>(kInternalDatabaseTag) + record; }

TEST_F(RebuildTest, WithoutDatabaseAndPhoneLinesNothingHappens) {
  // With no database and no PHONE lines the rebuild creates no database, leaves the node index
  // byte for byte as it was and writes nothing to the screen.
  CompileWithoutDatabase();
  const std::string nodeIndex = Read("NodeList.Mgx");
  ASSERT_EQ(Rebuild({}), -1);
  EXPECT_FALSE(Exists("mgnode.mga"));
  EXPECT_EQ(Read("NodeList.Mgx"), nodeIndex);
  EXPECT_EQ(screen_, "");
}

TEST_F(RebuildTest, APhoneLineMakesARecordWithTheNewNumberAndTheNodelistsCost) {
  CompileWithoutDatabase();
  SystemConfig.CountryCode = 46;
  DialEntry cost;
  cost.Cost = 12;
  // The record's cost comes from the dial-table entry matched by the nodelist's own number for the
  // node, not from the PHONE line's number.
  WriteDialTable({{"46-8-", cost}});
  ASSERT_EQ(Rebuild({Phone(2, 270, 17, 0, "99-1-234")}), -1) << screen_;
  EXPECT_NE(screen_.find("Adding individual phone numbers"), std::string::npos) << screen_;
  ASSERT_EQ(Database().size(), 1u);
  bool found = false;
  const NodeRecord r = Find(2, 270, 17, 0, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(r.Phone, "99-1-234");
  EXPECT_EQ(r.Source, "14");
  EXPECT_EQ(r.Cost, 12) << "the cost of the nodelist's own number";
  EXPECT_EQ(r.Name, "Sunny BBS");
  // Both the node and the user index now point at internal record 1 instead of the nodelist line.
  const std::vector<IndexEntry> node = NodeEntries(2, 270, 17, 0);
  ASSERT_EQ(node.size(), 1u);
  EXPECT_EQ(node[0].ref, Internal(1));
  const std::vector<IndexEntry> user = UserEntries("SYSOP JO");
  ASSERT_EQ(user.size(), 1u);
  EXPECT_EQ(user[0].ref, Internal(1));
}

TEST_F(RebuildTest, PhoneLinesSkippedOrAppliedByCase) {
  CompileWithoutDatabase();
  const std::vector<PhoneOverride> lines = {
      Phone(2, 270, 19, 0, "5-55"),  // a Hold node: kind 0 afterwards
      Phone(2, 270, 77, 0, "7-77"),  // not in the indexes: skipped
      Phone(2, 270, 18, 0, ""),      // no number: skipped
      Phone(2, 270, 18, 0, "8-1"),   // two lines for one address: the last wins
      Phone(2, 270, 18, 0, "8-2"),
  };
  ASSERT_EQ(Rebuild(lines), -1) << screen_;
  bool found = false;
  NodeRecord r = Find(2, 270, 19, 0, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(r.Kind, 0);
  EXPECT_EQ(r.Phone, "5-55");
  const std::vector<IndexEntry> hold = NodeEntries(2, 270, 19, 0);
  ASSERT_EQ(hold.size(), 1u);
  // Byte 12 of the node key and byte 23 of the user key hold the kind, which turns 0 for the
  // former Hold node.
  EXPECT_EQ(static_cast<uint8_t>(hold[0].key[12]), 0) << "the node key's kind";
  ASSERT_EQ(UserEntries("CAULFIELD").size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(UserEntries("CAULFIELD")[0].key[23]), 0) << "the user key's kind";

  r = Find(2, 270, 18, 0, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(r.Phone, "8-2");
  // One record each for /19 and /18; the two lines for /18 leave one record with the later number.
  EXPECT_EQ(PhoneRecords(), 2) << "one live record per address";
  EXPECT_EQ(NodeEntries(2, 270, 18, 0).size(), 1u);
  EXPECT_EQ(UserEntries("OTHER ANN").size(), 1u);
  // An address missing from the indexes gets no record at all.
  Find(2, 270, 77, 0, &found);
  EXPECT_FALSE(found);
}

TEST_F(RebuildTest, TwoCompilationsInARowKeepOneRecordPerLineInTheSameSlots) {
  const std::vector<PhoneOverride> lines = {Phone(2, 270, 17, 0, "1-1"), Phone(2, 270, 5, 0, "2-2")};
  WriteDatabase({OwnRecord(2, 270, 60, "Own_Er", "6-6")});
  CompileAndRebuild(lines);
  const size_t slots = Database().size();
  const std::string first = Read("mgnode.mga");
  CompileAndRebuild(lines);
  // The second rebuild frees the first one's PHONE records and reuses their slots, so the slot
  // count and file size stay the same.
  EXPECT_EQ(Database().size(), slots) << "freed slots are reused";
  EXPECT_EQ(PhoneRecords(), 2);
  bool found = false;
  EXPECT_EQ(Find(2, 270, 5, 0, &found).Phone, "2-2");
  EXPECT_EQ(Find(2, 270, 60, 0, &found).Phone, "6-6");
  EXPECT_EQ(Read("mgnode.mga").size(), first.size());
}

TEST_F(RebuildTest, OwnRecordsTakeTheirAddressOverListedOrNot) {
  WriteDatabase({OwnRecord(2, 270, 18, "Ow_Ner", "1-18", "1"), OwnRecord(2, 270, 61, "Un_Listed", "1-61")});
  CompileAndRebuild({});
  EXPECT_NE(screen_.find("Reindexing internal database"), std::string::npos);
  EXPECT_NE(screen_.find("Zone: 2"), std::string::npos) << screen_;
  std::vector<IndexEntry> node = NodeEntries(2, 270, 18, 0);
  ASSERT_EQ(node.size(), 1u);
  EXPECT_EQ(node[0].ref, Internal(1));
  // The own record replaces the nodelist line in the user index as well as the node index.
  EXPECT_TRUE(UserEntries("OTHER ANN").empty()) << "the nodelist line's user key is gone";
  EXPECT_EQ(UserEntries("NER OW").size(), 1u);
  node = NodeEntries(2, 270, 61, 0);
  ASSERT_EQ(node.size(), 1u);
  EXPECT_EQ(node[0].ref, Internal(2));
  // Own records alone are re-keyed; no record is added.
  EXPECT_EQ(Database().size(), 2u);
}

TEST_F(RebuildTest, AnOwnRecordIsNeverLostToAPhoneLine) {
  // Own records: one at a listed address, one at an address no nodelist source holds.
  WriteDatabase({OwnRecord(2, 270, 18, "Ow_Ner", "1-18", "1"), OwnRecord(2, 270, 62, "Sole_Owner", "1-62")});
  const std::string own = Read("mgnode.mga");
  const std::vector<PhoneOverride> lines = {Phone(2, 270, 18, 0, "9-18"), Phone(2, 270, 62, 0, "9-62")};
  CompileAndRebuild(lines);
  bool found = false;
  NodeRecord r = Find(2, 270, 18, 0, &found);
  EXPECT_EQ(r.Phone, "9-18");
  EXPECT_EQ(r.Source, "14");
  // At a listed address the PHONE record copies the own record's fields, so its sysop comes from
  // the own record.
  EXPECT_EQ(r.Sysop, "Ow_Ner") << "a copy of the own record, not of the nodelist line";
  r = Find(2, 270, 62, 0, &found);
  EXPECT_EQ(r.Phone, "9-62");
  EXPECT_EQ(r.Source, "4");
  // Records 1 and 2, the bytes after the 178-byte header, match what was written before the
  // rebuild. The own records stay in place, and the PHONE records take further slots.
  EXPECT_EQ(Read("mgnode.mga").substr(0 + 178, 2 * 178), own.substr(178, 2 * 178)) << "own records unchanged";

  // A second rebuild with the same lines still leaves exactly two PHONE records.
  CompileAndRebuild(lines);
  EXPECT_EQ(PhoneRecords(), 2);
  EXPECT_EQ(Find(2, 270, 62, 0, &found).Phone, "9-62");

  // Without the lines the own records show again and the override records are gone.
  CompileAndRebuild({});
  // Without PHONE lines the earlier PHONE records are removed and lookups find the own records'
  // numbers again.
  EXPECT_EQ(PhoneRecords(), 0);
  r = Find(2, 270, 18, 0, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(r.Phone, "1-18");
  EXPECT_EQ(Find(2, 270, 62, 0, &found).Phone, "1-62");
  EXPECT_EQ(Read("mgnode.mga").substr(178, 2 * 178), own.substr(178, 2 * 178));
}

TEST_F(RebuildTest, AFullTagStillMarksThePhoneRecord) {
  WriteDatabase({OwnRecord(2, 270, 63, "Full_Tag", "1-63", "123")});
  const std::vector<PhoneOverride> lines = {Phone(2, 270, 63, 0, "9-63")};
  CompileAndRebuild(lines);
  bool found = false;
  // The tag "123" has no room left, so '4' takes its last place and gives "124".
  EXPECT_EQ(Find(2, 270, 63, 0, &found).Source, "124");
  CompileAndRebuild(lines);
  EXPECT_EQ(PhoneRecords(), 1) << "the record made for the line is remade, not kept";
  // The own record's tag stays "123", since only the copy made for the line carries the mark.
  EXPECT_EQ(Database()[0].Source, "123");
}

TEST_F(RebuildTest, AnotherZonesNodeIsNotTakenOver) {
  // 2:270/99 is an own record; the nodelist has 270/99 only in zone 3.
  WriteDatabase({OwnRecord(2, 270, 99, "Own_Ninetynine", "1-99")});
  CompileAndRebuild({});
  const std::vector<IndexEntry> zone3 = NodeEntries(3, 270, 99, 0);
  ASSERT_EQ(zone3.size(), 1u);
  // A reference whose top byte is 0 points at a nodelist line. Zone 3's entry keeps it because the
  // own record's address differs in the zone.
  EXPECT_EQ(static_cast<uint32_t>(zone3[0].ref) >> 24, 0u) << "zone 3's entry keeps its nodelist line";
  EXPECT_EQ(UserEntries("FAR FRED").size(), 1u);
  const std::vector<IndexEntry> zone2 = NodeEntries(2, 270, 99, 0);
  ASSERT_EQ(zone2.size(), 1u);
  EXPECT_EQ(zone2[0].ref, Internal(1));
  // The own record keeps EngineWord 0 after being re-keyed.
  EXPECT_EQ(Database()[0].EngineWord, 0u);
}

TEST_F(RebuildTest, F10InTheFirstStageWarnsAndTheNextRunCompilesAgain) {
  WriteDatabase({OwnRecord(2, 270, 64, "Own_One", "1-64"), OwnRecord(2, 270, 65, "Own_Two", "1-65")});
  CompileWithoutDatabase();
  // F10 waits in the keys before the rebuild. The first stage stops after re-keying the first own
  // record and warns, yet the PHONE stage still runs.
  host_->SetKeys("\x1b[21~", false);
  ASSERT_EQ(Rebuild({Phone(2, 270, 17, 0, "9-17")}), -1);
  const size_t warning = screen_.find("WARNING: Parts of the private database may be inaccessible.");
  ASSERT_NE(warning, std::string::npos) << screen_;
  EXPECT_NE(screen_.find("Recompile before use.", warning), std::string::npos);
  EXPECT_NE(screen_.find("Adding individual phone numbers", warning), std::string::npos);
  bool found = false;
  EXPECT_TRUE(Find(2, 270, 64, 0, &found).Phone == "1-64" && found) << "the first record was re-keyed";
  Find(2, 270, 65, 0, &found);
  EXPECT_FALSE(found) << "the rest stays unkeyed";
  EXPECT_EQ(Find(2, 270, 17, 0, &found).Phone, "9-17") << "the second stage still ran";
  DatabaseStamp stamp;
  StampRead(stamp);
  // An empty source extension in the stamp is what makes the next plain run compile again.
  EXPECT_EQ(stamp.SourceExtension, "") << "the set is not taken as current";
  // A plain run compiles again without asking.
  EXPECT_EQ(Run({}), 255);
  EXPECT_NE(output_.find("Processing nodelist"), std::string::npos) << output_;
}

TEST_F(RebuildTest, ADamagedFreeChainEndsTheRunBeforeAnOwnRecordIsOverwritten) {
  WriteDatabase({OwnRecord(2, 270, 66, "Own_Er", "1-66"), OwnRecord(2, 270, 67, "Two_Own", "1-67")});
  std::string db = Read("mgnode.mga");
  // The 32-bit head at offset 0 becomes 2, so the free chain points at the second own record,
  // which is live.
  db[0] = 2;  // the free chain starts at the live record 2
  db[1] = db[2] = db[3] = 0;
  Write("mgnode.mga", db);
  CompileWithoutDatabase();
  InstallExitHandlerForTests(true);
  // With the exit handler installed only around this rebuild, the run ends with exit code 1 and
  // reports error 1007. Every byte after the header is left untouched.
  EXPECT_EQ(Rebuild({Phone(2, 270, 17, 0, "9-17")}), 1);
  InstallExitHandlerForTests(false);
  EXPECT_NE(Read("sys/TACCESS.ERR").find("Error 1007"), std::string::npos) << Read("sys/TACCESS.ERR");
  EXPECT_EQ(Read("mgnode.mga").substr(178), db.substr(178)) << "no record was overwritten";
}

TEST_F(RebuildTest, EveryCompilationRebuildsOnTheStagedSetAndPutsItInPlace) {
  Compile();
  NodeRecord phoneMade = OwnRecord(2, 270, 17, "Jo_Sysop", "9-9", "14");
  WriteDatabase({OwnRecord(2, 270, 18, "Ow_Ner", "1-18", "1"), phoneMade, OwnRecord(2, 270, 61, "Un_Listed", "1")});
  ASSERT_EQ(Run({"/F"}), 255) << output_;
  EXPECT_NE(output_.find("Reindexing internal database"), std::string::npos) << output_;
  // After a "/F" compilation none of the staged ".New"/".new" files remain, so each was put in
  // place.
  for (const char* staged : {"NodeList.New", "UserList.New", "mgnode.new"}) EXPECT_FALSE(Exists(staged)) << staged;
  std::vector<IndexEntry> node = NodeEntries(2, 270, 18, 0);
  ASSERT_EQ(node.size(), 1u);
  EXPECT_EQ(node[0].ref, Internal(1));
  node = NodeEntries(2, 270, 17, 0);
  ASSERT_EQ(node.size(), 1u);
  // The record tagged "14" is not indexed again, and 2:270/17 goes back to its nodelist line.
  EXPECT_EQ(static_cast<uint32_t>(node[0].ref) >> 24, 0u) << "the record made for a PHONE line is gone";
  EXPECT_NE(Database()[1].EngineWord, 0u);
  // A second compilation gives the same files.
  const std::vector<std::string> names = {"NodeList.Mgx", "UserList.Mgx", "mgnode.mga"};
  std::vector<std::string> first;
  for (const std::string& name : names) first.push_back(Read(name));
  ASSERT_EQ(Run({"/F"}), 255) << output_;
  // A repeated compilation gives byte-identical index and database files.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(Read(names[i]) == first[i]) << names[i];
}

TEST_F(RebuildTest, FindOverrideMatchesTheWholeAddress) {
  const std::vector<PhoneOverride> lines = {Phone(2, 270, 17, 0, "1"), Phone(2, 270, 17, 1, "2")};
  // A match needs all four parts of the address, so a different zone or point finds nothing, and
  // an empty list never matches.
  EXPECT_TRUE(FindOverride(lines, NetAddress{2, 270, 17, 0}));
  EXPECT_TRUE(FindOverride(lines, NetAddress{2, 270, 17, 1}));
  EXPECT_FALSE(FindOverride(lines, NetAddress{3, 270, 17, 0}));
  EXPECT_FALSE(FindOverride(lines, NetAddress{2, 270, 17, 2}));
  EXPECT_FALSE(FindOverride({}, NetAddress{2, 270, 17, 0}));
}

}  // namespace
}  // namespace lookup_test
