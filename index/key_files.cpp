#include "index/key_files.h"

#include <cstring>
#include <vector>

#include "dos/file.h"
#include "dos/host.h"
#include "frame/error_text.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "text/text_util.h"

namespace {

constexpr uint16_t kDiskWriteError = 101;  // the text of a write that found the disk full

struct KeyFile {
  KeyFile(const char* name, int size, int records) : fileName(name), recordSize(size), bufferRecords(records) {}
  const char* fileName;
  int recordSize;
  int bufferRecords;
  CountedString path{kPathCapacity};
  int handle = kNoHandle;
  bool open = false;  // OpenKeyFiles has run and the file has not been discarded
  std::vector<uint8_t> buffer;
  int held = 0;  // records in the buffer
  bool failed = false;
  uint32_t added = 0;
};

KeyFile g_node{"mgnode.tmp", kNodeKeyRecordSize, kNodeKeyBufferRecords};
KeyFile g_user{"mguser.tmp", kUserKeyRecordSize, kUserKeyBufferRecords};

// Raised by a flush that found a file which has missed records; taken by the compile driver's abort test.
bool g_abortRequested = false;

KeyFile& FileOf(KeyFileId id) { return id == KeyFileId::Node ? g_node : g_user; }

void Release(KeyFile& f, bool deleteFile) {
  if (f.handle != kNoHandle) FileClose(f.handle);
  if (deleteFile && f.open) {
    char name[256];
    MakeAsciiz(f.path, name);
    FileDelete(name);
  }
  f.handle = kNoHandle;
  f.open = false;
  f.buffer.clear();
  f.buffer.shrink_to_fit();
  f.held = 0;
  f.failed = false;
  f.added = 0;
}

// The path and the reason go to standard error and the log; the screen shows the compilation's stop.
void ReportFailure(const char* verb, const KeyFile& f, uint16_t dosError) {
  RunFileFailure(verb, CurrentHost().HostPath(f.path.str()), ErrorText(static_cast<uint8_t>(dosError)).str());
}

void Open(KeyFile& f) {
  Release(f, false);
  f.path = InNodelistDir(f.fileName);
  f.buffer.assign(static_cast<size_t>(f.recordSize * f.bufferRecords), 0);
  char name[256];
  MakeAsciiz(f.path, name);
  f.handle = FileCreate(name, 0);
  f.open = true;
  f.failed = f.handle == kNoHandle;
  if (f.failed) ReportFailure("create", f, LastDosError);
}

void Flush(KeyFile& f) {
  if (!f.open) return;
  if (f.held > 0) {
    const uint32_t bytes = static_cast<uint32_t>(f.held * f.recordSize);
    if (f.handle == kNoHandle || f.failed) {
      f.failed = true;
    } else {
      const int32_t written = FileWrite(f.handle, f.buffer.data(), bytes);
      if (written != static_cast<int32_t>(bytes)) {
        f.failed = true;
        ReportFailure("write", f, written == -1 ? LastDosError : kDiskWriteError);
      }
    }
  }
  // Once the file has missed records it is of no use: every later flush reports it again, so the
  // compilation cannot go on to build indexes from it.
  if (f.failed) g_abortRequested = true;
  f.held = 0;
}

// kSize: the file's record size, known here so that the copy is a few moves.
template <int kSize>
void Add(KeyFile& f, const uint8_t* record) {
  if (!f.open) return;
  std::memcpy(f.buffer.data() + static_cast<size_t>(f.held) * kSize, record, kSize);
  f.held += 1;
  f.added += 1;
  if (f.held == f.bufferRecords) Flush(f);
}

}  // namespace

NodeKeyRecord MakeNodeKeyRecord(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, uint16_t bossNet,
                                uint16_t bossNode, uint8_t kind, uint32_t sourceRef) {
  NodeKeyRecord r{};
  r[0] = kNodeKeyLength;
  PutBe16(&r[1], zone);
  PutBe16(&r[3], net);
  PutBe16(&r[5], node);
  PutBe16(&r[7], point);
  PutLe16(&r[9], bossNet);
  PutLe16(&r[11], bossNode);
  r[13] = kind;
  r[14] = 255;
  PutLe32(&r[15], sourceRef);
  return r;
}

CountedString NodeKeyText(const NodeKeyRecord& record) {
  return CountedString(std::string_view(reinterpret_cast<const char*>(&record[1]), kNodeKeyLength));
}

UserKeyRecord MakeUserKeyRecord(const CountedString& userKey, uint32_t sourceRef) {
  UserKeyRecord r{};
  r[0] = kUserKeyLength;
  // The key's characters; positions beyond its length stay 0.
  const int n = userKey.length() < kUserKeyLength ? userKey.length() : kUserKeyLength;
  std::memcpy(&r[1], userKey.data(), static_cast<size_t>(n));
  PutLe32(&r[25], sourceRef);
  return r;
}

UserKeyRecord MakeUserKeyRecordOfListName(std::string_view name, const NodeKeyRecord& node) {
  UserKeyRecord r;
  r[0] = kUserKeyLength;
  MakeUserKeyOfListName(name, &node[1], &r[1]);
  std::memcpy(&r[25], &node[15], 4);
  return r;
}

uint32_t RecordSourceRef(const uint8_t* record, int recordSize) { return GetLe32(record + recordSize - 4); }

void OpenKeyFiles() {
  g_abortRequested = false;
  Open(g_node);
  Open(g_user);
}

bool TakeKeyFileAbort() {
  const bool raised = g_abortRequested;
  g_abortRequested = false;
  return raised;
}

void AddNodeKey(const NodeKeyRecord& record) { Add<kNodeKeyRecordSize>(g_node, record.data()); }
void AddUserKey(const UserKeyRecord& record) { Add<kUserKeyRecordSize>(g_user, record.data()); }
void FlushNodeKeys() { Flush(g_node); }
void FlushUserKeys() { Flush(g_user); }
void DiscardNodeKeys() { Release(g_node, true); }
void DiscardUserKeys() { Release(g_user, true); }

void RemoveKeyFiles() {
  for (KeyFile* f : {&g_node, &g_user}) {
    Release(*f, true);
    const CountedString path = InNodelistDir(f->fileName);
    if (!FileExists(path)) continue;
    char name[256];
    MakeAsciiz(path, name);
    FileDelete(name);
  }
}

bool KeyFileFailed(KeyFileId id) { return FileOf(id).failed; }

bool KeyFileRewind(KeyFileId id) {
  KeyFile& f = FileOf(id);
  f.held = 0;
  return f.open && f.handle != kNoHandle && FileSeek(f.handle, 0, 0) == 0;
}

int KeyFileReadBlock(KeyFileId id, const uint8_t** records) {
  KeyFile& f = FileOf(id);
  *records = f.buffer.data();
  if (!f.open || f.handle == kNoHandle || f.buffer.empty()) return -1;
  const int32_t got = FileRead(f.handle, f.buffer.data(), static_cast<uint32_t>(f.buffer.size()));
  if (got < 0) return -1;
  return got / f.recordSize;  // a trailing piece of a record cannot come from our own writes
}

uint32_t KeyFileRecordsAdded(KeyFileId id) { return FileOf(id).added; }
