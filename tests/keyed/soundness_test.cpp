// The soundness check of the compiled set: a sound set passes (also after deletions have put pages and
// records on the free chains), and every kind of damage to every member is refused with the member named.
#include "keyed/soundness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "frame/system_file.h"
#include "keyed_fixture.h"
#include "text/text_util.h"

namespace keyed_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The layout facts a damage needs: the unit (page or record size) and whether the file has a header.
struct Shape {
  size_t unit;
  bool index;
  bool header;
};

const std::map<const CompiledFile*, Shape> kShapes = {
    {&kNodeIndexFile, {741, true, true}},   {&kUserIndexFile, {1061, true, true}},
    {&kDialIndexFile, {933, true, true}},   {&kDialDataFile, {49, false, true}},
    {&kInternalDatabaseFile, {178, false, true}}, {&kPcpListFile, {143, false, false}},
};

int32_t Le(const Bytes& b, size_t at) { return static_cast<int32_t>(GetLe32(&b[at])); }
void SetLe(Bytes& b, size_t at, int32_t v) { PutLe32(&b[at], static_cast<uint32_t>(v)); }

// Index pages: the root, the first leaf (down the leftmost children), and the first free page.
int32_t Root(const Bytes& b) { return Le(b, 8); }
int32_t FirstLeaf(const Bytes& b, size_t unit) {
  int32_t n = Root(b);
  while (Le(b, static_cast<size_t>(n) * unit + 1) != 0) n = Le(b, static_cast<size_t>(n) * unit + 1);
  return n;
}
size_t At(int32_t n, size_t unit) { return static_cast<size_t>(n) * unit; }
size_t Units(const Bytes& b, size_t unit) { return b.size() / unit; }

// One kind of damage: changes the file's bytes, or returns false when it does not apply to this kind of
// member (a page tree's damage to a data file, say).
using Damage = std::function<bool(Bytes&, const Shape&, const CompiledFile&)>;

struct DamageKind {
  const char* name;
  Damage apply;
};

