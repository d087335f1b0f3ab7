// The Linux host as NODECOMP sees it through the file layer: names without case, the DOS directory search,
// sharing, the read-only attribute, DOS error numbers, drive letters, file times, country information
// and the signals.
#include "dos/linux_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "dos/file.h"
#include "dos/file_worker.h"
#include "tests/support/test_dir.h"

namespace {

int Open(const std::string& path, uint8_t mode) { return FileOpen(path.c_str(), mode); }

std::string ReadAll(int h) {
  char buf[256];
  const int32_t n = FileRead(h, buf, sizeof buf);
  return n < 0 ? std::string("<error>") : std::string(buf, static_cast<size_t>(n));
}

TEST(HostNamesTest, ThreeSpellingsAreOneFile) {
  TestDir dir;
  const int h = FileCreate((dir / "NodeList.Mgx").c_str(), 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(FileWrite(h, "abc", 3), 3);
  ASSERT_EQ(FileClose(h), 0);
  for (const char* spelling : {"NODELIST.MGX", "nodelist.mgx", "Nodelist.Mgx"}) {
    const int r = Open(dir / spelling, kOpenReadDenyWrite);
    ASSERT_GE(r, 0) << spelling;
    EXPECT_EQ(ReadAll(r), "abc") << spelling;
    FileClose(r);
  }
  // Creating under another spelling truncates the same file rather than making a second one.
  const int c = FileCreate((dir / "NODELIST.MGX").c_str(), 0);
  ASSERT_GE(c, 0);
  FileClose(c);
  EXPECT_EQ(FindFiles(CountedString(dir / "*.*"), DosAttr::kOrdinaryFiles).size(), 1u);
  EXPECT_EQ(dir.Read("NodeList.Mgx"), "");
}

TEST(HostNamesTest, RenameReplacesTheFileOfThatNameWhateverItsSpelling) {
  TestDir dir;
  dir.Write("NODELIST.MGX", "old");
  dir.Write("NodeList.New", "new");
  ASSERT_EQ(FileRename((dir / "NodeList.New").c_str(), (dir / "NodeList.Mgx").c_str()), 0);
  EXPECT_EQ(FindFiles(CountedString(dir / "*.*"), DosAttr::kOrdinaryFiles).size(), 1u);
  EXPECT_EQ(dir.Read("NODELIST.MGX"), "new");
  // A read-only file is not replaced, and a missing source is "File not found".
  dir.Write("a.new", "a");
  ASSERT_EQ(chmod((dir / "NODELIST.MGX").c_str(), 0444), 0);
  EXPECT_EQ(FileRename((dir / "a.new").c_str(), (dir / "nodelist.mgx").c_str()), -1);
  EXPECT_EQ(LastDosError, 5);
  EXPECT_EQ(dir.Read("NODELIST.MGX"), "new");
  EXPECT_EQ(FileRename((dir / "missing.new").c_str(), (dir / "x.mgx").c_str()), -1);
  EXPECT_EQ(LastDosError, 2);
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

// A removed or replaced file's storage is freed behind the run: the name goes at once, and once the
// releases are finished no descriptor of the program's is left on any of those files.
TEST(HostFilesTest, RemovedAndReplacedFilesAreReleasedWithoutLeavingDescriptors) {
  TestDir dir;
  LinuxHost::FinishReleases();
  const int before = OpenDescriptors();
  for (int round = 0; round < 3; ++round) {
    dir.Write("GONE.TMP", std::string(100000, 'x'));
    dir.Write("INDEX.MGX", "old");
    dir.Write("INDEX.NEW", "new");
    ASSERT_EQ(FileDelete((dir / "gone.tmp").c_str()), 0);
    EXPECT_FALSE(FileExists(CountedString(dir / "GONE.TMP")));
    ASSERT_EQ(FileRename((dir / "INDEX.NEW").c_str(), (dir / "INDEX.MGX").c_str()), 0);
    EXPECT_EQ(dir.Read("INDEX.MGX"), "new");
  }
  // A file with a second name is not freed by losing one: it is removed as before.
  dir.Write("LINKED.DAT", "both");
  ASSERT_EQ(::link((dir / "LINKED.DAT").c_str(), (dir / "other.dat").c_str()), 0);
  ASSERT_EQ(FileDelete((dir / "LINKED.DAT").c_str()), 0);
  EXPECT_EQ(dir.Read("other.dat"), "both");
  LinuxHost::FinishReleases();
  EXPECT_EQ(OpenDescriptors(), before);
}

// Work handed to the file worker faster than the disk takes it (many early commits in a row) keeps at
// most 64 descriptors waiting: beyond that the caller does the work itself.
TEST(HostFilesTest, WorkHandedOnInARushHoldsFewDescriptors) {
  TestDir dir;
  LinuxHost::FinishReleases();
  const int before = OpenDescriptors();
  const int fd = ::open((dir / "BUSY.DAT").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  int most = 0;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(::pwrite(fd, "x", 1, i), 1);
    file_worker::StartCommit(::dup(fd), file_worker::FileId{st.st_dev, st.st_ino});
    if (i % 20 == 0) most = std::max(most, OpenDescriptors() - before);
  }
  EXPECT_LE(most, 1 + 64 + 2);  // the file, the waiting tasks, the one under way and the count's own
  ::close(fd);
  LinuxHost::FinishReleases();
  EXPECT_EQ(OpenDescriptors(), before);
}

// A complete file made durable ahead of its commit: the commit takes that result when nothing has
// written the file since, and makes the file durable itself after any write, through a handle opened
// before or after, or a create over it (also of a new file that may have the old one's inode number).
TEST(HostFilesTest, AnEarlyCommitCountsOnlyForAnUnchangedFile) {
  TestDir dir;
  const auto commit = [&](const std::string& name, const std::function<void(int)>& between) {
    const int taken = file_worker::DurableTakenForTests();
    const int h = Open(dir / name, 0x12);
    EXPECT_GE(h, 0);
    between(h);
    EXPECT_EQ(FileCommit(h), 0);
    EXPECT_EQ(FileClose(h), 0);
    return file_worker::DurableTakenForTests() - taken;
  };
  const auto nothing = [](int) {};
  const auto write = [](int h) { EXPECT_EQ(FileWriteAt(h, 2, "x", 1), 1); };
  LinuxHost::FinishReleases();
  const int before = OpenDescriptors();

  dir.Write("INDEX.NEW", "complete");
  FileStartCommit((dir / "index.new").c_str());
  EXPECT_EQ(commit("INDEX.NEW", nothing), 1);
  EXPECT_EQ(commit("INDEX.NEW", nothing), 0);  // taken once: a second commit makes the file durable itself

  FileStartCommit((dir / "INDEX.NEW").c_str());
  EXPECT_EQ(commit("INDEX.NEW", write), 0);
  EXPECT_EQ(dir.Read("INDEX.NEW"), "coxplete");

  const int early = Open(dir / "INDEX.NEW", 0x12);  // open for writing before the early commit
  ASSERT_GE(early, 0);
  FileStartCommit((dir / "INDEX.NEW").c_str());
  EXPECT_EQ(FileWrite(early, "C", 1), 1);
  EXPECT_EQ(FileClose(early), 0);
  EXPECT_EQ(commit("INDEX.NEW", nothing), 0);

  FileStartCommit((dir / "INDEX.NEW").c_str());
  const int created = FileCreate((dir / "INDEX.NEW").c_str(), 0);
  ASSERT_GE(created, 0);
  EXPECT_EQ(FileClose(created), 0);
  EXPECT_EQ(commit("INDEX.NEW", nothing), 0);

  FileStartCommit((dir / "INDEX.NEW").c_str());
  ASSERT_EQ(FileDelete((dir / "INDEX.NEW").c_str()), 0);
  const int fresh = FileCreate((dir / "INDEX.NEW").c_str(), 0);
  ASSERT_GE(fresh, 0);
  EXPECT_EQ(FileClose(fresh), 0);
  EXPECT_EQ(commit("INDEX.NEW", nothing), 0);

  // A file made by another program after the name was deleted (the system may give it the same inode
  // number once the old file is freed) is not taken for the deleted one either.
  FileStartCommit((dir / "INDEX.NEW").c_str());
  ASSERT_EQ(FileDelete((dir / "INDEX.NEW").c_str()), 0);
  LinuxHost::FinishReleases();
  dir.Write("INDEX.NEW", "other program");
  EXPECT_EQ(commit("INDEX.NEW", nothing), 0);

  LinuxHost::FinishReleases();
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(HostNamesTest, ExactSpellingFirstThenFirstInByteOrder) {
  TestDir dir;
  dir.Write("b.txt", "lower");
  dir.Write("B.TXT", "upper");
  dir.Write("sub/Deep/x.dat", "deep");
  int h = Open(dir / "b.txt", 0x20);
  EXPECT_EQ(ReadAll(h), "lower");
  FileClose(h);
  h = Open(dir / "B.txt", 0x20);  // no exact match: "B.TXT" comes first in byte order
  EXPECT_EQ(ReadAll(h), "upper");
  FileClose(h);
  // Every component is matched, and either separator works.
  h = Open(dir.path() + "\\SUB\\deep\\X.DAT", 0x20);
  EXPECT_EQ(ReadAll(h), "deep");
  FileClose(h);
  // The two spellings are one DOS name in a directory search.
  const auto found = FindFiles(CountedString(dir / "B.*"), DosAttr::kOrdinaryFiles);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "B.TXT");
}

TEST(HostSearchTest, SeesWhatADosDirectoryShows) {
  TestDir dir;
  dir.Write("nodelist.z48", "x");
  dir.Write("nodelist.2024", "x");  // extension too long: no DOS name
  dir.Write("NodeList.123", "x");
  dir.MakeDir("nodelist.d01");  // a directory
  dir.Write("long-filename.txt", "x");
  dir.Write(".hidden", "x");
  dir.Write("two.dots.txt", "x");
  dir.Write("sp ace.txt", "x");
  const auto found = FindFiles(CountedString(dir / "NODELIST.*"), DosAttr::kOrdinaryFiles);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "NODELIST.123");
  EXPECT_EQ(found[1].name, "NODELIST.Z48");
  EXPECT_EQ(found[1].size, 1u);
  EXPECT_TRUE(found[1].attributes & DosAttr::kArchive);
  // With the directory bit in the mask the directory shows too, marked as one.
  const auto withDirs = FindFiles(CountedString(dir / "nodelist.*"), DosAttr::kOrdinaryFiles | DosAttr::kDirectory);
  ASSERT_EQ(withDirs.size(), 3u);
  EXPECT_EQ(withDirs[1].name, "NODELIST.D01");
  EXPECT_EQ(withDirs[1].attributes, DosAttr::kDirectory);
  EXPECT_EQ(FindFiles(CountedString(dir / "*.*"), DosAttr::kOrdinaryFiles).size(), 2u);
  EXPECT_EQ(FindFiles(CountedString(dir / "NODELIST.Z??"), DosAttr::kOrdinaryFiles).size(), 1u);
  EXPECT_EQ(FindFiles(CountedString(dir / "nodelist.1*"), DosAttr::kOrdinaryFiles).size(), 1u);
  EXPECT_TRUE(FileExists(CountedString(dir / "NODELIST.Z48")));
  EXPECT_FALSE(FileExists(CountedString(dir / "NODELIST.D01")));  // a directory is no file
  EXPECT_FALSE(FileExists(CountedString(dir / "nodelist.2024")));
  EXPECT_FALSE(FileExists(CountedString(dir / "missing/NODELIST.Z48")));
  // A name that is no DOS name still opens when named.
  const int h = Open(dir / "LONG-FILENAME.TXT", 0x20);
  EXPECT_GE(h, 0);
  FileClose(h);
}

TEST(HostSearchTest, FileExistsIgnoresPermissionBits) {
  TestDir dir;
  dir.Write("SECRET.DAT", "x");
  ::chmod((dir / "SECRET.DAT").c_str(), 0);
  EXPECT_TRUE(FileExists(CountedString(dir / "secret.dat")));
  const auto found = FindFiles(CountedString(dir / "SECRET.DAT"), DosAttr::kOrdinaryFiles);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].attributes & DosAttr::kReadOnly);
}

