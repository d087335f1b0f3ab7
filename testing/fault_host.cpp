/*
 * Most file calls first count toward the disk freeze through FrozenNow, then ask Trip whether an
 * armed fault fires, and only then forward to the target host; handle paths are recorded at open,
 * create and lock so handle-based calls can be filtered by name. For power-loss tests,
 * PowerLossAfter snapshots the watched directories into durable_, successful Commit and
 * CommitDirectory calls refresh that snapshot, and PowerLoss rewrites the directories from it.
 * Each clock, memory, environment and path override falls back to the target while it is unset.
 */
#include "testing/fault_host.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
// Only A to Z are lowered, so the filter ignores case for ASCII letters alone; other bytes are
// compared unchanged.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}
}  // namespace

void FaultHost::Arm(Fault fault, int nth, bool persistent, uint16_t code, const std::string& nameFilter) {
  ArmState a;
  // nth 1 leaves remaining at 0, so the next matching call fails; nth 0 or below fires at once as
  // well.
  a.remaining = nth > 0 ? nth - 1 : 0;
  a.persistent = persistent;
  a.code = code;
  a.filter = LowerAscii(nameFilter);
  arms_[fault] = a;
}

int FaultHost::Calls(Fault fault) const {
  auto it = calls_.find(fault);
  return it == calls_.end() ? 0 : it->second;
}

bool FaultHost::Trip(Fault fault, const std::string& path, uint16_t* code) {
  auto it = arms_.find(fault);
  // An unarmed class still counts its calls, so Calls reports them.
  if (it == arms_.end()) {
    ++calls_[fault];
    return false;
  }
  ArmState& a = it->second;
  // A call outside the filter is not counted at all; a handle with no recorded path has an empty
  // path and never matches a non-empty filter.
  if (!a.filter.empty() && LowerAscii(path).find(a.filter) == std::string::npos) return false;
  ++calls_[fault];
  // A spent one-shot arm still counts later calls but lets them pass.
  if (a.spent) return false;
  if (a.remaining > 0) {
    --a.remaining;
    return false;
  }
  // Example: Arm(Read, 3) sets remaining to 2; the first two matching reads pass, bringing it to
  // 0, and the third fails.
  if (!a.persistent) a.spent = true;
  *code = a.code;
  fired_ = true;
  lastFaultPath_ = path;
  return true;
}

bool FaultHost::FrozenNow(bool changesDisk, uint16_t* code) {
  // Frozen is read before this operation is counted: with FreezeAfter(2) the first two operations
  // go through and the third is refused if it changes the disk. Reads and opens advance the count
  // but are never refused.
  const bool frozen = Frozen();
  ++operations_;
  if (!frozen || !changesDisk) return false;
  *code = 31;
  return true;
}

std::string FaultHost::PathOf(int handle) const {
  auto it = handlePaths_.find(handle);
  return it == handlePaths_.end() ? std::string() : it->second;
}

int FaultHost::Open(const std::string& p, uint8_t m, uint16_t* e) {
  FrozenNow(false, e);
  if (Trip(Fault::Open, p, e)) return -1;
  const int h = target_->Open(p, m, e);
  if (h >= 0) handlePaths_[h] = p;
  return h;
}

int FaultHost::Create(const std::string& p, uint16_t a, uint16_t* e) {
  if (FrozenNow(true, e) || Trip(Fault::Create, p, e)) return -1;
  struct stat st;
  // Existence is checked before creating, so a file that is new gets a fresh id even if its inode
  // once belonged to a deleted file with durable contents.
  const bool existed = durable_ && lstat(target_->HostPath(p).c_str(), &st) == 0;
  const int h = target_->Create(p, a, e);
  if (h >= 0) handlePaths_[h] = p;
  if (h >= 0 && durable_ && !existed) FileId(target_->HostPath(p), true);
  return h;
}

int FaultHost::Close(int h, uint16_t* e) {
  const std::string path = PathOf(h);
  // The target closes the handle before the fault is tripped, so a failing Close still releases
  // it.
  const int r = target_->Close(h, e);
  handlePaths_.erase(h);
  if (Trip(Fault::Close, path, e)) return -1;  // the handle is closed all the same
  return r;
}

