// The companion tools' read-only host: each file read once, every change kept in memory.
#include "tools/readonly_host.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// Read access, others may read and write: no lock is taken, none is waited for.
constexpr uint8_t kReadDenyNone = 0x40;
constexpr int64_t kBlockSize = 4096;
// Reads of this size or more are not kept.
constexpr uint32_t kDirectRead = 16 * 1024;
// Blocks kept for all files together (128 KiB): enough for the upper levels of the trees and the blocks
// one answer reads; beyond that the memory of the oldest is reused, since every fresh page of memory
// costs a fault that takes longer than reading a block again.
constexpr size_t kBlocksKept = 32;
// The file layer addresses at most 2 GiB; a larger file is no file of the compiled set.
constexpr int64_t kLargestFile = 0x7FFFFFFF;

}  // namespace

ReadOnlyHost::~ReadOnlyHost() {
  for (auto& [key, copy] : copies_) {
    uint16_t ignored = 0;
    if (copy->handle >= 0) target_->Close(copy->handle, &ignored);
  }
}

std::string ReadOnlyHost::CopyKey(const std::string& path) {
  // The host path the name resolves to (its case as on disk), made whole by its text alone: a lookup
  // names each file the same way every time, and asking the file system about every directory on the
  // way cost more than the lookup's own reads. Each name is resolved once until the next Forget.
  auto known = keys_.find(path);
  if (known != keys_.end()) return known->second;
  std::error_code ec;
  const std::filesystem::path host(target_->HostPath(path));
  const std::filesystem::path whole = std::filesystem::absolute(host, ec).lexically_normal();
  return keys_[path] = ec ? host.string() : whole.string();
}

ReadOnlyHost::Copy* ReadOnlyHost::CopyOf(const std::string& path, uint16_t* dosError) {
  const std::string key = CopyKey(path);
  auto found = copies_.find(key);
  if (found != copies_.end()) return found->second.get();
  auto missing = missing_.find(key);
  if (missing != missing_.end()) {
    *dosError = missing->second;
    return nullptr;
  }
  const int handle = target_->Open(path, kReadDenyNone, dosError);
  if (handle < 0) {
    if (*dosError == DosErr::kFileNotFound || *dosError == DosErr::kPathNotFound) missing_[key] = *dosError;
    return nullptr;
  }
  const int64_t size = target_->Seek(handle, 0, 2, dosError);
  if (size < 0 || size > kLargestFile) {
    if (size >= 0) *dosError = DosErr::kInsufficientMemory;
    uint16_t ignored = 0;
    target_->Close(handle, &ignored);
    return nullptr;
  }
  auto copy = std::make_unique<Copy>();
  copy->handle = handle;
  copy->size = size;
  copy->diskReads = 1;
  Copy* opened = copy.get();
  copies_[key] = std::move(copy);
  return opened;
}

const ReadOnlyHost::Kept* ReadOnlyHost::Block(Copy& copy, int64_t number, uint16_t* dosError) {
  auto found = copy.blocks.find(number);
  if (found != copy.blocks.end()) {
    kept_.splice(kept_.end(), kept_, found->second);
    return &*found->second;
  }
  // The least recently used block makes room, and its memory takes the new one.
  Kept block;
  if (kept_.size() >= kBlocksKept) {
    block = std::move(kept_.front());
    block.copy->blocks.erase(block.number);
    kept_.pop_front();
  }
  if (!block.bytes) block.bytes.reset(new char[kBlockSize]);
  const int64_t start = number * kBlockSize;
  const int64_t want = std::max<int64_t>(0, std::min(kBlockSize, copy.size - start));
  int32_t got = 0;
  if (want > 0) {
    got = target_->ReadAt(copy.handle, start, block.bytes.get(), static_cast<uint32_t>(want), dosError);
    if (got < 0) return nullptr;
    bytesRead_ += static_cast<uint64_t>(got);
  }
  block.copy = &copy;
  block.number = number;
  block.size = static_cast<size_t>(got);  // less than asked for: the file was cut short since it was opened
  kept_.push_back(std::move(block));
  copy.blocks[number] = std::prev(kept_.end());
  return &kept_.back();
}