TEST(HostSearchTest, LongPathsCountWhole) {
  TestDir dir;
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
  dir.Write(deep + "/NODECOMP", "x");
  EXPECT_TRUE(FileExists(CountedString(dir / (deep + "/nodecomp"))));
}

TEST(HostAttributesTest, ReadOnlyFileRefusesWritingEvenForRoot) {
  TestDir dir;
  dir.Write("RO.DAT", "keep");
  ASSERT_EQ(::chmod((dir / "RO.DAT").c_str(), 0444), 0);
  for (uint8_t mode : {uint8_t{0x01}, uint8_t{0x02}, uint8_t{0x12}}) {
    LastDosError = 0;
    EXPECT_EQ(Open(dir / "ro.dat", mode), -1) << int(mode);
    EXPECT_EQ(LastDosError, DosErr::kAccessDenied);
  }
  LastDosError = 0;
  EXPECT_EQ(FileCreate((dir / "RO.DAT").c_str(), 0), -1);
  EXPECT_EQ(LastDosError, DosErr::kAccessDenied);
  EXPECT_EQ(FileDelete((dir / "RO.DAT").c_str()), -1);
  EXPECT_EQ(dir.Read("RO.DAT"), "keep");
  const int h = Open(dir / "RO.DAT", 0x20);  // reading is fine
  EXPECT_GE(h, 0);
  FileClose(h);
  // A file created with the read-only attribute gets the clear write bit.
  const int c = FileCreate((dir / "NEW.DAT").c_str(), DosAttr::kReadOnly);
  ASSERT_GE(c, 0);
  FileClose(c);
  EXPECT_EQ(Open(dir / "NEW.DAT", 0x12), -1);
}

