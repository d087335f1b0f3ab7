// The compiled file set put in place as a unit.
#include "keyed/compiled_set.h"

#include <vector>

#include "dos/file.h"
#include "frame/system_file.h"
#include "keyed/compiled_files.h"
#include "keyed/data_file.h"
#include "keyed/db_fatal.h"

namespace {

constexpr const CompiledFile* kStagedMembers[] = {&kUserIndexFile, &kDialDataFile,         &kDialIndexFile,
                                                  &kPcpListFile,   &kInternalDatabaseFile, &kNodeIndexFile};

[[noreturn]] void Fail(const CountedString& path) {
  DbError = LastDosError;
  DatabaseFatal(path, 0);
}

// Writes the file's data to disk before it takes its place.
void CommitToDisk(const CountedString& path) {
  char asciiz[256];
  MakeAsciiz(path, asciiz);
  const int handle = FileOpen(asciiz, kOpenReadDenyWrite);
  if (handle == kNoHandle) Fail(path);
  const bool committed = FileCommit(handle) != -1;
  FileClose(handle);
  if (!committed) Fail(path);
}

void Rename(const CountedString& from, const CountedString& to) {
  char a[256], b[256];
  MakeAsciiz(from, a);
  MakeAsciiz(to, b);
  if (FileRename(a, b) == -1) Fail(to);
}

}  // namespace

void CommitCompiledSet() {
  std::vector<const CompiledFile*> staged;
  for (const CompiledFile* f : kStagedMembers)
    if (FileExists(InNodelistDir(f->staged))) staged.push_back(f);
  for (const CompiledFile* f : staged) CommitToDisk(InNodelistDir(f->staged));
  const bool newNodeIndex = !staged.empty() && staged.back() == &kNodeIndexFile;
  if (newNodeIndex) {
    // From here until the new node index has its name, the set has no node index: not current.
    const CountedString old = InNodelistDir(kNodeIndexFile.name);
    char asciiz[256];
    MakeAsciiz(old, asciiz);
    if (FileExists(old) && FileDelete(asciiz) == -1) Fail(old);
  }
  for (const CompiledFile* f : staged) Rename(InNodelistDir(f->staged), InNodelistDir(f->name));
}

void DiscardCompiledSet() {
  for (const CompiledFile* f : kStagedMembers) {
    char asciiz[256];
    MakeAsciiz(InNodelistDir(f->staged), asciiz);
    if (FileExists(InNodelistDir(f->staged))) FileDelete(asciiz);
  }
}

void StageInternalDatabase() {
  const CountedString from = InNodelistDir(kInternalDatabaseFile.name);
  const CountedString to = InNodelistDir(kInternalDatabaseFile.staged);
  char source[256], target[256];
  MakeAsciiz(from, source);
  MakeAsciiz(to, target);
  if (FileExists(to) && FileDelete(target) == -1) Fail(to);
  if (!FileExists(from)) return;
  const int in = FileOpen(source, kOpenReadDenyWrite);
  if (in == kNoHandle) Fail(from);
  const int out = FileCreate(target, 0);
  if (out == kNoHandle) {
    FileClose(in);
    Fail(to);
  }
  std::vector<uint8_t> buffer(32 * 1024);
  for (;;) {
    const int32_t got = FileRead(in, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (got == -1) Fail(from);
    if (got == 0) break;
    if (FileWrite(out, buffer.data(), static_cast<uint32_t>(got)) != got) Fail(to);  // a full disk, too
  }
  FileClose(in);
  if (FileClose(out) == -1) Fail(to);
}