const std::vector<DamageKind>& Damages() {
  static const std::vector<DamageKind> kinds = {
      {"the last page cut off",
       [](Bytes& b, const Shape& s, const CompiledFile& f) {
         if (&f == &kPcpListFile) return false;  // a shorter list of whole records is a sound list
         b.resize(b.size() - s.unit);
         return true;
       }},
      {"a page cut out of the middle",
       [](Bytes& b, const Shape& s, const CompiledFile& f) {
         if (&f == &kPcpListFile) return false;
         const size_t middle = Units(b, s.unit) / 2;
         b.erase(b.begin() + static_cast<long>(At(static_cast<int32_t>(middle), s.unit)),
                 b.begin() + static_cast<long>(At(static_cast<int32_t>(middle + 1), s.unit)));
         return true;
       }},
      {"halved",
       [](Bytes& b, const Shape&, const CompiledFile&) {
         b.resize(b.size() / 2);
         return true;
       }},
      {"a page of zeros in the middle",
       [](Bytes& b, const Shape& s, const CompiledFile& f) {
         if (&f == &kDialDataFile) return false;  // a zero dial record reads as an empty entry
         // The internal database: a record on the free chain.
         const size_t n = &f == &kInternalDatabaseFile ? static_cast<size_t>(Le(b, 0)) : Units(b, s.unit) / 2;
         std::fill(b.begin() + static_cast<long>(n * s.unit), b.begin() + static_cast<long>((n + 1) * s.unit), 0);
         return true;
       }},
      {"the leaves zeroed",
       [](Bytes& b, const Shape& s, const CompiledFile&) {
         if (!s.index) return false;
         for (size_t n = 1; n < Units(b, s.unit); ++n)
           if (b[n * s.unit] <= 32 && Le(b, n * s.unit + 1) == 0) std::fill(&b[n * s.unit], &b[(n + 1) * s.unit], 0);
         return true;
       }},
      {"a link cycle",
       [](Bytes& b, const Shape& s, const CompiledFile&) {
         if (s.index) {
           SetLe(b, At(Root(b), s.unit) + 1 + 4 + 4, Root(b));  // the child of the root's first item
         } else if (s.header) {
           SetLe(b, 0, 1);  // the free chain from record 1 back to record 1
           SetLe(b, At(1, s.unit), 1);
         } else {
           return false;
         }
         return true;
       }},
      {"the root pointed at the first leaf",
       [](Bytes& b, const Shape& s, const CompiledFile&) {
         if (!s.index) return false;
         SetLe(b, 8, FirstLeaf(b, s.unit));
         return true;
       }},
      {"not a whole number of records",
       [](Bytes& b, const Shape&, const CompiledFile&) {
         b.push_back(0);
         return true;
       }},
      {"a dial index entry outside the dial table",
       [](Bytes& b, const Shape& s, const CompiledFile& f) {
         if (&f != &kDialIndexFile) return false;
         SetLe(b, At(FirstLeaf(b, s.unit), s.unit) + 5, 999);
         return true;
       }},
      {"the free chain leaving the file",
       [](Bytes& b, const Shape& s, const CompiledFile&) {
         if (!s.header) return false;
         SetLe(b, 0, static_cast<int32_t>(Units(b, s.unit)) + 3);
         SetLe(b, 4, 1);
         return true;
       }},
      {"the free chain looping",
       [](Bytes& b, const Shape& s, const CompiledFile&) {
         if (!s.header || Le(b, 0) == -1) return false;  // only the members that have free slots
         const int32_t head = Le(b, 0);
         SetLe(b, At(head, s.unit), head);
         return true;
       }},
      {"an item count above 32",
       [](Bytes& b, const Shape& s, const CompiledFile&) {
         if (!s.index) return false;
         b[At(FirstLeaf(b, s.unit), s.unit)] = 200;
         return true;
       }},
      {"an item count below 16",
       [](Bytes& b, const Shape& s, const CompiledFile&) {
         if (!s.index) return false;
         b[At(FirstLeaf(b, s.unit), s.unit)] = 5;
         return true;
       }},
      {"the first and last keys of a leaf swapped",
       [](Bytes& b, const Shape& s, const CompiledFile&) {
         if (!s.index) return false;
         const size_t itemSize = (s.unit - 5) / 32;
         uint8_t* first = &b[At(FirstLeaf(b, s.unit), s.unit) + 5];
         uint8_t* last = first + (first[-5] - 1) * itemSize;
         std::swap_ranges(first + 8, first + itemSize, last + 8);
         return true;
       }},
      {"a leaf key above its parent's",
       [](Bytes& b, const Shape& s, const CompiledFile&) {
         if (!s.index) return false;
         uint8_t* last = &b[At(FirstLeaf(b, s.unit), s.unit) + 5 + (b[At(FirstLeaf(b, s.unit), s.unit)] - 1) *
                                                                        ((s.unit - 5) / 32)];
         last[9] = 0xFF;
         return true;
       }},
      {"a page neither in the tree nor on the free chain",
       [](Bytes& b, const Shape& s, const CompiledFile&) {
         if (!s.index) return false;
         b.resize(b.size() + s.unit, 0);
         return true;
       }},
      {"an area code 0",
       [](Bytes& b, const Shape& s, const CompiledFile& f) {
         if (&f != &kPcpListFile) return false;
         b[s.unit] = b[s.unit + 1] = 0;
         return true;
       }},
  };
  return kinds;
}

class SoundnessTest : public KeyedTest {
 protected:
  void SetUp() override {
    KeyedTest::SetUp();
    SystemConfig.NodelistDir = "";
    WriteSoundSet();
    for (const auto& [file, shape] : kShapes) sound_[file] = ReadFileBytes(file->name);
  }

  static void WriteIndex(const CompiledFile& file, int count, const std::function<std::string(int)>& key,
                         int deleteEvery) {
    IndexFile f;
    IndexCreate(f, file.name, file.keyLength, file.duplicates);
    for (int i = 1; i <= count; ++i) {
      CountedString k(key(i));
      KeyAdd(f, i, k);
    }
    // Deletions merge pages: the released ones go on the free chain.
    for (int i = 1; deleteEvery && i <= count; i += deleteEvery) {
      CountedString k(key(i));
      int32_t reference = i;
      KeyDelete(f, reference, k);
    }
    IndexClose(f);
  }