TEST(HostSharingTest, ConflictingOpensFailWithAccessDenied) {
  TestDir dir;
  dir.Write("SHARED.DAT", "data");
  const std::string p = dir / "SHARED.DAT";
  const int excl = Open(p, kOpenReadWriteExclusive);
  ASSERT_GE(excl, 0);
  LastDosError = 0;
  EXPECT_EQ(Open(p, kOpenReadDenyWrite), -1);
  EXPECT_EQ(LastDosError, DosErr::kAccessDenied);
  EXPECT_EQ(Open(p, kOpenReadWriteExclusive), -1);
  // Create does not truncate a file another handle holds.
  EXPECT_EQ(FileCreate(p.c_str(), 0), -1);
  EXPECT_EQ(LastDosError, DosErr::kAccessDenied);
  EXPECT_EQ(dir.Read("SHARED.DAT"), "data");
  ASSERT_EQ(FileClose(excl), 0);

  const int r1 = Open(p, kOpenReadDenyWrite);
  const int r2 = Open(p, kOpenReadDenyWrite);  // readers share
  EXPECT_GE(r1, 0);
  EXPECT_GE(r2, 0);
  EXPECT_EQ(Open(p, kOpenReadWriteExclusive), -1);
  FileClose(r1);
  FileClose(r2);
  const int again = Open(p, kOpenReadWriteExclusive);  // released on close
  EXPECT_GE(again, 0);
  FileClose(again);
}