int32_t ReadOnlyHost::ReadFrom(Copy& copy, int64_t position, void* buffer, uint32_t count, uint16_t* dosError) {
  if (copy.whole) {
    if (position >= static_cast<int64_t>(copy.bytes.size())) return 0;
    const size_t n = std::min(static_cast<size_t>(count), copy.bytes.size() - static_cast<size_t>(position));
    std::memcpy(buffer, copy.bytes.data() + position, n);
    return static_cast<int32_t>(n);
  }
  // A long read (a check of a whole file, a count of lines) goes straight to the file: it would only push
  // the blocks of the lookups out.
  if (count >= kDirectRead) {
    const int64_t want = std::max<int64_t>(0, std::min<int64_t>(count, copy.size - position));
    if (want == 0) return 0;
    const int32_t got = target_->ReadAt(copy.handle, position, buffer, static_cast<uint32_t>(want), dosError);
    if (got > 0) bytesRead_ += static_cast<uint64_t>(got);
    return got;
  }
  uint32_t done = 0;
  while (done < count && position < copy.size) {
    const Kept* block = Block(copy, position / kBlockSize, dosError);
    if (block == nullptr) return -1;
    const size_t at = static_cast<size_t>(position % kBlockSize);
    if (at >= block->size) break;
    const size_t n = std::min(static_cast<size_t>(count - done), block->size - at);
    std::memcpy(static_cast<char*>(buffer) + done, block->bytes.get() + at, n);
    done += static_cast<uint32_t>(n);
    position += static_cast<int64_t>(n);
  }
  return static_cast<int32_t>(done);
}

bool ReadOnlyHost::MakeWhole(Copy& copy, uint16_t* dosError) {
  if (copy.whole) return true;
  std::string bytes(static_cast<size_t>(copy.size), '\0');
  int64_t done = 0;
  while (done < copy.size) {
    const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(copy.size - done, 1 << 20));
    const int32_t got = target_->ReadAt(copy.handle, done, bytes.data() + done, want, dosError);
    if (got < 0) return false;
    if (got == 0) break;
    done += got;
  }
  bytesRead_ += static_cast<uint64_t>(done);
  bytes.resize(static_cast<size_t>(done));
  for (const auto& [number, at] : copy.blocks) kept_.erase(at);
  copy.blocks.clear();
  copy.bytes = std::move(bytes);
  copy.size = static_cast<int64_t>(copy.bytes.size());
  copy.whole = true;
  return true;
}

const std::string* ReadOnlyHost::Load(const std::string& path, uint16_t* dosError) {
  Copy* copy = CopyOf(path, dosError);
  if (copy == nullptr || !MakeWhole(*copy, dosError)) return nullptr;
  return &copy->bytes;
}

bool ReadOnlyHost::LoadAs(const std::string& path, const std::string& from, uint16_t* dosError) {
  // Before any file of the set is opened: no open handle holds a copy replaced here.
  const std::string fromKey = CopyKey(from);
  const std::string key = CopyKey(path);
  Drop(fromKey);
  Drop(key);
  missing_.erase(fromKey);
  missing_.erase(key);
  Copy* copy = CopyOf(from, dosError);
  if (copy == nullptr) return false;
  if (key != fromKey) {
    copies_[key] = std::move(copies_[fromKey]);
    copies_.erase(fromKey);
  }
  return true;
}

void ReadOnlyHost::Forget(const std::string& path) {
  const std::string key = CopyKey(path);
  Drop(key);
  missing_.erase(key);
  searches_.clear();
}

std::vector<DirEntry> ReadOnlyHost::FindFiles(const std::string& p, uint8_t a) {
  auto found = searches_.find({p, a});
  if (found == searches_.end()) {
    Search search;
    search.found = target_->FindFiles(p, a);
    search.error = target_->TakeSearchError();
    found = searches_.emplace(std::make_pair(p, a), std::move(search)).first;
  }
  searchError_ = found->second.error;
  return found->second.found;
}

