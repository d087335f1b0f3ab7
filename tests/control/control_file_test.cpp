// The control file: the keyword table and its order, the dial table built by DIAL and COST, USE ZONE,
// PHONE, SWEPULSE and MODEM, the missing control file, and the dial table written whole or not at all.
#include "control/control_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "tests/support/records.h"

namespace control_test {
namespace {

using Rows = std::vector<DialRow>;
constexpr int16_t kNone = -32768;

class ControlFileTest : public ControlDirTest {};

TEST_F(ControlFileTest, EmptyOrCommentOnlyFileGivesAnEmptyDialTable) {
  for (const std::string control : {"", "; nothing but comments\r\n\r\n   ; more\r\n"}) {
    ASSERT_EQ(RunControl(control), -1);
    EXPECT_EQ(DialTable(), Rows{});
    EXPECT_EQ(Read("PHONE.MGA").size(), 49u);  // the data file's header slot alone
    EXPECT_EQ(settings_.ZoneCount, 0);
    EXPECT_EQ(settings_.SwePulse, 0);
    EXPECT_EQ(settings_.ModemValue, 0);
    EXPECT_EQ(settings_.PrivateListZone, 2);
    EXPECT_EQ(AddressText(settings_.PointListBoss), "2:270/17.0");
    EXPECT_FALSE(settings_.CompileNodelist || settings_.SourcesChanged);
    EXPECT_EQ(StagedLeftovers(), std::vector<std::string>{});
  }
  EXPECT_NE(output_.find("Press F10 to abort."), std::string::npos);
  EXPECT_NE(output_.find("Processing control file"), std::string::npos);
}

// Each line is handled by the first row of the keyword table it matches; "begins with" rows need the
// keyword at the line's first character, USE ZONE and SWEPULSE may stand anywhere.
TEST_F(ControlFileTest, KeywordTableOrderDecides) {
  const struct {
    const char* line;
    Rows dial;
    std::vector<uint16_t> zones;
    uint8_t swePulse;
    std::vector<std::string> phones;
  } cases[] = {
      {"dial 1-  011-", {{"DOM", "1-", 0, 0}, {"INTL", "011-", 0, 0}}, {}, 0, {}},
      {"  DIAL 1- 011-", {{"DOM", "1-", 0, 0}, {"INTL", "011-", 0, 0}}, {}, 0, {}},
      {"DIALLING", {{"DOM", "LING", 0, 0}}, {}, 0, {}},
      {"COST 5 USE ZONE 3", {{"DOM", "", 5, 0}}, {}, 0, {}},
      {"PVTLIST X USE ZONE 3", {}, {3}, 0, {}},
      {"SETUP SWEPULSE", {}, {}, 1, {}},
      {"PHONE 2:270/17 SWEPULSE", {}, {}, 0, {"2:270/17.0 SWEPULSE"}},
      {"XDIAL 1- 2-", {}, {}, 0, {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunControl(std::string(c.line) + "\r\nEND\r\n"), -1) << c.line;
    EXPECT_EQ(DialTable(), c.dial) << c.line;
    EXPECT_EQ(std::vector<uint16_t>(settings_.ZoneList.begin(), settings_.ZoneList.begin() + settings_.ZoneCount),
              c.zones)
        << c.line;
    EXPECT_EQ(settings_.SwePulse, c.swePulse) << c.line;
    std::vector<std::string> phones;
    for (const PhoneOverride& p : settings_.PhoneOverrides)
      phones.push_back(AddressText(p.address) + " " + p.number.str());
    EXPECT_EQ(phones, c.phones) << c.line;
  }
}

TEST_F(ControlFileTest, DialAndCostBuildTheDialTable) {
  const struct {
    const char* name;
    const char* control;
    Rows dial;
  } cases[] = {
      {"dial then cost",
       "DIAL\r\n1-305- 305\r\nEND\r\nCOST\r\n1-305- 50 2400\r\nEND\r\n",
       {{"1-305-", "305", 50, 2400}}},
      {"cost then dial", "COST\r\n1-305- 50 2400\r\nEND\r\nDIAL\r\n1-305- 305\r\nEND\r\n", {{"1-305-", "=", 50, 2400}}},
      {"the first dial line wins", "DIAL\r\n46-8- 8\r\n46-8- 9\r\nend\r\n", {{"46-8-", "8", kNone, 0}}},
      {"block lines keep their case", "DIAL\r\n1-a- xYz\r\nEnd\r\n", {{"1-a-", "xYz", kNone, 0}}},
      {"dial prefix without digit", "DIAL\r\nABC 123\r\n1- \r\nEND\r\n", {{"1-", "", kNone, 0}}},
      {"cost prefix without digit, cost word without digit",
       "COST\r\nABC 5\r\n1- x y\r\nEND\r\n",
       {{"1-", "=", 0, 0}, {"ABC", "=", 5, 0}}},
      {"a later cost line overwrites only what it gives",
       "COST\r\n9- 10 300\r\n9- 20\r\n9- x 1200\r\nEND\r\n",
       {{"9-", "=", 20, 1200}}},
      {"dom and intl costs",
       "DIAL 1- 011-\r\nEND\r\nCOST 7 x\r\nEND\r\nCOST x 9\r\nEND\r\nCOST 3\r\nEND\r\n",
       {{"DOM", "1-", 3, 0}, {"INTL", "011-", 9, 0}}},
      {"cost before any dial", "COST 7 -2\r\nEND\r\n", {{"DOM", "", 7, 0}, {"INTL", "", -2, 0}}},
      {"prefixes are cut to 20 characters",
       "DIAL\r\n1234567890123456789012 A\r\n12345678901234567890XX B\r\nEND\r\n",
       {{"12345678901234567890", "A", kNone, 0}}},
      {"dial texts are cut to 40 characters",
       "DIAL\r\n5 12345678901234567890123456789012345678901234\r\nEND\r\n",
       {{"5", "1234567890123456789012345678901234567890", kNone, 0}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunControl(c.control), -1) << c.name;
    EXPECT_EQ(DialTable(), c.dial) << c.name;
  }
}

// The records are byte for byte what the mail system reads: a refused key's record stays unreferenced,
// and the characters after a dial text are zero.
TEST_F(ControlFileTest, DialTableRecordsAreExact) {
  ASSERT_EQ(RunControl("COST\r\n1-305- 50 2400\r\nEND\r\nDIAL AB\r\n1-305- 305\r\nEND\r\n"), -1);
  const std::string data = Read("PHONE.MGA");
  ASSERT_EQ(data.size(), 4u * 49);
  using test_support::DialRecordImage;
  EXPECT_EQ(data.substr(49),
            DialRecordImage("=", 50, 2400) + DialRecordImage("AB", 0, 0) + DialRecordImage("305", kNone, 0));
  EXPECT_EQ(DialTable(), (Rows{{"1-305-", "=", 50, 2400}, {"DOM", "AB", 0, 0}}));
}

// A block runs to END; without one it swallows the rest of the file, keywords included.
TEST_F(ControlFileTest, BlockWithoutEndSwallowsTheRest) {
  ASSERT_EQ(RunControl("DIAL\r\n1- 2\r\nSWEPULSE\r\nUSE ZONE 3\r\n5- 6"), -1);
  EXPECT_EQ(DialTable(), (Rows{{"1-", "2", kNone, 0}, {"5-", "6", kNone, 0}}));
  EXPECT_EQ(settings_.SwePulse, 0);
  EXPECT_EQ(settings_.ZoneCount, 0);

  ASSERT_EQ(RunControl("MODEM\r\nSWEPULSE\r\nEND\r\nUSE ZONE 4\r\n"), -1);
  EXPECT_EQ(settings_.SwePulse, 0);
  EXPECT_EQ(settings_.ZoneCount, 1);
}

TEST_F(ControlFileTest, UseZoneTakesEveryRunOfDigits) {
  ASSERT_EQ(RunControl("USE ZONE 1,2 3\r\nuse zone 1-3\r\nUSE ZONE1\r\n"), -1);
  EXPECT_EQ(std::vector<uint16_t>(settings_.ZoneList.begin(), settings_.ZoneList.begin() + settings_.ZoneCount),
            (std::vector<uint16_t>{1, 2, 3, 1, 3}));
  EXPECT_NE(output_.find("Using zone:  1 2 3\n"), std::string::npos) << output_;

  std::string many;
  for (int z = 1; z <= 256; ++z) many += (z % 32 == 1 ? "\r\nUSE ZONE " : ",") + std::to_string(z);
  ASSERT_EQ(RunControl(many + "\r\n"), -1);
  EXPECT_EQ(settings_.ZoneCount, 255);
  EXPECT_EQ(settings_.ZoneList[254], 255);
}

TEST_F(ControlFileTest, PhoneNeedsAValidAddress) {
  ASSERT_EQ(RunControl("PHONE 270/17 555-1234\r\nPHONE 17 555\r\nPHONE 1:2/3.4\r\nPHONE 270/ 1\r\n"
                       "phone 3:4/5 12345678901234567890123456789012345678901234\r\nPHONE\r\n"),
            -1);
  std::vector<std::string> phones;
  for (const PhoneOverride& p : settings_.PhoneOverrides)
    phones.push_back(AddressText(p.address) + "=" + p.number.str());
  EXPECT_EQ(phones, (std::vector<std::string>{"2:270/17.0=555-1234",
                                              "1:2/3.4=", "3:4/5.0=1234567890123456789012345678901234567890"}));
}

// Lines that match no keyword (misspellings among them) and PHONE lines the run cannot use are ignored as
// before, each with a warning on its line; the settings are those of the other lines. "USE ZONES" holds
// "USE ZONE" and is a USE ZONE line (the keyword may stand anywhere in the line). A CHARSET line is
// mglookup's, and no warning.
TEST_F(ControlFileTest, UnusableLinesAreIgnoredWithAWarning) {
  ASSERT_EQ(RunControl("; costs\r\nDAIL 1- 011-\r\nUSE ZONS 3\r\nfoo bar\r\nUSE ZONES 1,2\r\nPHONE 17 555\r\n"
                       "PHONE 2:270/17\r\nDIAL\r\n1- 1-\r\nEND\r\ncharset mgpoint.pvt cp866\r\n"),
            -1);
  EXPECT_EQ(host_->TakeErrorOutput(),
            Path("MGNODE.CTL") + ":2: warning: 'DAIL 1- 011-' matches no keyword: the line is ignored\n" +
                Path("MGNODE.CTL") + ":3: warning: 'USE ZONS 3' matches no keyword: the line is ignored\n" +
                Path("MGNODE.CTL") + ":4: warning: 'FOO BAR' matches no keyword: the line is ignored\n" +
                Path("MGNODE.CTL") + ":6: warning: PHONE '17' is no address: the line is ignored\n" +
                Path("MGNODE.CTL") + ":7: warning: PHONE without a number: the line is ignored\n");
  EXPECT_EQ(settings_.ZoneCount, 2);
  EXPECT_EQ(DialTable(), (Rows{{"1-", "1-", kNone, 0}}));
  ASSERT_EQ(settings_.PhoneOverrides.size(), 1u);
  EXPECT_EQ(settings_.PhoneOverrides[0].line, 7);
  EXPECT_EQ(output_.find("warning"), std::string::npos);  // the screen is as before
}

// MODEM records the number of its own line, counting every line of the file whatever its line ends; of
// several MODEM lines the last counts.
TEST_F(ControlFileTest, ModemRecordsItsLineNumber) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    std::string control = "; settings" + end + end;
    for (int i = 3; i < 12; ++i) control += (i % 2 ? "; note" : "") + end;
    control += "MODEM" + end + "ATZ" + end + "END" + end;
    ASSERT_EQ(RunControl(control), -1);
    EXPECT_EQ(settings_.ModemValue, 12) << int(end.back());
  }
  ASSERT_EQ(RunControl("MODEM\nEND\nMODEM\nEND\n"), -1);
  EXPECT_EQ(settings_.ModemValue, 3);
}

TEST_F(ControlFileTest, MissingControlFileEndsTheRunBeforeAnythingIsWritten) {
  EXPECT_EQ(RunControlFile(), 2);
  EXPECT_NE(output_.find("Can't find the nodelist control file: MGNODE.CTL"), std::string::npos);
  EXPECT_FALSE(Exists("PHONE.MGA") || Exists("PHONE.MGX"));
  EXPECT_EQ(StagedLeftovers(), std::vector<std::string>{});
}

// A data file that cannot be created is the control step's own failure: "Can't create files." on the
// screen, the file and the reason on standard error, exit code 1 (a failure, not the normal end). An
// index file that cannot be created ends the run through the engine's report. Either way nothing staged
// is left.
TEST_F(ControlFileTest, DialTableThatCannotBeCreatedEndsTheRun) {
  const struct {
    const char* file;
    int exitCode;
    const char* message;
    std::string errorOutput;
  } cases[] = {
      {"PHONE.NWA", 1, "Can't create files.", "nodecomp: cannot create " + Path("PHONE.NWA") + ": Access Denied\n"},
      {"PHONE.NWX", 1, "Database error - see file TACCESS.ERR", ""}};
  for (const auto& c : cases) {
    host_->Arm(Fault::Create, 1, false, 5, c.file);
    host_->TakeErrorOutput();
    EXPECT_EQ(RunControl("DIAL 1-\r\nEND\r\n"), c.exitCode) << c.file;
    EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
    EXPECT_EQ(host_->TakeErrorOutput(), c.errorOutput) << c.file;
    EXPECT_EQ(StagedLeftovers(), std::vector<std::string>{}) << c.file;
    EXPECT_FALSE(Exists("PHONE.MGA")) << c.file;
    host_->Disarm();
  }
}

// The dial table takes the old one's place only when complete: a write that fails while it is built ends
// the run through the engine's report and leaves the old files.
TEST_F(ControlFileTest, FailedDialTableLeavesTheOldOne) {
  ASSERT_EQ(RunControl("DIAL 1- 011-\r\nEND\r\n"), -1);
  const std::string oldData = Read("PHONE.MGA"), oldIndex = Read("PHONE.MGX");
  const struct {
    Fault fault;
    int nth;
  } faults[] = {{Fault::Write, 3}, {Fault::WriteShort, 3}, {Fault::Rename, 1}};
  for (const auto& [fault, nth] : faults) {
    host_->Arm(fault, nth, false, 5, "PHONE.");
    EXPECT_EQ(RunControl("DIAL 9- 00-\r\n1-305- 305\r\nEND\r\n"), 1);
    EXPECT_TRUE(host_->Fired());
    host_->Disarm();
    EXPECT_EQ(Read("PHONE.MGA"), oldData);
    EXPECT_EQ(Read("PHONE.MGX"), oldIndex);
    EXPECT_EQ(StagedLeftovers(), std::vector<std::string>{});
    EXPECT_TRUE(Exists("TACCESS.ERR"));
  }
}

}  // namespace
}  // namespace control_test
