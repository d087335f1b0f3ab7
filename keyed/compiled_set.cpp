#include "keyed/compiled_set.h"

#include <array>
#include <cstdint>
#include <vector>

#include "dos/file.h"
#include "frame/system_file.h"
#include "keyed/data_file.h"
#include "keyed/db_fatal.h"
#include "keyed/index_file.h"
#include "keyed/stamp.h"
#include "text/text_util.h"

namespace {

// The staged members in the order they are put in place: the node index, whose stamp marks the set
// complete, comes last.
const CompiledFile* const kCommitOrder[] = {&kUserIndexFile, &kDialDataFile,         &kDialIndexFile,
                                            &kPcpListFile,   &kInternalDatabaseFile, &kNodeIndexFile};

int g_lockHandle = kNoHandle;

CountedString StagedPath(const CompiledFile& file) { return InNodelistDir(file.staged); }
CountedString FinalPath(const CompiledFile& file) { return InNodelistDir(file.name); }

bool Exists(const CountedString& path) { return FileExists(path); }

[[noreturn]] void Fatal(const CountedString& path) {
  DatabaseFatal(LastDosError, path, 0);
}

// The staged members being made durable: each is opened and its writes are started before the first
// is waited for, so that the disk works on them together rather than one after the other. Whatever is
// still open when a failure ends the run is closed.
class DurableMembers {
 public:
  DurableMembers() { handles_.fill(kNoHandle); }
  ~DurableMembers() {
    for (int& handle : handles_)
      if (handle != kNoHandle) FileClose(handle);
  }
  DurableMembers(const DurableMembers&) = delete;
  DurableMembers& operator=(const DurableMembers&) = delete;

  void Begin(size_t i, const CountedString& path) {
    char name[256];
    MakeAsciiz(path, name);
    handles_[i] = FileOpen(name, kOpenReadWriteExclusive);
    if (handles_[i] == kNoHandle) Fatal(path);
    FileStartWriteBack(handles_[i]);
  }
  // Makes the member's contents reach the disk before any rename depends on them, and closes it.
  void End(size_t i, const CountedString& path) {
    const bool committed = FileCommit(handles_[i]) != -1;
    const bool closed = FileClose(handles_[i]) != -1;
    handles_[i] = kNoHandle;
    if (!closed || !committed) Fatal(path);
  }