// A directory lock is taken once; a program started by the holder takes it over through the variable
// naming the held descriptor, and only for that directory.
TEST(HostSharingTest, DirectoryLockIsHeldOnceAndHandedOverByItsDescriptor) {
  TestDir dir;
  dir.MakeDir("nl");
  dir.MakeDir("other");
  const std::string nl = dir / "nl";
  const int held = FileLock(nl.c_str());
  ASSERT_GE(held, 0);
  LastDosError = 0;
  EXPECT_EQ(FileLock(nl.c_str()), -1);
  EXPECT_EQ(LastDosError, DosErr::kLockViolation);

  const int otherLock = FileLock((dir / "other").c_str());
  ASSERT_GE(otherLock, 0);
  for (const std::string& value :
       {std::to_string(otherLock), std::string("x"), std::string("99999"), std::string("")}) {
    SCOPED_TRACE(value);
    setenv(kHeldLockVariable, value.c_str(), 1);
    EXPECT_EQ(FileLock(nl.c_str()), -1);
  }
  setenv(kHeldLockVariable, std::to_string(held).c_str(), 1);
  const int taken = FileLock(nl.c_str());
  EXPECT_GE(taken, 0);
  unsetenv(kHeldLockVariable);
  // Closing the taken-over handle leaves the holder's lock in force.
  FileClose(taken);
  EXPECT_EQ(FileLock(nl.c_str()), -1);
  FileClose(held);
  const int again = FileLock(nl.c_str());
  EXPECT_GE(again, 0);
  FileClose(again);
  FileClose(otherLock);
}

