#include "keyed/compiled_set.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dos/file.h"
#include "frame/system_file.h"
#include "keyed/data_file.h"
#include "keyed/db_fatal.h"
#include "keyed/index_file.h"
#include "keyed/set_verdict.h"
#include "keyed/stamp.h"
#include "text/text_util.h"

namespace {

// The members in the order they are put in place: the node index, whose stamp marks the set complete for
// the freshness check, comes last.
const CompiledFile* const kCommitOrder[kCommitMembers] = {
    &kUserIndexFile,   &kDialDataFile,  &kDialIndexFile,         &kPcpListFile,
    &kPrivateListFile, &kPointListFile, &kInternalDatabaseFile, &kNodeIndexFile};

int g_lockHandle = kNoHandle;
CommitFlaw g_flaw = CommitFlaw::None;
// Whether this run's staged internal database is a copy of the one in place (StageInternalDatabase).
bool g_internalDatabaseCopied = false;

// A member that is not there yet is made under the spelling the program has always created it with (the
// incorporated lists in lower case); one that is there keeps its own (see the host layer's Rename).
CountedString FinalPath(const CompiledFile& file) {
  const std::string_view name = file.name;
  if (name == kPrivateListFile.name) return InNodelistDir("mgnet.pvt");
  if (name == kPointListFile.name) return InNodelistDir("mgpoint.pvt");
  return InNodelistDir(file.name);
}
CountedString AsidePath(const CompiledFile& file) { return InNodelistDir(file.aside); }

bool Exists(const CountedString& path) { return FileExists(path); }

struct Asciiz {
  explicit Asciiz(const CountedString& path) { MakeAsciiz(path, text); }
  char text[256];
};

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

  // Opens the staged member: false when there is none (this run did not make that member new).
  bool Begin(size_t i, const CountedString& path) {
    handles_[i] = FileOpen(Asciiz(path).text, kOpenReadWriteExclusive);
    if (handles_[i] == kNoHandle) {
      // Not there only when the directory agrees: a member left out would leave its partner (the dial
      // table's other file, the indexes) without it.
      if (LastDosError == DosErr::kFileNotFound && !Exists(path)) return false;
      if (LastDosError == 0) LastDosError = DosErr::kGeneralFailure;
      Fatal(path);
    }
    FileStartWriteBack(handles_[i]);
    return true;
  }
  // Makes the member's contents reach the disk before any rename depends on them, and closes it.
  void End(size_t i, const CountedString& path) {
    const bool committed = FileCommit(handles_[i]) != -1;
    const bool closed = FileClose(handles_[i]) != -1;
    handles_[i] = kNoHandle;
    if (!closed || !committed) Fatal(path);
  }