 private:
  std::array<int, sizeof kCommitOrder / sizeof kCommitOrder[0]> handles_;
};

// A file handle that is closed when a failure ends the run before the handle's own close.
class OpenHandle {
 public:
  explicit OpenHandle(int handle) : handle_(handle) {}
  ~OpenHandle() {
    if (handle_ != kNoHandle) FileClose(handle_);
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;

  int handle() const { return handle_; }
  // Closes the file now: FileClose's result.
  int Close() {
    const int result = FileClose(handle_);
    handle_ = kNoHandle;
    return result;
  }

 private:
  int handle_;
};

void Rename(const CountedString& from, const CountedString& to) {
  char source[256], target[256];
  MakeAsciiz(from, source);
  MakeAsciiz(to, target);
  if (FileRename(source, target) == -1) Fatal(to);
}

bool ReadExactly(int handle, int32_t offset, uint8_t* buffer, uint32_t count) {
  return FileSeek(handle, offset, 0) == offset && FileRead(handle, buffer, count) == static_cast<int32_t>(count);
}

}  // namespace

bool LockCompiledSet() {
  if (g_lockHandle != kNoHandle) return true;
  CountedString directory = InNodelistDir("");
  if (directory.empty()) directory = ".";  // the system directory
  char name[256];
  MakeAsciiz(directory, name);
  g_lockHandle = FileLock(name);
  if (g_lockHandle != kNoHandle) return true;
  return LastDosError != DosErr::kLockViolation;
}

void UnlockCompiledSet() {
  if (g_lockHandle == kNoHandle) return;
  FileClose(g_lockHandle);
  g_lockHandle = kNoHandle;
}

void StagedMemberComplete(const CompiledFile& file) {
  char name[256];
  MakeAsciiz(StagedPath(file), name);
  FileStartCommit(name);
}

void CommitCompiledSet() {
  bool staged[sizeof kCommitOrder / sizeof kCommitOrder[0]] = {};
  bool any = false;
  for (size_t i = 0; i < sizeof kCommitOrder / sizeof kCommitOrder[0]; ++i) {
    staged[i] = Exists(StagedPath(*kCommitOrder[i]));
    any = any || staged[i];
  }
  if (!any) return;
  {
    DurableMembers members;
    for (size_t i = 0; i < sizeof kCommitOrder / sizeof kCommitOrder[0]; ++i)
      if (staged[i]) members.Begin(i, StagedPath(*kCommitOrder[i]));
    for (size_t i = 0; i < sizeof kCommitOrder / sizeof kCommitOrder[0]; ++i)
      if (staged[i]) members.End(i, StagedPath(*kCommitOrder[i]));
  }

  const size_t node = sizeof kCommitOrder / sizeof kCommitOrder[0] - 1;
  const CountedString oldNode = FinalPath(kNodeIndexFile);
  if (staged[node] && Exists(oldNode)) {
    // From here the old set is no longer current; a stop before the last rename makes the next run
    // compile again instead of taking a mix of old and new files.
    if (!StampClear(oldNode)) {
      DiscardCompiledSet();
      Fatal(oldNode);
    }
  }
  for (size_t i = 0; i < node; ++i)
    if (staged[i]) Rename(StagedPath(*kCommitOrder[i]), FinalPath(*kCommitOrder[i]));
  if (staged[node]) Rename(StagedPath(kNodeIndexFile), oldNode);
  char directory[256];
  MakeAsciiz(oldNode, directory);
  FileCommitDirectory(directory);  // a file system that cannot say so still has the renames in order
}

void DiscardCompiledSet() {
  for (const CompiledFile* file : kCommitOrder) {
    const CountedString path = StagedPath(*file);
    if (!Exists(path)) continue;
    char name[256];
    MakeAsciiz(path, name);
    FileDelete(name);
  }
}

bool CompiledIndexSound(const CompiledFile& file) {
  char name[256];
  MakeAsciiz(FinalPath(file), name);
  const int handle = FileOpen(name, kOpenReadDenyWrite);
  if (handle == kNoHandle) return false;
  const int32_t pageSize = IndexPageSize(file.keyLength);
  const int32_t size = FileSize(handle);
  uint8_t header[kDataHeaderSize] = {};
  bool sound = size >= pageSize && size % pageSize == 0 && ReadExactly(handle, 0, header, sizeof header);
  if (sound) {
    const int32_t pages = size / pageSize;
    const int32_t firstFree = static_cast<int32_t>(GetLe32(header));
    const int32_t freeCount = static_cast<int32_t>(GetLe32(header + 4));
    const int32_t root = static_cast<int32_t>(GetLe32(header + 8));
    sound = GetLe16(header + 12) == pageSize && root >= 0 && root < pages &&
            (firstFree == -1 || (firstFree >= 1 && firstFree < pages)) && freeCount >= 0 && freeCount < pages;
    if (sound && root != 0) {
      uint8_t items = 0;
      sound = ReadExactly(handle, root * pageSize, &items, 1) && items >= 1 && items <= kMaxItems;
    }
  }
  FileClose(handle);
  return sound;
}

bool CompiledIndexesSound() {
  if (!CompiledIndexSound(kNodeIndexFile) || !CompiledIndexSound(kUserIndexFile)) return false;
  DatabaseStamp stamp;
  StampRead(stamp);
  return !stamp.Incompatible && !stamp.SourceExtension.empty();
}

void StageInternalDatabase() {
  const CountedString from = FinalPath(kInternalDatabaseFile);
  const CountedString to = StagedPath(kInternalDatabaseFile);
  char source[256], target[256];
  MakeAsciiz(from, source);
  MakeAsciiz(to, target);
  if (Exists(to) && FileDelete(target) == -1) Fatal(to);
  if (!Exists(from)) return;
  OpenHandle in(FileOpen(source, kOpenReadDenyWrite));
  if (in.handle() == kNoHandle) Fatal(from);
  OpenHandle out(FileCreate(target, 0));
  if (out.handle() == kNoHandle) {
    in.Close();
    Fatal(to);
  }
  std::vector<uint8_t> buffer(32 * 1024);
  for (;;) {
    const int32_t got = FileRead(in.handle(), buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (got == -1) Fatal(from);
    if (got == 0) break;
    if (FileWrite(out.handle(), buffer.data(), static_cast<uint32_t>(got)) != got) Fatal(to);  // a full disk, too
  }
  in.Close();
  if (out.Close() == -1) Fatal(to);
}