uint16_t ReadOnlyHost::TakeSearchError() {
  const uint16_t error = searchError_;
  searchError_ = 0;
  return error;
}

void ReadOnlyHost::Drop(const std::string& key) {
  auto found = copies_.find(key);
  if (found == copies_.end()) return;
  for (const auto& [number, at] : found->second->blocks) kept_.erase(at);
  uint16_t ignored = 0;
  if (found->second->handle >= 0) target_->Close(found->second->handle, &ignored);
  copies_.erase(found);
}

int ReadOnlyHost::DiskReads(const std::string& path) {
  auto found = copies_.find(CopyKey(path));
  return found == copies_.end() ? 0 : found->second->diskReads;
}

std::string ReadOnlyHost::TakeOutput() {
  std::string r;
  r.swap(output_);
  return r;
}

int ReadOnlyHost::Open(const std::string& p, uint8_t, uint16_t* e) {
  Copy* copy = CopyOf(p, e);
  if (!copy) return -1;
  const int handle = nextHandle_++;
  open_[handle] = OpenFile{copy, 0};
  return handle;
}

int ReadOnlyHost::Create(const std::string&, uint16_t, uint16_t* e) {
  *e = DosErr::kAccessDenied;
  return -1;
}

int ReadOnlyHost::Close(int h, uint16_t* e) {
  if (open_.erase(h) == 0) {
    *e = DosErr::kInvalidHandle;
    return -1;
  }
  return 0;
}

int32_t ReadOnlyHost::Read(int h, void* b, uint32_t c, uint16_t* e) {
  auto f = open_.find(h);
  if (f == open_.end()) {
    *e = DosErr::kInvalidHandle;
    return -1;
  }
  const int32_t got = ReadFrom(*f->second.copy, f->second.position, b, c, e);
  if (got > 0) f->second.position += got;
  return got;
}

int32_t ReadOnlyHost::Write(int h, const void* b, uint32_t c, uint16_t* e) {
  auto f = open_.find(h);
  if (f == open_.end()) {
    *e = DosErr::kInvalidHandle;
    return -1;
  }
  Copy& copy = *f->second.copy;
  if (!MakeWhole(copy, e)) return -1;
  std::string& bytes = copy.bytes;
  const size_t position = static_cast<size_t>(f->second.position);
  if (position + c > static_cast<size_t>(kLargestFile)) return 0;  // as a full disk
  if (bytes.size() < position + c) bytes.resize(position + c, '\0');
  std::memcpy(&bytes[position], b, c);
  copy.written = true;
  copy.size = static_cast<int64_t>(bytes.size());
  f->second.position += c;
  return static_cast<int32_t>(c);
}

int64_t ReadOnlyHost::Seek(int h, int64_t o, int m, uint16_t* e) {
  auto f = open_.find(h);
  if (f == open_.end()) {
    *e = DosErr::kInvalidHandle;
    return -1;
  }
  int64_t base = 0;
  if (m == 1) base = f->second.position;
  if (m == 2) base = f->second.copy->size;
  if (base + o < 0) {
    *e = DosErr::kGeneralFailure;
    return -1;
  }
  f->second.position = base + o;
  return f->second.position;
}

bool ReadOnlyHost::Identify(int h, FileIdentity* identity) {
  auto f = open_.find(h);
  if (f == open_.end() || f->second.copy->written || f->second.copy->handle < 0) return false;
  return target_->Identify(f->second.copy->handle, identity);
}

int ReadOnlyHost::Commit(int h, uint16_t* e) {
  if (open_.count(h) == 0) {
    *e = DosErr::kInvalidHandle;
    return -1;
  }
  return 0;
}

int ReadOnlyHost::Delete(const std::string&, uint16_t* e) {
  *e = DosErr::kAccessDenied;
  return -1;
}

int ReadOnlyHost::Rename(const std::string&, const std::string&, uint16_t* e) {
  *e = DosErr::kAccessDenied;
  return -1;
}

int ReadOnlyHost::LockFile(const std::string&, uint16_t* e) {
  *e = DosErr::kAccessDenied;
  return -1;
}