int32_t FaultHost::Read(int h, void* b, uint32_t c, uint16_t* e) {
  const std::string path = PathOf(h);
  FrozenNow(false, e);
  if (Trip(Fault::Read, path, e)) return -1;
  uint16_t unused = 0;
  // A short read asks the target for one byte fewer and stores no error code; unused absorbs the
  // arm's code.
  if (c > 0 && Trip(Fault::ReadShort, path, &unused)) return target_->Read(h, b, c - 1, e);
  return target_->Read(h, b, c, e);
}

int32_t FaultHost::Write(int h, const void* b, uint32_t c, uint16_t* e) {
  const std::string path = PathOf(h);
  if (FrozenNow(true, e) || Trip(Fault::Write, path, e)) return -1;
  uint16_t unused = 0;
  if (c > 0 && Trip(Fault::WriteShort, path, &unused)) return target_->Write(h, b, c - 1, e);
  return target_->Write(h, b, c, e);
}

int64_t FaultHost::Seek(int h, int64_t o, int m, uint16_t* e) {
  if (Trip(Fault::Seek, PathOf(h), e)) return -1;
  return target_->Seek(h, o, m, e);
}

int FaultHost::Commit(int h, uint16_t* e) {
  if (FrozenNow(true, e) || Trip(Fault::Commit, PathOf(h), e)) return -1;
  const int r = target_->Commit(h, e);
  // Only a successful commit makes the file's present bytes durable.
  if (r == 0) NoteSynced(PathOf(h));
  return r;
}

int FaultHost::Rename(const std::string& f, const std::string& t, uint16_t* e) {
  // Rename and Link faults filter on the destination name.
  if (FrozenNow(true, e) || Trip(Fault::Rename, t, e)) return -1;
  return target_->Rename(f, t, e);
}

int FaultHost::CommitDirectory(const std::string& p, uint16_t* e) {
  // Directory commits share the Commit arm and counter with file commits.
  if (FrozenNow(true, e) || Trip(Fault::Commit, p, e)) return -1;
  const int r = target_->CommitDirectory(p, e);
  if (r == 0) NoteDirectorySynced(p);
  return r;
}

namespace {
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
std::string DirectoryOf(const std::string& hostPath) {
  // Example: "a/b" gives "a", "/x" gives "/", and a name with no slash gives ".".
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}
std::string Normal(const std::string& directory) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(directory, ec);
  // The watched-directory keys are these normalised forms, so NoteDirectorySynced must normalise
  // the same way to find them; on error the text is kept as given.
  return ec ? directory : p.string();
}
}  // namespace

int FaultHost::FileId(const std::string& hostPath, bool fresh) {
  struct stat st;
  // A path that cannot be examined gets id 0, which NoteSynced treats as unknown.
  if (lstat(hostPath.c_str(), &st) != 0) return 0;
  const unsigned long long inode = static_cast<unsigned long long>(st.st_ino);
  auto it = durable_->ids.find(inode);
  // With fresh, a known inode is given a new id instead of its old one.
  if (it != durable_->ids.end() && !fresh) return it->second;
  const int id = durable_->nextId++;
  durable_->ids[inode] = id;
  return id;
}

std::map<std::string, int> FaultHost::Listing(const std::string& directory) {
  std::map<std::string, int> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(directory, ec))
    if (e.is_regular_file() || e.is_symlink()) names[e.path().filename().string()] = FileId(e.path().string(), false);
  return names;
}

void FaultHost::PowerLossAfter(int operations, const std::vector<std::string>& hostDirectories) {
  // Any earlier model is dropped, and everything present now counts as durable.
  durable_ = Durable();
  for (const std::string& d : hostDirectories) {
    const std::string directory = Normal(d);
    durable_->names[directory] = Listing(directory);
    for (const auto& [name, id] : durable_->names[directory]) durable_->contents[id] = ReadWhole(directory + "/" + name);
  }
  FreezeAfter(operations);
}

