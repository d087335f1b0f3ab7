// The DOS file layer's result conventions, FileTimeToSeconds, and the fault host that tests use.
#include "dos/file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/fault_host.h"
#include "tests/support/test_dir.h"

namespace {

TEST(FileLayerTest, SizeKeepsThePositionAndSeekPastTheEndReadsNothing) {
  TestDir dir;
  dir.Write("DATA.BIN", "0123456789");
  const int h = FileOpen((dir / "DATA.BIN").c_str(), 0x12);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileSeek(h, 4, 0), 4);
  EXPECT_EQ(FileSize(h), 10);
  char buf[4] = {};
  EXPECT_EQ(FileRead(h, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "45");
  EXPECT_EQ(FileSeek(h, 100, 0), 100);  // beyond the end: fine
  EXPECT_EQ(FileRead(h, buf, 4), 0);
  EXPECT_EQ(FileSeek(h, -3, 2), 7);
  EXPECT_EQ(FileRead(h, buf, 4), 3);  // a short read at the end is no failure
  EXPECT_EQ(FileSeek(h, -2, 1), 8);
  EXPECT_EQ(FileSeek(h, 0, 7), -1);  // unknown method
  EXPECT_EQ(FileCommit(h), 0);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(FileSize(h), -1);  // a closed handle
  EXPECT_EQ(LastDosError, DosErr::kInvalidHandle);
}

TEST(FileLayerTest, LastDosErrorKeepsTheLatestFailure) {
  TestDir dir;
  dir.Write("GOOD.DAT", "abc");
  const int good = FileOpen((dir / "GOOD.DAT").c_str(), 0x20);
  ASSERT_GE(good, 0);
  EXPECT_EQ(FileOpen((dir / "MISSING.DAT").c_str(), 0x20), -1);
  EXPECT_EQ(LastDosError, DosErr::kFileNotFound);
  char buf[8];
  EXPECT_EQ(FileRead(good, buf, 8), 3);  // success leaves the code alone
  EXPECT_EQ(FileClose(good), 0);
  EXPECT_EQ(LastDosError, DosErr::kFileNotFound);
}

TEST(FileLayerTest, CreateWriteDeleteAndMakeAsciiz) {
  TestDir dir;
  char path[256];
  MakeAsciiz(CountedString(dir / "New.Tmp"), path);
  const int h = FileCreate(path, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileWrite(h, "hello", 5), 5);
  EXPECT_EQ(FileSize(h), 5);
  EXPECT_EQ(FileClose(h), 0);
  EXPECT_EQ(dir.Read("New.Tmp"), "hello");
  EXPECT_EQ(FileDelete((dir / "NEW.TMP").c_str()), 0);
  EXPECT_FALSE(FileExists(CountedString(dir / "NEW.TMP")));
  MakeAsciiz(CountedString(std::string(300, 'x')), path);
  EXPECT_EQ(std::string(path).size(), 255u);
}

TEST(FileTimeToSecondsTest, Table) {
  auto pack = [](int y, int mo, int d, int h, int mi, int s) {
    return static_cast<uint32_t>(((y - 1980) << 9 | mo << 5 | d) << 16 | (h << 11 | mi << 5 | s / 2));
  };
  const struct {
    uint32_t packed;
    uint32_t seconds;
  } cases[] = {
      {pack(1980, 1, 1, 0, 0, 0), 315532800u},
      {pack(1984, 3, 1, 0, 0, 0), 446947200u},  // the leap day of 1984 counted
      {pack(1984, 2, 29, 0, 0, 0), 446860800u},
      {pack(1990, 7, 15, 13, 45, 30), 648049530u},
      {pack(2000, 3, 1, 0, 0, 0), 951868800u},   // 2000 is a leap year either way
      {pack(2100, 3, 1, 0, 0, 0), 4107628800u},  // every 4th year: 2100 counts as a leap year
      {pack(2024, 12, 31, 23, 59, 58), 1735689598u},
  };
  for (const auto& c : cases) EXPECT_EQ(FileTimeToSeconds(c.packed), c.seconds) << std::hex << c.packed;
  // Damaged fields (month 0 or 15, day 0) give some number, never a read outside the table.
  FileTimeToSeconds(0);
  FileTimeToSeconds(0xFFFFFFFFu);
}

TEST(FaultHostTest, CountdownsFailTheNthCallOnceOrFromThenOn) {
  TestDir dir;
  dir.Write("A.DAT", "abcdef");
  dir.Write("B.DAT", "xyz");
  FaultHost fault(&CurrentHost());
  std::optional<HostScope> installed(&fault);
  const int a = FileOpen((dir / "A.DAT").c_str(), 0x20);
  const int b = FileOpen((dir / "B.DAT").c_str(), 0x20);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  char buf[8];
  fault.Arm(Fault::Read, 2, false, 30);
  EXPECT_EQ(FileRead(a, buf, 1), 1);
  EXPECT_EQ(FileRead(a, buf, 1), -1);  // the second read fails, once
  EXPECT_EQ(LastDosError, 30);
  EXPECT_EQ(FileRead(a, buf, 1), 1);
  EXPECT_TRUE(fault.Fired());
  fault.Arm(Fault::ReadShort, 1, true, 0, "a.dat");  // only A.DAT, every read one byte short
  EXPECT_EQ(FileRead(b, buf, 3), 3);
  EXPECT_EQ(FileRead(a, buf, 3), 2);
  EXPECT_EQ(FileRead(a, buf, 3), 2);
  EXPECT_EQ(FileRead(a, buf, 3), 0);            // the end of the file
  EXPECT_EQ(fault.Calls(Fault::ReadShort), 5);  // every read of A.DAT so far, B.DAT's not
  fault.Disarm();
  fault.Arm(Fault::Close, 1, false, 6);
  EXPECT_EQ(FileClose(a), -1);  // reported as failed, closed all the same
  EXPECT_EQ(FileClose(b), 0);
  fault.Arm(Fault::Open, 1, true, 4);
  EXPECT_EQ(FileOpen((dir / "A.DAT").c_str(), 0x20), -1);
  EXPECT_EQ(FileOpen((dir / "A.DAT").c_str(), 0x20), -1);
  EXPECT_EQ(LastDosError, 4);
  fault.SetMemory(1000);
  EXPECT_EQ(CurrentHost().MemoryAvailable(), 1000u);
  installed.reset();
  EXPECT_EQ(CurrentHost().MemoryAvailable(), 4u * 1024u * 1024u);
}

TEST(FaultHostTest, ShortWritesAreDiskFull) {
  TestDir dir;
  FaultHost fault(&CurrentHost());
  {
    const HostScope installed(&fault);
    fault.Arm(Fault::WriteShort, 1);
    const int h = FileCreate((dir / "OUT.DAT").c_str(), 0);
    LastDosError = 0;
    EXPECT_EQ(FileWrite(h, "abcd", 4), 3);
    EXPECT_EQ(LastDosError, 0);  // a short count stores no error
    FileClose(h);
  }
  EXPECT_EQ(dir.Read("OUT.DAT"), "abc");
}

}  // namespace
