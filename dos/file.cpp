/*
 * Maps DOS-style file calls onto the current host. Each operation resolves a relative path against
 * the shared working directory through WorkingPath and calls the matching host method with an
 * error out-parameter. On a negative host result it stores that code in LastDosError through Fail
 * and returns -1. Opening, creating, reading, writing, locking and linking check for a break
 * first. Directory search ignores "not found" codes and may call an installed handler;
 * NewestCandidate builds on it and on FileTimeToSeconds to pick the latest matching file.
 */
#include "dos/file.h"

#include <cstring>
#include <string>

#include "dos/console.h"

uint16_t LastDosError = 0;

namespace {
std::string g_workingDirectory;  // empty: the process's current directory
}  // namespace

// Recreating the console also empties the pending keys, so each test starts from a blank screen
// and an empty keyboard.
void ResetDosState() {
  LastDosError = 0;
  g_workingDirectory.clear();
  ConsoleInit();
}

// A separator is appended so WorkingPath can join by plain concatenation: "data" becomes "data/",
// and "a.txt" then maps to "data/a.txt"; an empty directory stays empty.
void SetWorkingDirectory(const std::string& directory) {
  g_workingDirectory = directory;
  if (!g_workingDirectory.empty() && g_workingDirectory.back() != '/' && g_workingDirectory.back() != '\\')
    g_workingDirectory += '/';
}

const std::string& WorkingDirectory() { return g_workingDirectory; }

std::string WorkingPath(const std::string& path) {
  const std::string p = path;
  if (g_workingDirectory.empty() || p.empty() || p[0] == '/' || p[0] == '\\') return p;
  // A letter followed by a colon counts as a drive, so "C:\X" and also the drive-relative "c:x"
  // are left unjoined.
  const bool drive = p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if (drive) return p;
  return g_workingDirectory + p;
}

namespace {
// Casting -1 yields the -1 failure value for both int and int32_t results.
template <typename T>
T Fail(uint16_t code) {
  LastDosError = code;
  return static_cast<T>(-1);
}
}  // namespace

// Expects a length of at most 255, so that out[n] can hold the terminator.
void MakeAsciiz(const CountedString& path, char (&out)[256]) {
  const int n = path.length();
  std::memcpy(out, path.data(), static_cast<size_t>(n));
  out[n] = 0;
}

int FileOpen(const char* path, uint8_t mode) {
  CheckBreak();
  uint16_t err = 0;
  const int h = CurrentHost().Open(WorkingPath(path), mode, &err);
  return h < 0 ? Fail<int>(err) : h;
}

int FileCreate(const char* path, uint16_t attribute) {
  CheckBreak();
  uint16_t err = 0;
  const int h = CurrentHost().Create(WorkingPath(path), attribute, &err);
  return h < 0 ? Fail<int>(err) : h;
}

int FileClose(int handle) {
  uint16_t err = 0;
  const int r = CurrentHost().Close(handle, &err);
  return r < 0 ? Fail<int>(err) : r;
}

int32_t FileRead(int handle, void* buffer, uint32_t count) {
  CheckBreak();
  uint16_t err = 0;
  const int32_t n = CurrentHost().Read(handle, buffer, count, &err);
  return n < 0 ? Fail<int32_t>(err) : n;
}

int32_t FileWrite(int handle, const void* buffer, uint32_t count) {
  CheckBreak();
  uint16_t err = 0;
  const int32_t n = CurrentHost().Write(handle, buffer, count, &err);
  return n < 0 ? Fail<int32_t>(err) : n;
}

int32_t FileReadAt(int handle, int32_t offset, void* buffer, uint32_t count) {
  CheckBreak();
  uint16_t err = 0;
  const int32_t n = CurrentHost().ReadAt(handle, offset, buffer, count, &err);
  return n < 0 ? Fail<int32_t>(err) : n;
}

int32_t FileWriteAt(int handle, int32_t offset, const void* buffer, uint32_t count) {
  CheckBreak();
  uint16_t err = 0;
  const int32_t n = CurrentHost().WriteAt(handle, offset, buffer, count, &err);
  return n < 0 ? Fail<int32_t>(err) : n;
}

// The host reports 64-bit positions; one past INT32_MAX (a 3 GiB file, say) has no DOS result and
// is reported as a general failure.
int32_t FileSeek(int handle, int32_t offset, int method) {
  uint16_t err = 0;
  const int64_t r = CurrentHost().Seek(handle, offset, method, &err);
  if (r < 0) return Fail<int32_t>(err);
  if (r > INT32_MAX) return Fail<int32_t>(DosErr::kGeneralFailure);
  return static_cast<int32_t>(r);
}

// Saves the position (method 1), seeks to the end (method 2) for the size, then restores the
// position (method 0). A failed restore gives -1 even though the size was read.
int32_t FileSize(int handle) {
  const int32_t here = FileSeek(handle, 0, 1);
  if (here < 0) return -1;
  const int32_t size = FileSeek(handle, 0, 2);
  if (size < 0) return -1;
  if (FileSeek(handle, here, 0) < 0) return -1;
  return size;
}

bool FileIdentify(int handle, FileIdentity* identity) { return CurrentHost().Identify(handle, identity); }

int FileCommit(int handle) {
  uint16_t err = 0;
  const int r = CurrentHost().Commit(handle, &err);
  return r < 0 ? Fail<int>(err) : r;
}

void FileStartWriteBack(int handle) { CurrentHost().StartWriteBack(handle); }

void FileStartCommit(const char* name) { CurrentHost().StartCommit(WorkingPath(name)); }

int FileDelete(const char* path) {
  uint16_t err = 0;
  const int r = CurrentHost().Delete(WorkingPath(path), &err);
  return r < 0 ? Fail<int>(err) : r;
}