void FaultHost::NoteSynced(const std::string& path) {
  if (!durable_ || path.empty()) return;
  const std::string hostPath = target_->HostPath(path);
  const int id = FileId(hostPath, false);
  // A file that has vanished (id 0) leaves the durable contents untouched.
  if (id != 0) durable_->contents[id] = ReadWhole(hostPath);
}

void FaultHost::NoteDirectorySynced(const std::string& path) {
  if (!durable_) return;
  const std::string directory = Normal(DirectoryOf(target_->HostPath(path)));
  auto it = durable_->names.find(directory);
  // The whole listing is replaced, so every pending creation, deletion, rename and link in that
  // directory becomes durable at once; unwatched directories are ignored.
  if (it != durable_->names.end()) it->second = Listing(directory);
}

void FaultHost::PowerLoss() {
  if (!durable_) return;
  for (const auto& [directory, names] : durable_->names) {
    std::error_code ec;
    std::vector<std::filesystem::path> present;
    for (const auto& e : std::filesystem::directory_iterator(directory, ec))
      if (e.is_regular_file() || e.is_symlink()) present.push_back(e.path());
    // Every present file is removed first, then each durable name is recreated; a name whose id
    // has no synced contents comes back empty.
    for (const auto& p : present) std::filesystem::remove(p, ec);
    for (const auto& [name, id] : names) {
      auto content = durable_->contents.find(id);
      std::ofstream out(directory + "/" + name, std::ios::binary);
      if (content != durable_->contents.end()) out << content->second;
    }
  }
  // Watching stops and the disk is unfrozen.
  durable_.reset();
  FreezeAfter(-1);
}

int FaultHost::LockFile(const std::string& p, uint16_t* e) {
  if (FrozenNow(true, e) || Trip(Fault::Lock, p, e)) return -1;
  const int h = target_->LockFile(p, e);
  if (h >= 0) handlePaths_[h] = p;
  return h;
}

int FaultHost::Delete(const std::string& p, uint16_t* e) {
  if (FrozenNow(true, e) || Trip(Fault::Delete, p, e)) return -1;
  return target_->Delete(p, e);
}

int FaultHost::Link(const std::string& f, const std::string& t, uint16_t* e) {
  if (FrozenNow(true, e) || Trip(Fault::Link, t, e)) return -1;
  return target_->Link(f, t, e);
}

std::vector<DirEntry> FaultHost::FindFiles(const std::string& p, uint8_t a) {
  uint16_t code = 0;
  FrozenNow(false, &code);
  if (Trip(Fault::Search, p, &code)) {
    // The failure code is kept for TakeSearchError instead of being returned.
    searchError_ = code;
    return {};
  }
  searchError_ = 0;
  std::vector<DirEntry> found = target_->FindFiles(p, a);
  searchError_ = target_->TakeSearchError();
  return found;
}

uint16_t FaultHost::TakeSearchError() {
  const uint16_t code = searchError_;
  // Taking the code clears it, so each error is reported once.
  searchError_ = 0;
  return code;
}

std::vector<std::string> FaultHost::Environment() { return environment_ ? *environment_ : target_->Environment(); }
std::string FaultHost::ProgramPath() { return programPath_ ? *programPath_ : target_->ProgramPath(); }
std::string FaultHost::CurrentDirectory() {
  return currentDirectory_ ? *currentDirectory_ : target_->CurrentDirectory();
}
uint32_t FaultHost::MemoryAvailable() { return memory_ ? *memory_ : target_->MemoryAvailable(); }
LocalDateTime FaultHost::Now() { return now_ ? *now_ : target_->Now(); }
std::array<uint8_t, 34> FaultHost::CountryInformation() { return country_ ? *country_ : target_->CountryInformation(); }

int FaultHost::ReadKeyByte(bool wait) {
  if (keyPos_ < keys_.size()) return static_cast<unsigned char>(keys_[keyPos_++]);
  // Past the last scripted key, a waiting read gets end of input even when endAfterKeys_ is false.
  return (endAfterKeys_ || wait) ? kEndOfInput : kNoKey;
}

bool FaultHost::TakeInterrupt() {
  // Each RaiseInterrupt is answered by exactly one true.
  if (interrupts_ > 0) {
    --interrupts_;
    return true;
  }
  return false;
}