TEST(HostErrorsTest, DosErrorNumbers) {
  TestDir dir;
  dir.Write("FILE.DAT", "x");
  dir.MakeDir("SUBDIR");
  const struct {
    std::string path;
    uint8_t mode;
    uint16_t code;
  } cases[] = {
      {dir / "MISSING.DAT", 0x20, DosErr::kFileNotFound},
      {dir / "NODIR/MISSING.DAT", 0x20, DosErr::kPathNotFound},
      {dir / "FILE.DAT/INSIDE.DAT", 0x20, DosErr::kPathNotFound},
      {dir / "SUBDIR", 0x20, DosErr::kAccessDenied},
      {dir / "FILE.DAT", 0x23, 12},  // invalid access code
  };
  for (const auto& c : cases) {
    LastDosError = 0;
    EXPECT_EQ(Open(c.path, c.mode), -1) << c.path;
    EXPECT_EQ(LastDosError, c.code) << c.path;
  }
  LastDosError = 0;
  EXPECT_EQ(FileCreate((dir / "NODIR/NEW.DAT").c_str(), 0), -1);
  EXPECT_EQ(LastDosError, DosErr::kPathNotFound);
  EXPECT_EQ(FileCreate((dir / "SUBDIR").c_str(), 0), -1);
  EXPECT_EQ(LastDosError, DosErr::kAccessDenied);
  EXPECT_EQ(FileDelete((dir / "MISSING.DAT").c_str()), -1);
  EXPECT_EQ(LastDosError, DosErr::kFileNotFound);
  EXPECT_EQ(FileClose(9999), -1);
  EXPECT_EQ(LastDosError, DosErr::kInvalidHandle);

  EXPECT_EQ(DosErrorFromErrno(ENOENT), 2);
  EXPECT_EQ(DosErrorFromErrno(EMFILE), 4);
  EXPECT_EQ(DosErrorFromErrno(ENFILE), 4);
  for (int e : {EACCES, EPERM, EROFS, EISDIR, ETXTBSY}) EXPECT_EQ(DosErrorFromErrno(e), 5) << e;
  EXPECT_EQ(DosErrorFromErrno(EBADF), 6);
  EXPECT_EQ(DosErrorFromErrno(ENOMEM), 8);
  EXPECT_EQ(DosErrorFromErrno(EIO), DosErr::kGeneralFailure);
}

