// The companion tools' read-only host: each file read once, every change kept in memory.
#include "tools/readonly_host.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// Read access, others may read and write: no lock is taken, none is waited for.
constexpr uint8_t kReadDenyNone = 0x40;
constexpr uint32_t kChunk = 1u << 16;
// The file layer addresses at most 2 GiB; a larger file is no file of the compiled set.
constexpr size_t kLargestFile = 0x7FFFFFFF;

}  // namespace

std::string ReadOnlyHost::CopyKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path host(target_->HostPath(path));
  const std::filesystem::path whole = std::filesystem::weakly_canonical(std::filesystem::absolute(host, ec), ec);
  return ec ? host.string() : whole.string();
}

ReadOnlyHost::Copy* ReadOnlyHost::CopyOf(const std::string& path, uint16_t* dosError) {
  const std::string key = CopyKey(path);
  auto found = copies_.find(key);
  if (found != copies_.end()) return found->second.get();
  const int handle = target_->Open(path, kReadDenyNone, dosError);
  if (handle < 0) return nullptr;
  auto copy = std::make_unique<Copy>();
  copy->diskReads = 1;
  std::vector<char> chunk(kChunk);
  for (;;) {
    const int32_t got = target_->Read(handle, chunk.data(), kChunk, dosError);
    if (got < 0 || copy->bytes.size() + static_cast<size_t>(got) > kLargestFile) {
      uint16_t ignored = 0;
      target_->Close(handle, &ignored);
      if (got >= 0) *dosError = DosErr::kInsufficientMemory;
      return nullptr;
    }
    if (got == 0) break;
    copy->bytes.append(chunk.data(), static_cast<size_t>(got));
  }
  uint16_t ignored = 0;
  target_->Close(handle, &ignored);
  Copy* loaded = copy.get();
  copies_[key] = std::move(copy);
  return loaded;
}

const std::string* ReadOnlyHost::Load(const std::string& path, uint16_t* dosError) {
  const Copy* copy = CopyOf(path, dosError);
  return copy ? &copy->bytes : nullptr;
}

bool ReadOnlyHost::LoadAs(const std::string& path, const std::string& from, uint16_t* dosError) {
  // Before any file of the set is opened: no open handle holds a copy replaced here.
  const std::string fromKey = CopyKey(from);
  const std::string key = CopyKey(path);
  copies_.erase(fromKey);
  Copy* copy = CopyOf(from, dosError);
  if (copy == nullptr) return false;
  if (key != fromKey) {
    copies_[key] = std::move(copies_[fromKey]);
    copies_.erase(fromKey);
  }
  return true;
}

void ReadOnlyHost::Forget(const std::string& path) { copies_.erase(CopyKey(path)); }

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
  const std::string& bytes = f->second.copy->bytes;
  const int64_t position = f->second.position;
  if (position >= static_cast<int64_t>(bytes.size())) return 0;
  const size_t n = std::min(static_cast<size_t>(c), bytes.size() - static_cast<size_t>(position));
  std::memcpy(b, bytes.data() + position, n);
  f->second.position += static_cast<int64_t>(n);
  return static_cast<int32_t>(n);
}

int32_t ReadOnlyHost::Write(int h, const void* b, uint32_t c, uint16_t* e) {
  auto f = open_.find(h);
  if (f == open_.end()) {
    *e = DosErr::kInvalidHandle;
    return -1;
  }
  std::string& bytes = f->second.copy->bytes;
  const size_t position = static_cast<size_t>(f->second.position);
  if (position + c > kLargestFile) return 0;  // as a full disk
  if (bytes.size() < position + c) bytes.resize(position + c, '\0');
  std::memcpy(&bytes[position], b, c);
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
  if (m == 2) base = static_cast<int64_t>(f->second.copy->bytes.size());
  if (base + o < 0) {
    *e = DosErr::kGeneralFailure;
    return -1;
  }
  f->second.position = base + o;
  return f->second.position;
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