 private:
  std::array<int, kCommitMembers> handles_;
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

bool Rename(const CountedString& from, const CountedString& to) {
  return FileRename(Asciiz(from).text, Asciiz(to).text) != -1;
}

bool Delete(const CountedString& path) { return !Exists(path) || FileDelete(Asciiz(path).text) != -1; }

bool SyncDirectory() { return FileCommitDirectory(Asciiz(FinalPath(kNodeIndexFile)).text) != -1; }

bool ReadExactly(int handle, int32_t offset, uint8_t* buffer, uint32_t count) {
  return FileSeek(handle, offset, 0) == offset && FileRead(handle, buffer, count) == static_cast<int32_t>(count);
}

// Writes the commit record: under its work name, synced, then renamed over the record in one step. With
// syncDirectory the rename is durable before this returns. False (with LastDosError) on any failure; the
// record in place is then the old one, or the new one when only the directory sync failed.
bool WriteCommitRecord(const CommitRecord& record, bool syncDirectory) {
  uint8_t bytes[kCommitRecordSize] = {'M', 'G', 'C', 'J'};
  PutLe32(bytes + 4, record.generation);
  bytes[8] = static_cast<uint8_t>(record.state);
  bytes[9] = record.members;
  bytes[10] = record.hadOld;
  PutLe32(bytes + 12, Fnv1a(bytes, 12));
  const CountedString work = InNodelistDir(kCommitRecordWorkName);
  OpenHandle out(FileCreate(Asciiz(work).text, 0));
  if (out.handle() == kNoHandle) return false;
  const bool written = FileWrite(out.handle(), bytes, kCommitRecordSize) == kCommitRecordSize &&
                       FileCommit(out.handle()) != -1;
  if (out.Close() == -1 || !written) {
    if (written) LastDosError = DosErr::kGeneralFailure;
    Delete(work);
    return false;
  }
  if (!Rename(work, InNodelistDir(kCommitRecordName))) return false;
  return !syncDirectory || SyncDirectory();
}

void DeleteAsides(uint8_t members) {
  for (int i = 0; i < kCommitMembers; ++i)
    if ((members & CommitMemberBit(i)) != 0) Delete(AsidePath(*kCommitOrder[i]));
}

// Puts the old members of a commit back (the record says "rolling back"): a member that was renamed
// already gets its old file back from its aside name, or, when it had none, loses the new one; a member
// not renamed yet (its staged file is still there) is the old one, and its staged file goes. Then the record says "failed". False with the path that could not be
// put back; the record then still says "rolling back", and the next run tries again.
bool RollBack(CommitRecord record, CountedString& failedPath) {
  for (int i = 0; i < kCommitMembers; ++i) {
    if ((record.members & CommitMemberBit(i)) == 0) continue;
    const CompiledFile& file = *kCommitOrder[i];
    // A member whose staged file is still there was not renamed: the file in place is the old one.
    const bool renamed = !Exists(StagedPath(file));
    const bool hadOld = (record.hadOld & CommitMemberBit(i)) != 0;
    const bool putBack = !renamed || (hadOld ? !Exists(AsidePath(file)) || Rename(AsidePath(file), FinalPath(file))
                                             : Delete(FinalPath(file)));
    if (!putBack) {
      failedPath = FinalPath(file);
      return false;
    }
    if (!Delete(StagedPath(file))) {
      failedPath = StagedPath(file);
      return false;
    }
  }
  record.state = CommitState::Failed;
  if (!SyncDirectory() || !WriteCommitRecord(record, true)) {
    failedPath = InNodelistDir(kCommitRecordName);
    return false;
  }
  DeleteAsides(record.members);
  return true;
}

// Renames the staged members of a commit that says "committing" to their own names (those renamed before
// have no staged name any more), syncs the directory and records "done". On a failure the old set is put
// back and the run ends with the path that could not be put in place.
void RollForward(CommitRecord record) {
  CountedString failedPath;
  bool failed = false;
  uint16_t code = 0;
  for (int i = 0; i < kCommitMembers && !failed; ++i) {
    if ((record.members & CommitMemberBit(i)) == 0) continue;
    const CompiledFile& file = *kCommitOrder[i];
    if (Exists(StagedPath(file)) && !Rename(StagedPath(file), FinalPath(file))) {
      failed = true;
      failedPath = FinalPath(file);
      code = LastDosError;
    }
  }
  if (!failed && !SyncDirectory()) {
    failed = true;
    failedPath = InNodelistDir("");
    code = LastDosError;
  }
  if (failed) {
    record.state = CommitState::RollingBack;
    CountedString rollbackPath;
    if (WriteCommitRecord(record, true)) RollBack(record, rollbackPath);
    LastDosError = code;
    Fatal(failedPath);
  }
  record.state = CommitState::Done;
  if (!WriteCommitRecord(record, false)) Fatal(InNodelistDir(kCommitRecordName));
  DeleteAsides(record.members);
  for (int i = 0; i < kCommitMembers; ++i)
    if ((record.members & CommitMemberBit(i)) != 0) NoteMemberPutInPlace(*kCommitOrder[i]);
}

}  // namespace

namespace {
void CommitStagedMembers();
}  // namespace

const CompiledFile& CommitMember(int i) { return *kCommitOrder[i]; }

void SetCommitFlawForTesting(CommitFlaw flaw) { g_flaw = flaw; }

CountedString StagedPath(const CompiledFile& file) { return InNodelistDir(file.staged); }

CountedString StagedOrInPlace(const CompiledFile& file) {
  const CountedString staged = StagedPath(file);
  return Exists(staged) ? staged : FinalPath(file);
}

CommitRecord DecodeCommitRecord(const std::string& bytes) {
  CommitRecord record;
  if (bytes.size() != static_cast<size_t>(kCommitRecordSize)) return record;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  if (b[0] != 'M' || b[1] != 'G' || b[2] != 'C' || b[3] != 'J' || b[8] > 3 || b[11] != 0 ||
      GetLe32(b + 12) != Fnv1a(b, 12))
    return record;
  record.present = true;
  record.generation = GetLe32(b + 4);
  record.state = static_cast<CommitState>(b[8]);
  record.members = b[9];
  record.hadOld = b[10];
  return record;
}