// Positioned transfers land where a seek and a transfer would: inside the file, past its end (a read gives
// 0 bytes, a write extends it), and a closed handle is error 6.
TEST(HostFilesTest, PositionedTransfers) {
  TestDir dir;
  const int h = FileCreate((dir / "PAGES.DAT").c_str(), 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(FileWriteAt(h, 0, "0123456789", 10), 10);
  ASSERT_EQ(FileWriteAt(h, 4, "ab", 2), 2);
  ASSERT_EQ(FileWriteAt(h, 12, "yz", 2), 2);  // two bytes past the end: a hole of zeros before them
  char buf[16] = {};
  EXPECT_EQ(FileReadAt(h, 3, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "3ab6");
  EXPECT_EQ(FileReadAt(h, 8, buf, 16), 6);
  EXPECT_EQ(std::string(buf, 6), std::string("89\0\0yz", 6));
  EXPECT_EQ(FileReadAt(h, 100, buf, 4), 0);
  EXPECT_EQ(FileSize(h), 14);
  ASSERT_EQ(FileClose(h), 0);
  LastDosError = 0;
  EXPECT_EQ(FileReadAt(h, 0, buf, 4), -1);
  EXPECT_EQ(LastDosError, DosErr::kInvalidHandle);
  LastDosError = 0;
  EXPECT_EQ(FileWriteAt(h, 0, buf, 4), -1);
  EXPECT_EQ(LastDosError, DosErr::kInvalidHandle);
}

TEST(HostFilesTest, PipesAndDevicesDoNotOpen) {
  TestDir dir;
  ASSERT_EQ(::mkfifo((dir / "MG.SYS").c_str(), 0644), 0);
  LastDosError = 0;
  EXPECT_EQ(Open(dir / "Mg.Sys", 0x20), -1);  // returns at once instead of waiting for a writer
  EXPECT_EQ(LastDosError, DosErr::kAccessDenied);
  EXPECT_EQ(FileCreate((dir / "MG.SYS").c_str(), 0), -1);
  EXPECT_FALSE(FileExists(CountedString(dir / "MG.SYS")));
}

TEST(HostDrivesTest, DriveLetterMapsToMgDriveVariableOrRoot) {
  TestDir dir;
  dir.Write("mail/NODELIST.123", "zone");
  ::setenv("MG_DRIVE_D", dir.path().c_str(), 1);
  int h = Open("d:\\MAIL\\nodelist.123", 0x20);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ReadAll(h), "zone");
  FileClose(h);
  EXPECT_TRUE(FileExists(CountedString("D:\\MAIL\\NODELIST.*")));
  ::unsetenv("MG_DRIVE_D");
  // Without the variable the drive is dropped and the rest taken from the root.
  h = Open("Q:" + dir.path() + "/mail/NODELIST.123", 0x20);
  ASSERT_GE(h, 0);
  FileClose(h);
  EXPECT_EQ(CurrentHost().HostPath("C:\\"), "/");
}

TEST(HostTimesTest, PackedLocalTimeWithClamps) {
  ::setenv("TZ", "UTC", 1);
  tzset();
  // 2024-02-29 13:45:51 UTC: seconds are kept in 2-second steps.
  const long long t = 1709214351;
  const uint32_t packed = PackDosTime(t);
  EXPECT_EQ(packed >> 16, (44u << 9) | (2u << 5) | 29u);
  EXPECT_EQ(packed & 0xFFFF, (13u << 11) | (45u << 5) | 25u);
  EXPECT_EQ(PackDosTime(0), 0x21u << 16);                                           // 1970 counts as 1 January 1980
  EXPECT_EQ(PackDosTime(5000000000LL), PackDosTime(4354819200LL + 86400LL * 800));  // both after 2107
  EXPECT_EQ(PackDosTime(5000000000LL) >> 25, 127u);

  TestDir dir;
  dir.Write("NODELIST.001", "x");
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimes((dir / "NODELIST.001").c_str(), tv), 0);
  const auto found = FindFiles(CountedString(dir / "NODELIST.001"), DosAttr::kOrdinaryFiles);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].packedTime, packed);
  EXPECT_EQ(FileTimeToSeconds(found[0].packedTime), static_cast<uint32_t>(t - 1));
}