int FileRename(const char* from, const char* to) {
  uint16_t err = 0;
  const int r = CurrentHost().Rename(WorkingPath(from), WorkingPath(to), &err);
  return r < 0 ? Fail<int>(err) : r;
}

int FileCommitDirectory(const char* path) {
  uint16_t err = 0;
  const int r = CurrentHost().CommitDirectory(WorkingPath(path), &err);
  return r < 0 ? Fail<int>(err) : r;
}

int FileLock(const char* path) {
  CheckBreak();
  uint16_t err = 0;
  const int h = CurrentHost().LockFile(WorkingPath(path), &err);
  return h < 0 ? Fail<int>(err) : h;
}

bool FileExists(const CountedString& name) {
  // DOS cut the name to its 66-character path limit; Linux paths are longer, so the whole name counts.
  return !FindFiles(name, DosAttr::kOrdinaryFiles).empty();
}

namespace {
void (*g_searchFailureHandler)(const CountedString&, uint16_t) = nullptr;
}  // namespace

void SetSearchFailureHandler(void (*handler)(const CountedString& pattern, uint16_t code)) {
  g_searchFailureHandler = handler;
}

std::vector<DirEntry> FindFiles(const CountedString& pattern, uint8_t attributeMask) {
  Host& host = CurrentHost();
  std::vector<DirEntry> found = host.FindFiles(WorkingPath(pattern.str()), attributeMask);
  // The search error is taken right after each search, so the code belongs to this pattern.
  const uint16_t code = host.TakeSearchError();
  // A directory or path that is not there holds nothing: that is an answer, not a failure.
  if (code != 0 && code != DosErr::kFileNotFound && code != DosErr::kPathNotFound) {
    LastDosError = code;
    if (g_searchFailureHandler != nullptr) g_searchFailureHandler(pattern, code);
  }
  // The entries are returned even when a failure was recorded.
  return found;
}

int FileLink(const char* existing, const char* newName) {
  CheckBreak();
  uint16_t err = 0;
  const int r = CurrentHost().Link(WorkingPath(existing), WorkingPath(newName), &err);
  return r < 0 ? Fail<int>(err) : r;
}

// The date sits in the high 16 bits: years since 1980 in bits 9-15, month in 5-8, day in 0-4. The
// time has hours in 11-15, minutes in 5-10 and two-second units in 0-4. For 1980-03-01 00:00 (date
// 97): 59 days before March, +1 for leap 1980, +2 for 1972 and 1976, and +3650 gives 3712 days, or
// 320716800 seconds.
uint32_t FileTimeToSeconds(uint32_t packed) {
  static const uint32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const uint32_t date = packed >> 16;
  const uint32_t time = packed & 0xFFFF;
  const uint32_t year = 1980 + (date >> 9);
  uint32_t month = (date >> 5) & 0x0F;
  const uint32_t day = date & 0x1F;
  const uint32_t hour = time >> 11;
  const uint32_t minute = (time >> 5) & 0x3F;
  const uint32_t second = (time & 0x1F) * 2;
  if (month < 1) month = 1;  // a damaged date must not index outside the table
  if (month > 12) month = 12;
  uint32_t days = day - 1 + kDaysBefore[month - 1];
  if (year % 4 == 0 && month > 2) days += 1;
  // Counts leap days of the whole years from 1972 up to, but not including, the file's year; that
  // year's own leap day is added above.
  for (uint32_t y = 1972; y < year; ++y)
    if (y % 4 == 0) days += 1;
  days += 365 * (year - 1970);
  return days * 86400u + hour * 3600u + minute * 60u + second;
}

namespace {
bool IsUpperLetterOtherThanP(uint8_t c) { return c >= 'A' && c <= 'Z' && c != 'P'; }
}  // namespace

// The shown pattern is split at its last \, / or :. Its directory part prefixes the chosen name,
// because the host reports bare names.
CountedString NewestCandidate(const CountedString& shownPattern, const CountedString& searchPattern,
                              bool withoutExtension) {
  const std::string_view p = shownPattern.view();
  const size_t lastSeparator = p.find_last_of("\\/:");
  const size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
  const std::string_view directory = p.substr(0, nameStart);
  const std::string_view name = p.substr(nameStart);
  const size_t dot = name.find('.');
  // A name ending in a bare dot counts as having no extension letter.
  const bool anyExtension = dot != std::string_view::npos && dot + 1 < name.size() &&
                            IsUpperLetterOtherThanP(static_cast<uint8_t>(name[dot + 1]));

  CountedString result(kPathCapacity);
  uint32_t bestTime = 0;
  for (const DirEntry& entry : FindFiles(searchPattern, DosAttr::kReadOnly)) {
    if (entry.attributes & DosAttr::kDirectory) continue;
    const size_t entryDot = entry.name.find('.');
    const bool noExtension = entryDot == std::string::npos || entryDot + 1 >= entry.name.size();
    // When the shown extension begins with a listed letter, every file is a candidate. Otherwise
    // "NODE.BAK" is skipped, while "NODE.P23" and "NODE.123" are kept.
    const bool candidate =
        anyExtension ||
        (noExtension ? withoutExtension : !IsUpperLetterOtherThanP(static_cast<uint8_t>(entry.name[entryDot + 1])));
    if (!candidate) continue;
    const uint32_t time = FileTimeToSeconds(entry.packedTime);
    // The strict comparison keeps the first one found when two times are equal; a result left
    // empty means no candidate was found.
    if (time > bestTime) {
      result = directory;
      result += entry.name;
      bestTime = time;
    }
  }
  return result;
}
