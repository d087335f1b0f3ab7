// The fatal path: every engine error ends the run with exit code 1, the exit handler's two lines on
// screen, and the exact TACCESS.ERR report; host failures come through the fault host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "keyed_fixture.h"
#include "text/text_util.h"

namespace keyed_test {
namespace {

// Builds the files the fatal cases act on, predicts the exact report text, and checks how each run
// ended; each case runs through RunEnding so the ending can be inspected and the test can go on.
class FatalTest : public KeyedTest {
 protected:
  // A closed index of 200 keys (several pages) and a closed 49-byte data file of 4 records.
  void MakeFiles() {
    IndexFile f;
    IndexCreate(f, "IDX.MGX", 14, false);
    // Key i is stored with reference i, so every key from 1 to 200 is present before any case
    // runs.
    for (int i = 1; i <= 200; ++i) {
      CountedString key(NumKey(i));
      KeyAdd(f, i, key);
    }
    IndexClose(f);
    DataFile d;
    DataCreate(d, "DAT.MGA", 49);
    std::vector<uint8_t> rec(49, 0);
    // Four records fill slots 1 to 4 after the header slot, so the file's length is 5 and slot 7
    // lies past its end.
    for (int i = 0; i < 4; ++i) {
      int32_t r = 0;
      RecordAdd(d, r, rec.data());
    }
    DataClose(d);
  }
  // The file and record lines appear only when a file name is given. For example, Report("Error
  // 0", "DAT.MGA", 7) gives the heading, "Error 0", a blank line, "File: DAT.MGA" and "Record: 7",
  // each line ending in CR LF.
  static std::string Report(const std::string& errorLine, const std::string& file = "", int32_t record = 0) {
    std::string r = Heading() + errorLine + "\r\n\r\n";
    if (!file.empty()) r += "File: " + file + "\r\nRecord: " + std::to_string(record) + "\r\n";
    return r;
  }
  // The report must match byte for byte. The leading newline in the searched text requires the
  // abort message to begin on a line of its own.
  void ExpectEnd(const Ended& e, const std::string& report) {
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.report, report);
    EXPECT_NE(e.screen.find("\nDatabase error - see file TACCESS.ERR\nProgram aborted\n"), std::string::npos)
        << e.screen;
  }
};

TEST_F(FatalTest, EngineErrors) {
  MakeFiles();
  struct Case {
    const char* name;
    std::function<void()> body;
    std::string report;
  };
  // f and d are shared by all cases; Abandon after each case lets the next one reuse them.
  IndexFile f;
  DataFile d;
  // The size cases bracket the limits. A record size of 179 ends with 1000 before the header is
  // read, while 178 passes that check and then clashes with the header's 49, giving 1003. A key
  // length of 25 ends with 1002, while 20 clashes with the index's 14, giving 1004.
  const Case cases[] = {
      {"1000", [&] { DataCreate(d, "BIG.MGA", 179); },
       Report("Error 1000: Record size is greater than MaxDataRecSize", "BIG.MGA")},
      {"1001", [&] { DataOpen(d, "DAT.MGA", 13); }, Report("Error 1001: Record size is too small", "DAT.MGA")},
      {"1000 before the header", [&] { DataOpen(d, "DAT.MGA", 179); },
       Report("Error 1000: Record size is greater than MaxDataRecSize", "DAT.MGA")},
      {"1002 create", [&] { IndexCreate(f, "LONG.MGX", 25, false); },
       Report("Error 1002: Key length is greater than MaxKeyLen", "LONG.MGX")},
      {"1002 open", [&] { IndexOpen(f, "IDX.MGX", 25, false); },
       Report("Error 1002: Key length is greater than MaxKeyLen", "IDX.MGX")},
      {"1003", [&] { DataOpen(d, "DAT.MGA", 178); },
       Report("Error 1003: Data File created with different record size", "DAT.MGA")},
      {"1004", [&] { IndexOpen(f, "IDX.MGX", 20, false); },
       Report("Error 1004: Index File created with different key or page size", "IDX.MGX")},
      {"1006", [&] { DatabaseFatal(DbErr::kIncompatible, CountedString(), 0); },
       Report("Error 1006: Incompatible database format. Recompile nodelist with the correct compiler.")},
      {"source missing, code 0", [&] { DatabaseFatal(0, "Nodelist.123", 0); },
       Report("Error 0", "Nodelist.123")},
      {"slot beyond the end",
       [&] {
         // The report for an out-of-range slot carries LastDosError. Clearing it makes the
         // expected line "Error 0", and the record line names slot 7.
         LastDosError = 0;
         DataOpen(d, "DAT.MGA", 49);
         std::vector<uint8_t> buf(49);
         RecordGet(d, 7, buf.data());
       },
       Report("Error 0", "DAT.MGA", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The read count taken before the case lets the size checks prove that they end the run before
    // any read of the file.
    const int reads = fault_.Calls(Fault::Read);
    ExpectEnd(RunEnding(c.body), c.report);
    if (std::string(c.name).find("before the header") != std::string::npos || c.name == std::string("1002 open")) {
      EXPECT_EQ(fault_.Calls(Fault::Read), reads);
    }
    Abandon(f);
    Abandon(d);
  }
}

TEST_F(FatalTest, NotEnoughMemory) {
  // 14430 is exactly enough memory for the page stack, so one byte less must end the run with
  // 1005.
  fault_.SetMemory(14430);
  EngineInit();  // exactly enough
  fault_.SetMemory(14429);
  ExpectEnd(RunEnding([] { EngineInit(); }), Report("Error 1005: Not enough memory for page stack"));
}

TEST_F(FatalTest, HostFailures) {
  MakeFiles();
  struct Case {
    const char* name;
    std::function<void(IndexFile&)> arm;  // after the index is open, before the ending step
    std::function<void(IndexFile&)> body;
    std::string report;
  };
  // KeyFind starts at the root, so the first armed read hits the root page and the report's record
  // is that root.
  auto find = [](IndexFile& f) {
    CountedString key("0100");
    int32_t ref = 0;
    KeyFind(f, ref, key);
  };
  auto addOne = [](IndexFile& f) {
    CountedString key("0000");
    KeyAdd(f, 0, key);
  };
  // The root number comes from a separate open, so the expected reports can name the page that the
  // first read fetches.
  IndexFile probe;
  IndexOpen(probe, "IDX.MGX", 14, false);
  const int32_t root = probe.root;
  IndexClose(probe);
  const Case cases[] = {
      {"page read fails", [&](IndexFile&) { fault_.Arm(Fault::Read, 1, false, 5, "IDX.MGX"); }, find,
       Report("Error 5: Access Denied", "IDX.MGX", root)},
      {"page seek fails", [&](IndexFile&) { fault_.Arm(Fault::Seek, 1, false, 25, "IDX.MGX"); }, find,
       Report("Error 25: Dos error 25", "IDX.MGX", root)},
      {"short page read", [&](IndexFile&) { fault_.Arm(Fault::ReadShort, 1, false, 0, "IDX.MGX"); }, find,
       Report("Error 0", "IDX.MGX", root)},
      {"short write",
       [&](IndexFile& f) {
         addOne(f);  // page 1 changed in the stack
         // IndexClose must write the changed page 1 back; the short write ends the run with record
         // 1. The code comes from LastDosError, which is still 0 here.
         fault_.Arm(Fault::WriteShort, 1, false, 0, "IDX.MGX");
       },
       [](IndexFile& f) { IndexClose(f); }, Report("Error 0", "IDX.MGX", 1)},
      {"short write after an earlier failure",
       [&](IndexFile& f) {
         addOne(f);
         LastDosError = 19;  // the code of some earlier failure is what the report carries
         fault_.Arm(Fault::WriteShort, 1, false, 0, "IDX.MGX");
       },
       [](IndexFile& f) { IndexClose(f); },
       Report("Error 19: Attempt to write on write-protected diskette", "IDX.MGX", 1)},
      {"header write fails", [&](IndexFile&) { fault_.Arm(Fault::Write, 1, false, 101, "IDX.MGX"); },
       [](IndexFile& f) { IndexClose(f); }, Report("Error 101: Disk write error", "IDX.MGX", 0)},
      {"close fails", [&](IndexFile&) { fault_.Arm(Fault::Close, 1, false, 6, "IDX.MGX"); },
       [](IndexFile& f) { IndexClose(f); }, Report("Error 6: Invalid file handle", "IDX.MGX", 0)},
      {"commit fails", [&](IndexFile&) { fault_.Arm(Fault::Commit, 1, false, 162, "IDX.MGX"); },
       [](IndexFile& f) { IndexFlush(f); }, Report("Error 162: Hardware failure", "IDX.MGX", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFiles();  // a short write leaves a page half written
    // Cleared for every case, so only the case that sets 19 itself carries an earlier code into
    // its report.
    LastDosError = 0;
    IndexFile f;
    IndexOpen(f, "IDX.MGX", 14, false);
    ASSERT_TRUE(DbOk);
    // Emptying the slots makes the armed fault meet the body's own page traffic rather than a page
    // already held.
    PageStackReset();
    c.arm(f);
    ExpectEnd(RunEnding([&] { c.body(f); }), c.report);
    Abandon(f);
  }
}

TEST_F(FatalTest, DataFileHostFailures) {
  MakeFiles();
  DataFile d;
  DataOpen(d, "DAT.MGA", 49);
  // A failed commit on flush ends the run naming the file, with record 0 because no slot is
  // involved.
  fault_.Arm(Fault::Commit, 1, false, 5, "DAT.MGA");
  ExpectEnd(RunEnding([&] { DataFlush(d); }), Report("Error 5: Access Denied", "DAT.MGA"));
  Abandon(d);

  // The file is opened again after Abandon so the close failure can be armed on a live file.
  DataOpen(d, "DAT.MGA", 49);
  fault_.Arm(Fault::Close, 1, false, 6, "DAT.MGA");
  ExpectEnd(RunEnding([&] { DataClose(d); }), Report("Error 6: Invalid file handle", "DAT.MGA"));

  // A create that fails is an answer for a data file, and the end of the run for an index.
  std::remove("TACCESS.ERR");
  fault_.Arm(Fault::Create, 1, false, 5, "NEW.MGA");
  DataCreate(d, "NEW.MGA", 49);
  EXPECT_FALSE(DbOk);
  // The report was removed just before, so its absence shows the failed data create left only DbOk
  // false.
  EXPECT_FALSE(Exists("TACCESS.ERR"));
  fault_.Arm(Fault::Create, 1, false, 3, "NEW.MGX");
  IndexFile f;
  ExpectEnd(RunEnding([&] { IndexCreate(f, "NEW.MGX", 14, false); }), Report("Error 3: Path not found", "NEW.MGX"));
}

TEST_F(FatalTest, FileBeyondTheAddressableSize) {
  DataFile d;
  DataCreate(d, "D.MGA", 100);
  d.slotCount = 21474836;  // slot 21474836 would end at byte 2,147,483,699
  std::vector<uint8_t> rec(100, 0);
  int32_t r = 0;
  // The add would take slot 21474836. Its 100 bytes would end at byte 2,147,483,699, past
  // 2,147,483,647, so the run ends with 1008 and the slot number as the record.
  ExpectEnd(RunEnding([&] { RecordAdd(d, r, rec.data()); }),
            Report("Error 1008: Database file is too large", "D.MGA", 21474836));
  Abandon(d);
}

TEST_F(FatalTest, ReportReplacesAnOlderOne) {
  WriteFile("TACCESS.ERR", std::vector<uint8_t>(5000, 'x'));
  // Exact equality with a short report shows the 5000-byte old file was replaced, not appended to.
  // A negative record number such as -3 is printed as it is.
  ExpectEnd(RunEnding([] { DatabaseFatal(2, "A.MGX", -3); }), Report("Error 2: File not found", "A.MGX", -3));
}

TEST_F(FatalTest, ReportThatCannotBeWrittenEndsTheSameWay) {
  ASSERT_EQ(mkdir("TACCESS.ERR", 0755), 0);  // a directory: the report cannot be created
  const Ended e = RunEnding([] { DatabaseFatal(2, "A.MGX", 1); });
  // Even with no report file, the exit code and screen lines are the same, and ErrorFileWrite
  // returns false.
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_NE(e.screen.find("Database error - see file TACCESS.ERR\nProgram aborted"), std::string::npos);
  EXPECT_EQ(ErrorFileWrite("A.MGX", 1, ": x"), false);
}

TEST_F(FatalTest, HeadingFollowsTheCountry) {
  struct Case {
    uint8_t order;
    char dateSeparator;
    char timeSeparator;
    uint8_t clock;
    LocalDateTime now;
    const char* when;
  };
  // Order 1 gives day.month.year, 2 gives year/month/day, and 0 gives month-day-year. Clock 1 is
  // 24-hour; clock 0 is 12-hour with an a or p suffix, so 0:05 shows as 12:05a and noon as 12:00p.
  // The hour is padded with a space (" 9"), the first date field is not padded, the later fields
  // have two digits, and the year shows its last two digits.
  const Case cases[] = {
      {1, '.', ':', 1, {1990, 1, 5, 13, 5, 0}, "13:05  5.01.90"},
      {2, '/', '.', 1, {2024, 12, 25, 9, 7, 0}, " 9.07  24/12/25"},
      {0, '-', ':', 0, {1989, 12, 25, 0, 5, 0}, "12:05a  12-25-89"},
      {0, '-', ':', 0, {2001, 7, 4, 12, 0, 0}, "12:00p  7-04-01"},
  };
  for (const Case& c : cases) {
    CountryInfo[0] = c.order;
    CountryInfo[11] = static_cast<uint8_t>(c.dateSeparator);
    CountryInfo[13] = static_cast<uint8_t>(c.timeSeparator);
    CountryInfo[17] = c.clock;
    fault_.SetNow(c.now);
    const Ended e = RunEnding([] { DatabaseFatal(0, CountedString(), 0); });
    // An empty name leaves out the File and Record lines, so the report is the heading, "Error 0"
    // and a blank line.
    EXPECT_EQ(e.report, std::string("Vodiv Idazod Fatal Error generated at    ") + c.when + "\r\nError 0\r\n\r\n");
  }
}

TEST_F(FatalTest, ErrorTexts) {
  // Code 0 has empty text, which is why reports show a bare "Error 0".
  EXPECT_EQ(DbErrorText(0), "");
  EXPECT_EQ(DbErrorText(5), "Access Denied");
  EXPECT_EQ(DbErrorText(1007), "Database file is damaged");
  // 0x0102 falls back to its low byte, 2, and so reads as code 2's text.
  EXPECT_EQ(DbErrorText(0x0102), "File not found");  // any other code: its low byte
  // Every engine-error text from 1000 to 1008 fits in 80 characters.
  for (uint16_t code = 1000; code <= 1008; ++code) EXPECT_LE(DbErrorText(code).length(), 80);
}

}  // namespace
}  // namespace keyed_test