TEST(HostCountryTest, FromLocaleFormats) {
  const struct {
    const char* date;
    const char* time;
    uint8_t order, dateSep, timeSep, clock24;
  } cases[] = {
      {"", "", 0, '-', ':', 0},                  // the C locale: DOS country 1
      {"%m/%d/%Y", "%r", 0, '/', ':', 0},        // en_US
      {"%d.%m.%Y", "%T", 1, '.', ':', 1},        // de_DE
      {"%d/%m/%y", "%H:%M:%S", 1, '/', ':', 1},  // en_GB
      {"%Y-%m-%d", "%H.%M.%S", 2, '-', '.', 1},  // ISO date, dotted time
      {"%F", "%R", 2, '-', ':', 1},
      {"%D", "%I:%M:%S %p", 0, '/', ':', 0},
      {"%a %d %b %Y", "%H:%M", 0, '-', ':', 1},        // a month name: no DOS form
      {"%Y\xE5%m\xE6%d", "%H\xE6%M", 0, '-', ':', 1},  // separators DOS cannot use
      {"%d.%m-%Y", "%l", 0, '-', ':', 0},              // two separators
      {"%", "%", 0, '-', ':', 0},
  };
  for (const auto& c : cases) {
    const auto info = CountryFromLocaleFormats(c.date, c.time);
    EXPECT_EQ(info[0], c.order) << c.date;
    EXPECT_EQ(info[11], c.dateSep) << c.date;
    EXPECT_EQ(info[13], c.timeSep) << c.time;
    EXPECT_EQ(info[17], c.clock24) << c.time;
    EXPECT_EQ(info[7], ',');
    EXPECT_EQ(info[9], '.');
  }
  ::setenv("LC_ALL", "C", 1);
  EXPECT_EQ(LinuxHost().CountryInformation(), CountryFromLocaleFormats("", ""));
  ::setenv("LC_ALL", "no_SUCH.locale", 1);  // a locale that is not installed: the defaults
  EXPECT_EQ(LinuxHost().CountryInformation(), CountryFromLocaleFormats("", ""));
}

TEST(HostNamesTest, DosNamesAndWildcards) {
  const struct {
    const char* name;
    bool valid;
  } names[] = {
      {"NODELIST.123", true},
      {"A", true},
      {"ABCDEFGH.XYZ", true},
      {"ABCDEFGHI", false},
      {"A.ABCD", false},
      {".A", false},
      {"A.", false},
      {"A.B.C", false},
      {"A B", false},
      {"A+B", false},
      {"A\x01", false},
      {"\x82"
       "T.DAT",
       true},
      {"", false},
      {"mg.sys", true},
  };
  for (const auto& n : names) EXPECT_EQ(IsDosName(n.name), n.valid) << n.name;
  EXPECT_TRUE(DosWildcardMatch("*.*", "NODELIST.123"));
  EXPECT_TRUE(DosWildcardMatch("NODELIST.*", "NODELIST"));
  EXPECT_TRUE(DosWildcardMatch("N*", "NODELIST"));
  EXPECT_FALSE(DosWildcardMatch("N*", "NODELIST.123"));
  EXPECT_TRUE(DosWildcardMatch("????????.1??", "NODELIST.123"));
  EXPECT_FALSE(DosWildcardMatch("NODELIST.12", "NODELIST.123"));
  EXPECT_TRUE(DosWildcardMatch("nodelist.123", "NODELIST.123"));
}

// The signal state is process-wide, so each sequence runs in a child of its own. The child ends with
// exit code 1 only when every step behaved; a step that did not gives its own code.
void CtrlCSequence() {
  LinuxHost host;
  LinuxHost::StartConsole();
  if (host.TakeInterrupt()) _exit(10);
  std::raise(SIGINT);
  if (!host.TakeInterrupt()) _exit(11);  // the first: an abort request, taken once
  if (host.TakeInterrupt() || host.BreakPending()) _exit(12);
  std::raise(SIGINT);
  if (!host.BreakPending()) _exit(13);  // the second: a break
  std::raise(SIGINT);                   // a further one while the break waits for a host call ends the process at once
  _exit(14);
}

void TerminateSequence() {
  LinuxHost host;
  LinuxHost::StartConsole();
  std::raise(SIGTERM);
  if (!host.BreakPending() || host.TakeInterrupt()) _exit(10);
  std::raise(SIGHUP);
  _exit(11);
}

TEST(HostSignalsTest, CtrlCAsksToStopThenBreaksThenEnds) {
  EXPECT_EXIT(CtrlCSequence(), ::testing::ExitedWithCode(1), "");
}

TEST(HostSignalsTest, TerminationSignalsBreak) { EXPECT_EXIT(TerminateSequence(), ::testing::ExitedWithCode(1), ""); }

}  // namespace
