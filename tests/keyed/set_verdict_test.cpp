// The verdict kept with the compiled set: its bytes read back as written, anything but a whole verdict
// vouches for nothing, and the dial table's index is vouched for only together with its records.
#include "keyed/set_verdict.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SetIdentities Sample() {
  SetIdentities s;
  for (int i = 0; i < kVerdictMemberCount; ++i) {
    if (i == 4) continue;  // one member without a verdict
    const size_t at = static_cast<size_t>(i);
    s.known[at] = true;
    s.identity[at] = FileIdentity{0x0102030405060708ull + at,
                                  0x1112131415161718ull + at,
                                  1000 + i,
                                  1765000000 + i,
                                  999999999 - i,
                                  1765000100 + i,
                                  123456789 + i};
  }
  return s;
}

TEST(SetVerdictTest, BytesReadBackAsWritten) {
  const SetIdentities s = Sample();
  const auto bytes = EncodeVerdict(s);
  const SetIdentities back = DecodeVerdict(bytes.data(), bytes.size());
  for (int i = 0; i < kVerdictMemberCount; ++i) {
    EXPECT_EQ(back.known[static_cast<size_t>(i)], s.known[static_cast<size_t>(i)]) << i;
    if (s.known[static_cast<size_t>(i)]) {
      EXPECT_TRUE(back.Same(s, i)) << i;
    }
  }
}

TEST(SetVerdictTest, AnythingButAWholeVerdictVouchesForNothing) {
  const auto good = EncodeVerdict(Sample());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  std::vector<uint8_t> longer(good.begin(), good.end());
  longer.push_back(0);
  cases.push_back({"one byte more", longer});
  for (const size_t at : {size_t{0}, size_t{4}, size_t{8}, size_t{30}, size_t{kVerdictSize - 1}}) {
    std::vector<uint8_t> flipped(good.begin(), good.end());
    flipped[at] ^= 0x01;
    cases.push_back({"a bit changed", flipped});
  }
  for (const Case& c : cases) {
    const SetIdentities back = DecodeVerdict(c.bytes.data(), c.bytes.size());
    for (int i = 0; i < kVerdictMemberCount; ++i) EXPECT_FALSE(back.known[static_cast<size_t>(i)]) << c.what;
  }
}

TEST(SetVerdictTest, OnlyUnchangedFilesAreStillWhole) {
  const SetIdentities verdict = Sample();
  const uint8_t records = MemberBit(kDialDataFile), index = MemberBit(kDialIndexFile);
  const uint8_t known = static_cast<uint8_t>(0x3F & ~MemberBit(kPcpListFile));
  EXPECT_EQ(MembersStillWhole(verdict, verdict), known);

  // Any field of the identity that differs: the member is read again.
  for (int field = 0; field < 7; ++field) {
    SetIdentities now = verdict;
    FileIdentity& id = now.identity[0];
    int64_t* fields[] = {&id.size, &id.modifiedSeconds, &id.modifiedNanoseconds, &id.changedSeconds,
                         &id.changedNanoseconds};
    if (field == 0) id.device++;
    if (field == 1) id.inode++;
    if (field >= 2) ++*fields[field - 2];
    EXPECT_EQ(MembersStillWhole(verdict, now), known & ~MemberBit(kNodeIndexFile)) << field;
  }
  // A changed dial table's records: its index is checked again too (its check reads the records).
  SetIdentities now = verdict;
  now.identity[2].changedNanoseconds++;  // PHONE.MGA, third in the order
  EXPECT_EQ(MembersStillWhole(verdict, now), known & ~records & ~index);
  // A missing member is vouched for by nothing.
  now = verdict;
  now.known[0] = false;
  EXPECT_EQ(MembersStillWhole(verdict, now), known & ~MemberBit(kNodeIndexFile));
}

}  // namespace
