// The compiled nodelist file set: open and close as one unit, with the stamp read and rewritten.
#include "keyed/file_set.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "dos/console.h"
#include "dos/file.h"
#include "frame/run.h"
#include "frame/system_file.h"
#include "keyed/db_fatal.h"
#include "keyed/page_cache.h"
#include "keyed/page_stack.h"
#include "keyed/stamp.h"
#include "text/text_util.h"

FileSetMembers FileSet;

namespace {

FileSetNames g_names = FileSetNames::InPlace;

int OpenSource(const CountedString& path) {
  char asciiz[256];
  MakeAsciiz(path, asciiz);
  return FileOpen(asciiz, kOpenReadDenyWrite);
}

void ClosePlain(int& handle, bool& open) {
  if (open) FileClose(handle);  // a failed close of a file only read is of no consequence
  handle = kNoHandle;
  open = false;
}

// A required member is missing: the message on its own line, then the quiet end with exit code 1.
[[noreturn]] void OpenFailure(const char* message) {
  ConWriteLn();
  ConWrite(message);
  ConWrite(" Program aborted");
  ConWriteLn();
  EndQuietly(1);
}

}  // namespace

void FileSetChooseNames(FileSetNames names) { g_names = names; }

FileSetNames FileSetChosenNames() { return g_names; }

CountedString FileSetMemberPath(const CompiledFile& file) {
  if (g_names == FileSetNames::InPlace) return InNodelistDir(file.name);
  const CountedString staged = InNodelistDir(file.staged);
  // The indexes and the internal database are the ones a compilation rebuilds; of the dial table and the
  // lists, which the set only reads, a run that did not make them new reads those in place.
  // (Compared by name: each file that includes compiled_files.h has its own copy of the constants.)
  const std::string_view name = file.name;
  const bool rebuilt = name == kNodeIndexFile.name || name == kUserIndexFile.name || name == kInternalDatabaseFile.name;
  if (!rebuilt && !FileExists(staged)) return InNodelistDir(file.name);
  return staged;
}

void FileSetOpen() {
  PageStackReset();
  FileSet.InternalDbOpen = false;
  FileSet.NodelistSourceOpen = false;
  FileSet.UserIndexOpen = false;
  FileSet.PrivateListOpen = false;
  FileSet.PointListOpen = false;
  FileSet.NodelistSource = kNoHandle;
  FileSet.PrivateList = kNoHandle;
  FileSet.PointList = kNoHandle;

  const CountedString nodeIndexPath = FileSetMemberPath(kNodeIndexFile);
  if (!FileExists(nodeIndexPath)) OpenFailure("Can't open the nodelist index.");

  DbOk = true;
  const CountedString databasePath = FileSetMemberPath(kInternalDatabaseFile);
  if (FileExists(databasePath)) {
    DataOpen(FileSet.InternalDb, databasePath, kInternalDatabaseFile.recordSize);
    if (DbOk) FileSet.InternalDbOpen = true;
    // A compilation's own copy that cannot be opened would be put in place with none of its records
    // keyed: the run ends instead, and the set in place stays as it was.
    if (!DbOk && g_names == FileSetNames::Staged) {
      DatabaseFatal(LastDosError, databasePath, 0);
    }
  }

  FileSet.Stamp = DatabaseStamp();
  const uint16_t errorBefore = LastDosError;
  LastDosError = 0;
  StampReadFrom(nodeIndexPath, FileSet.Stamp);
  // A compilation's own node index whose stamp cannot be read would be put in place without it: the
  // run ends instead, and the set in place stays as it was.
  if (g_names == FileSetNames::Staged && FileSet.Stamp.SourceExtension.empty() && LastDosError != 0) {
    DatabaseFatal(LastDosError, nodeIndexPath, 0);
  }
  if (LastDosError == 0) LastDosError = errorBefore;
  const CountedString& extension = FileSet.Stamp.SourceExtension;
  if (!extension.empty() && FileSet.Stamp.Incompatible) {
    DatabaseFatal(DbErr::kIncompatible, CountedString(), 0);
  }

  if (!extension.empty() && extension != "pvt") {
    CountedString sourceName("Nodelist.");
    sourceName += extension;
    FileSet.NodelistSource = OpenSource(InNodelistDir(sourceName.view()));
    if (FileSet.NodelistSource != kNoHandle) {
      FileSet.NodelistSourceOpen = true;
    } else {
      DatabaseFatal(0, sourceName, 0);
    }
  } else {
    DbOk = true;
  }
  // Only reached with a separate source open: the internal database was there but could not be opened.
  if (!DbOk) {
    ClosePlain(FileSet.NodelistSource, FileSet.NodelistSourceOpen);
    OpenFailure("Can't open the compiled nodelist.");
  }

  DataOpen(FileSet.DialData, FileSetMemberPath(kDialDataFile), kDialDataFile.recordSize);
  if (DbOk) IndexOpen(FileSet.DialIndex, FileSetMemberPath(kDialIndexFile), kDialIndexFile.keyLength, false);
  if (!DbOk) OpenFailure("Can't open phone index.");

  IndexOpen(FileSet.NodeIndex, nodeIndexPath, kNodeIndexFile.keyLength, kNodeIndexFile.duplicates);
  if (!DbOk) OpenFailure("Can't open the nodelist index.");
  const CountedString userIndexPath = FileSetMemberPath(kUserIndexFile);
  if (FileExists(userIndexPath)) {
    IndexOpen(FileSet.UserIndex, userIndexPath, kUserIndexFile.keyLength, kUserIndexFile.duplicates);
    if (!DbOk) OpenFailure("Can't open the userlist index.");
    FileSet.UserIndexOpen = true;
  }

  const CountedString privatePath = FileSetMemberPath(kPrivateListFile);
  if (FileExists(privatePath)) {
    FileSet.PrivateList = OpenSource(privatePath);
    FileSet.PrivateListOpen = FileSet.PrivateList != kNoHandle;
  }
  const CountedString pointPath = FileSetMemberPath(kPointListFile);
  if (FileExists(pointPath)) {
    FileSet.PointList = OpenSource(pointPath);
    FileSet.PointListOpen = FileSet.PointList != kNoHandle;
  }
  DatabaseOpen = true;
}

void FileSetClose() {
  if (!DatabaseOpen) return;
  if (FileSet.InternalDbOpen) DataClose(FileSet.InternalDb);
  FileSet.InternalDbOpen = false;
  ClosePlain(FileSet.NodelistSource, FileSet.NodelistSourceOpen);
  // The set only reads the dial table: plain closes, no header or page written back.
  FileClose(FileSet.DialData.handle);
  FileSet.DialData.handle = kNoHandle;
  // Its page slots and cached pages go with it (none is changed, so nothing is written).
  PageWriteBackFile(FileSet.DialIndex);
  PageCacheDropFile(FileSet.DialIndex.data);
  FileClose(FileSet.DialIndex.data.handle);
  FileSet.DialIndex.data.handle = kNoHandle;
  // Every header write of the node index clears its stamp: the stamp goes with the last one.
  const std::array<uint8_t, kStampBlockSize> block = StampBlock(FileSet.Stamp);
  IndexCloseWithHeaderBytes(FileSet.NodeIndex, kStampBlockOffset, block.data(), kStampBlockSize);
  if (FileSet.UserIndexOpen) IndexClose(FileSet.UserIndex);
  FileSet.UserIndexOpen = false;
  ClosePlain(FileSet.PrivateList, FileSet.PrivateListOpen);
  ClosePlain(FileSet.PointList, FileSet.PointListOpen);
}