CommitRecord ReadCommitRecord() {
  const CountedString path = InNodelistDir(kCommitRecordName);
  OpenHandle in(FileOpen(Asciiz(path).text, 0x00));
  if (in.handle() == kNoHandle) return CommitRecord();
  std::string bytes(kCommitRecordSize + 1, '\0');
  const int32_t got = FileRead(in.handle(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return DecodeCommitRecord(bytes);
}

CountedString ResolvedMemberPath(const CompiledFile& file, const CommitRecord& record) {
  int bit = -1;
  for (int i = 0; i < kCommitMembers; ++i)
    if (std::string_view(kCommitOrder[i]->name) == file.name) bit = i;
  if (!record.present || bit < 0 || (record.members & CommitMemberBit(bit)) == 0) return FinalPath(file);
  if (record.state == CommitState::Committing) return StagedOrInPlace(file);
  if (record.state == CommitState::RollingBack) {
    if ((record.hadOld & CommitMemberBit(bit)) == 0) return CountedString();
    return Exists(AsidePath(file)) ? AsidePath(file) : FinalPath(file);
  }
  return FinalPath(file);
}

bool LastCommitFailed() {
  const CommitRecord record = ReadCommitRecord();
  return record.present && record.state == CommitState::Failed;
}

bool LockCompiledSet() {
  if (g_lockHandle != kNoHandle) return true;
  CountedString directory = InNodelistDir("");
  if (directory.empty()) directory = ".";  // the system directory
  g_lockHandle = FileLock(Asciiz(directory).text);
  if (g_lockHandle != kNoHandle) return true;
  return LastDosError != DosErr::kLockViolation;
}

void UnlockCompiledSet() {
  if (g_lockHandle == kNoHandle) return;
  FileClose(g_lockHandle);
  g_lockHandle = kNoHandle;
}

void StagedMemberComplete(const CompiledFile& file) { FileStartCommit(Asciiz(StagedPath(file)).text); }

void RecoverCompiledSet() {
  const CommitRecord record = ReadCommitRecord();
  if (!record.present) return;
  if (record.state == CommitState::Committing) {
    RollForward(record);
  } else if (record.state == CommitState::RollingBack) {
    CountedString failedPath;
    if (!RollBack(record, failedPath)) Fatal(failedPath);
  }
}

void CommitCompiledSet() {
  {
    // A break (a second Ctrl-C, SIGTERM) waits until the set is in place or the old one is back.
    BreaksHeld held;
    CommitStagedMembers();
  }
  CheckBreak();
}

namespace {

void CommitStagedMembers() {
  bool staged[kCommitMembers] = {};
  CommitRecord record;
  {
    // Which members are staged is what opening them finds (not a directory search, which could not tell
    // a member that is there from one that is not when the directory cannot be read).
    DurableMembers members;
    for (int i = 0; i < kCommitMembers; ++i) {
      staged[i] = members.Begin(static_cast<size_t>(i), StagedPath(*kCommitOrder[i]));
      if (staged[i]) record.members |= CommitMemberBit(i);
    }
    if (record.members == 0) return;
    for (int i = 0; i < kCommitMembers; ++i)
      if (staged[i] && g_flaw != CommitFlaw::SkipMemberSync) members.End(static_cast<size_t>(i), StagedPath(*kCommitOrder[i]));
  }
  const CommitRecord previous = ReadCommitRecord();
  record.generation = previous.generation + 1;

  // The old members keep a second name until the commit is done. A member that cannot be linked (a
  // folder in its place) stops the commit here, with every old member untouched.
  for (int i = 0; i < kCommitMembers; ++i) {
    if (!staged[i]) continue;
    const CompiledFile& file = *kCommitOrder[i];
    if (!Delete(AsidePath(file))) Fatal(AsidePath(file));
    bool refused = false;
    if (FileLink(Asciiz(FinalPath(file)).text, Asciiz(AsidePath(file)).text) != -1) {
      record.hadOld |= CommitMemberBit(i);
      // A new internal database made while none could be found must never replace one that is there:
      // the own records in it would be lost.
      refused = &file == &kInternalDatabaseFile && !g_internalDatabaseCopied;
      if (refused) LastDosError = DosErr::kAccessDenied;
    }
    if (refused || (LastDosError != DosErr::kFileNotFound && (record.hadOld & CommitMemberBit(i)) == 0)) {
      const uint16_t code = LastDosError;
      DeleteAsides(record.members);
      CommitRecord failed = record;
      failed.state = CommitState::Failed;
      failed.hadOld = 0;
      WriteCommitRecord(failed, true);  // the next run compiles again; a failure here changes nothing more
      LastDosError = code;
      Fatal(FinalPath(file));
    }
  }

  if (g_flaw == CommitFlaw::RenamesBeforeRecord) {
    // The flawed order: members renamed before the record says the commit is decided.
    for (int i = 0; i < kCommitMembers; ++i)
      if (staged[i] && !Rename(StagedPath(*kCommitOrder[i]), FinalPath(*kCommitOrder[i]))) Fatal(FinalPath(*kCommitOrder[i]));
    record.state = CommitState::Done;
    WriteCommitRecord(record, true);
    DeleteAsides(record.members);
    return;
  }

  // From here the new set is decided: a stop is rolled forward by the next run.
  record.state = CommitState::Committing;
  if (!WriteCommitRecord(record, true)) {
    const uint16_t code = LastDosError;
    // Not decided unless the record says so: what the next run will read decides what is done now.
    if (ReadCommitRecord().state != CommitState::Committing) {
      DeleteAsides(record.members);
      LastDosError = code;
      Fatal(InNodelistDir(kCommitRecordName));
    }
  }
  RollForward(record);
}

}  // namespace

void DiscardCompiledSet() {
  const CommitRecord record = ReadCommitRecord();
  if (record.present && (record.state == CommitState::Committing || record.state == CommitState::RollingBack))
    return;  // the next run finishes that commit and needs its files
  for (const CompiledFile* file : kCommitOrder) {
    Delete(StagedPath(*file));
    Delete(AsidePath(*file));
  }
  Delete(InNodelistDir(kCommitRecordWorkName));
  Delete(InNodelistDir(kVerdictWorkName));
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

namespace {

// Copies the member in place to its staged name; false (with LastDosError and the path that failed)
// when the copy cannot be made. A full disk counts as a failure.
bool CopyToStaged(const CompiledFile& file, CountedString& failedPath) {
  const CountedString from = FinalPath(file);
  const CountedString to = StagedPath(file);
  OpenHandle in(FileOpen(Asciiz(from).text, kOpenReadDenyWrite));
  failedPath = from;
  if (in.handle() == kNoHandle) return false;
  OpenHandle out(FileCreate(Asciiz(to).text, 0));
  failedPath = to;
  if (out.handle() == kNoHandle) return false;
  std::vector<uint8_t> buffer(32 * 1024);
  for (;;) {
    const int32_t got = FileRead(in.handle(), buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (got == -1) {
      failedPath = from;
      return false;
    }
    if (got == 0) break;
    if (FileWrite(out.handle(), buffer.data(), static_cast<uint32_t>(got)) != got) {
      if (LastDosError == 0) LastDosError = DosErr::kGeneralFailure;
      return false;
    }
  }
  in.Close();
  return out.Close() != -1;
}

}  // namespace

void StageInternalDatabase() {
  g_internalDatabaseCopied = false;
  const CountedString to = StagedPath(kInternalDatabaseFile);
  if (Exists(to) && FileDelete(Asciiz(to).text) == -1) Fatal(to);
  if (!Exists(FinalPath(kInternalDatabaseFile))) return;
  CountedString failedPath;
  if (!CopyToStaged(kInternalDatabaseFile, failedPath)) {
    const uint16_t code = LastDosError;
    Delete(to);
    LastDosError = code;
    Fatal(failedPath);
  }
  g_internalDatabaseCopied = true;
}

bool StageCopyOfList(const CompiledFile& file) {
  if (Exists(StagedPath(file)) || !Exists(FinalPath(file))) return true;
  CountedString failedPath;
  if (CopyToStaged(file, failedPath)) return true;
  const uint16_t code = LastDosError;
  Delete(StagedPath(file));
  LastDosError = code;
  return false;
}