  static void WriteSoundSet() {
    WriteIndex(kNodeIndexFile, 600, [](int i) { return "N" + NumKey(i, 6); }, 2);
    // Equal names under several references, as one system operator of many nodes.
    WriteIndex(kUserIndexFile, 400, [](int i) { return "SYSOP " + NumKey(i / 7, 3); }, 3);
    DataFile dial;
    DataCreate(dial, kDialDataFile.name, kDialDataFile.recordSize);
    uint8_t record[178] = {};
    for (int i = 1; i <= 60; ++i) {
      int32_t number = 0;
      record[4] = 1;
      record[5] = static_cast<uint8_t>('0' + i % 10);
      RecordAdd(dial, number, record);
    }
    DataClose(dial);
    WriteIndex(kDialIndexFile, 60, [](int i) { return "49-" + NumKey(i, 3); }, 0);
    DataFile db;
    DataCreate(db, kInternalDatabaseFile.name, kInternalDatabaseFile.recordSize);
    for (int i = 1; i <= 12; ++i) {
      int32_t number = 0;
      record[10] = static_cast<uint8_t>(i);
      RecordAdd(db, number, record);
    }
    RecordDelete(db, 4);
    RecordDelete(db, 12);  // the last record heads the chain
    DataClose(db);
    Bytes pcp(3 * 143, 0);
    for (size_t r = 0; r < 3; ++r) PutLe16(&pcp[r * 143], static_cast<uint16_t>(305 + r));
    WriteFile(kPcpListFile.name, pcp);
  }

  std::map<const CompiledFile*, Bytes> sound_;
};

TEST_F(SoundnessTest, ASoundSetPassesAndMissingOptionalMembersAreNoDamage) {
  EXPECT_TRUE(CheckCompiledSet().sound()) << CheckCompiledSet().Text();
  for (const auto& [file, shape] : kShapes) EXPECT_EQ(CheckCompiledMember(*file).state, MemberState::kSound) << file->name;
  ASSERT_EQ(std::remove(kPcpListFile.name), 0);
  ASSERT_EQ(std::remove(kInternalDatabaseFile.name), 0);
  EXPECT_TRUE(CheckCompiledSet().sound());
  EXPECT_EQ(CheckCompiledMember(kPcpListFile).state, MemberState::kMissing);
  // An empty index and an empty PCP list are sound too.
  IndexFile f;
  IndexCreate(f, kDialIndexFile.name, kDialIndexFile.keyLength, false);
  IndexClose(f);
  WriteFile(kPcpListFile.name, std::vector<uint8_t>{});
  EXPECT_TRUE(CheckCompiledSet().sound()) << CheckCompiledSet().Text();
}

// Every kind of damage × every member: the set is refused, naming that member (a cut dial table shows
// through the dial index's entries that lead beyond it).
TEST_F(SoundnessTest, EveryDamageOfEveryMemberIsRefusedNamingTheMember) {
  int refused = 0;
  for (const DamageKind& kind : Damages()) {
    for (const auto& [file, shape] : kShapes) {
      Bytes bytes = sound_[file];
      if (!kind.apply(bytes, shape, *file)) continue;
      SCOPED_TRACE(std::string(kind.name) + " in " + file->name);
      WriteFile(file->name, bytes);
      const SetCheck check = CheckCompiledSet();
      ASSERT_TRUE(check.damaged()) << check.Text();
      const std::string named = std::string(check.member->name) == kDialIndexFile.name && file == &kDialDataFile
                                    ? kDialDataFile.name
                                    : check.member->name;
      EXPECT_EQ(named, file->name) << check.Text();
      EXPECT_NE(check.Text().find(std::string(check.member->name) + ": damaged ("), std::string::npos);
      EXPECT_EQ(CheckCompiledMember(*check.member).why, check.result.why);
      WriteFile(file->name, sound_[file]);
      ++refused;
    }
  }
  EXPECT_TRUE(CheckCompiledSet().sound());
  EXPECT_GE(refused, 60);
}

