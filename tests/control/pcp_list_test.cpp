// The PCP list: Pcp.Dat compiled into Pcp.MGa bit for bit, the list left alone without Pcp.Dat, and a
// list that cannot be written leaving the old one.
#include "control/pcp_list.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "control_fixture.h"

namespace control_test {
namespace {

// One record's 143 bytes, built field by field from the layout.
std::string Record(uint16_t areaCode, std::initializer_list<int> exchanges, const std::string& dial) {
  // Bytes 0 and 1 hold the area code little-endian. Bytes 2 to 101 hold four sets of 25 bytes, one
  // bit per exchange, each set covering a run of 200 exchanges from 200 to 999.
  std::string r(143, '\0');
  r[0] = static_cast<char>(areaCode & 0xFF);
  r[1] = static_cast<char>(areaCode >> 8);
  // For 555 the base is 400 and its set starts at byte 27, so 155 lands on bit 3 of byte 46. For
  // 999, bit 7 of byte 101 is set, the last set byte.
  for (int e : exchanges) {
    const int base = 200 + (e - 200) / 200 * 200;  // the hundred range's set starts at byte 2 + 25 * range
    const int set = 2 + (base - 200) / 200 * 25;
    r[static_cast<size_t>(set + (e - base) / 8)] |= static_cast<char>(1 << ((e - base) % 8));
  }
  // Byte 102 is the dial text's length, and 103 to 142 are its room, 40 bytes, matching the
  // 40-character cut expected below.
  r[102] = static_cast<char>(dial.size());
  r.replace(103, dial.size(), dial);
  return r;
}

class PcpListTest : public ControlDirTest {
 public:
  std::string Compile(const std::string& pcpDat) {
    Write("Pcp.Dat", pcpDat);
    // Earlier output is dropped here, so output_ holds only this compile's messages, taken after
    // ConFinish has flushed the console.
    host_->TakeOutput();
    // CompilePcpList only stages the list; CommitCompiledSet is what puts it in place as Pcp.MGa.
    EXPECT_EQ(RunCatchingEnd([] {
                CompilePcpList();
                CommitCompiledSet();
              }),
              -1);
    ConFinish();
    output_ = host_->TakeOutput();
    return ReadAnyCase("Pcp.MGa");
  }
};

TEST_F(PcpListTest, RecordsAreExact) {
  const std::string node = "NODE XYZAB 1200\r\n";
  // A record closes when PREFIX appears or the area code changes, so 305 coming back opens a third
  // record. Area codes read before any NODE line get an empty dial text.
  const struct {
    const char* name;
    std::string dat;
    std::string records;
  } cases[] = {
      {"one record", node + "305 555 556\r\n305 557\r\n", Record(305, {555, 556, 557}, "*Pcp*XYZAB/12*")},
      {"prefix starts a new record", node + "305 555\r\nPREFIX 9\r\n305 556\r\n",
       Record(305, {555}, "*Pcp*XYZAB/12*") + Record(305, {556}, "*Pcp*XYZAB/12*9")},
      {"area codes that come back give records of their own", node + "305 555\r\n407 555\r\n305 556\r\n",
       Record(305, {555}, "*Pcp*XYZAB/12*") + Record(407, {555}, "*Pcp*XYZAB/12*") +
           Record(305, {556}, "*Pcp*XYZAB/12*")},
      {"exchanges outside 200..999 and words that do not read whole", node + "305 199 1000 999 200 -300 4x5 $12C\r\n",
       Record(305, {200, 300, 999}, "*Pcp*XYZAB/12*")},
      {"area code before any node", "305 555\r\n", Record(305, {555}, "")},
      {"node alone", "node\r\n305 600\r\n", Record(305, {600}, "*Pcp*/*")},
      {"area code 0 is ignored with its exchanges", node + "0 555\r\n65536 556\r\n305 557\r\n",
       Record(305, {557}, "*Pcp*XYZAB/12*")},
      {"lines of no known form", node + "BOGUS 1\r\n305x 555\r\n5\r\n  ; comment\r\n", ""},
      {"dial strings are cut to 40 characters",
       "NODE ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ 9600\r\n305 555\r\nPREFIX 1\r\n306 555",
       Record(305, {555}, "*Pcp*ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI") +
           Record(306, {555}, "*Pcp*ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI")},
      {"only comments", "; nothing\r\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compile(c.dat), c.records) << c.name;
    // Even input that gives no records leaves an existing, empty Pcp.MGa and no staged file
    // behind.
    EXPECT_TRUE(Exists("Pcp.MGa")) << c.name;
    EXPECT_EQ(StagedLeftovers(), std::vector<std::string>{}) << c.name;
  }
  // The progress message names the area code being processed.
  Compile(node + "305 555\r\n407 556\r\n");
  EXPECT_NE(output_.find("Processing PCP list, area code: 407"), std::string::npos) << output_;
}

TEST_F(PcpListTest, WithoutPcpDatTheOldListStays) {
  Write("Pcp.MGa", "old list");
  EXPECT_EQ(RunCatchingEnd(CompilePcpList), -1);
  EXPECT_EQ(Read("Pcp.MGa"), "old list");
}

// A list that cannot be written completely is reported and leaves the old one.
TEST_F(PcpListTest, FailedWriteLeavesTheOldList) {
  const std::string dat = "NODE A 2400\r\n305 555\r\n407 556\r\n";
  // Write fails on the second write with code 5, and WriteShort fails on the first. Either way the
  // message names the full path of Pcp.MGa and the old list stays.
  const struct {
    Fault fault;
    int nth;
    const char* message;
  } cases[] = {{Fault::Write, 2, "Access Denied writing "},
               {Fault::WriteShort, 1, "Disk write error writing "}};
  for (const auto& c : cases) {
    Write("Pcp.MGa", "old list");
    host_->Arm(c.fault, c.nth, false, 5, "Pcp.");
    Compile(dat);
    EXPECT_TRUE(host_->Fired());
    host_->Disarm();
    EXPECT_EQ(Read("Pcp.MGa"), "old list");
    EXPECT_EQ(StagedLeftovers(), std::vector<std::string>{});
    EXPECT_NE(output_.find(std::string(c.message) + dir_ + "/Pcp.MGa"), std::string::npos) << output_;
  }
  // A list that cannot even be created is passed over without a word.
  host_->Arm(Fault::Create, 1, false, 5, "Pcp.");
  Compile(dat);
  EXPECT_EQ(Read("Pcp.MGa"), "old list");
  // Not even the progress line is shown, so the list is created before any area code is processed.
  EXPECT_EQ(output_.find("Processing PCP list"), std::string::npos);
}

}  // namespace
}  // namespace control_test