TEST_F(SoundnessTest, TheDamageIsNamedWithWhereItLies) {
  struct Case {
    const CompiledFile* file;
    std::function<void(Bytes&)> damage;
    std::string why;
  };
  const int32_t nodeRoot = Root(sound_[&kNodeIndexFile]);
  const int32_t nodeLeaf = FirstLeaf(sound_[&kNodeIndexFile], 741);
  const std::vector<Case> cases = {
      {&kNodeIndexFile, [](Bytes& b) { b.resize(b.size() - 741 * 2 + 100); },
       std::to_string(sound_[&kNodeIndexFile].size() - 741 * 2 + 100) + " bytes long, not a whole number of 741-byte pages"},
      {&kNodeIndexFile, [](Bytes& b) { PutLe16(&b[12], 742); }, "the header gives pages of 742 bytes, not 741"},
      {&kNodeIndexFile, [&](Bytes& b) { b[At(nodeLeaf, 741)] = 200; },
       "page " + std::to_string(nodeLeaf) + " holds 200 items"},
      {&kNodeIndexFile, [&](Bytes& b) { SetLe(b, At(nodeRoot, 741) + 5 + 4, nodeRoot); },
       "page " + std::to_string(nodeRoot) + " is reached twice"},
      {&kNodeIndexFile, [&](Bytes& b) { b[At(nodeLeaf, 741) + 5 + 8] = 15; },
       "page " + std::to_string(nodeLeaf) + " item 1 has a key of 15 bytes"},
      {&kNodeIndexFile, [&](Bytes& b) { SetLe(b, 8, nodeLeaf); }, "neither in the tree nor on the free chain"},
      {&kNodeIndexFile, [&](Bytes& b) { SetLe(b, 4, Le(b, 4) + 1); }, "the header counts"},
      {&kDialIndexFile, [](Bytes& b) { SetLe(b, At(FirstLeaf(b, 933), 933) + 5, 999); },
       "item 1 leads to record 999, which PHONE.MGA does not hold"},
      {&kInternalDatabaseFile, [](Bytes& b) { SetLe(b, At(12, 178), 12); }, "the free chain loops at record 12"},
      {&kInternalDatabaseFile, [](Bytes& b) { SetLe(b, At(4, 178), 0); },
       "the free chain leads to record 0, outside the file's 13 records"},
      {&kPcpListFile, [](Bytes& b) { b[143 * 2] = b[143 * 2 + 1] = 0; }, "record 3 has area code 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes bytes = sound_[c.file];
    c.damage(bytes);
    WriteFile(c.file->name, bytes);
    const MemberCheck check = CheckCompiledMember(*c.file);
    EXPECT_EQ(check.state, MemberState::kDamaged);
    EXPECT_NE(check.why.find(c.why), std::string::npos) << check.why;
    WriteFile(c.file->name, sound_[c.file]);
  }
}

// The internal database is written by the mail system too, whose header may lag behind its chain: the
// count is not held against it. A member that cannot be read is told apart from a damaged one.
TEST_F(SoundnessTest, FreeCountOfTheInternalDatabaseAndUnreadableMembers) {
  Bytes db = sound_[&kInternalDatabaseFile];
  SetLe(db, 4, 7);
  WriteFile(kInternalDatabaseFile.name, db);
  EXPECT_EQ(CheckCompiledMember(kInternalDatabaseFile).state, MemberState::kSound);
  Bytes dial = sound_[&kDialDataFile];
  SetLe(dial, 4, 1);
  WriteFile(kDialDataFile.name, dial);
  EXPECT_EQ(CheckCompiledMember(kDialDataFile).state, MemberState::kDamaged);
  WriteFile(kDialDataFile.name, sound_[&kDialDataFile]);

  fault_.Arm(Fault::Read, 1, true, 5, "UserList.Mgx");
  const SetCheck check = CheckCompiledSet();
  ASSERT_FALSE(check.sound());
  EXPECT_STREQ(check.member->name, kUserIndexFile.name);
  EXPECT_EQ(check.result.state, MemberState::kUnreadable);
  EXPECT_EQ(check.Text(), "UserList.Mgx: cannot be read (Access Denied)");
}

}  // namespace
}  // namespace keyed_test
