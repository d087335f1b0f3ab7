#include "testing/fault_host.h"

namespace {
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}
}  // namespace

void FaultHost::Arm(Fault fault, int nth, bool persistent, uint16_t code, const std::string& nameFilter) {
  ArmState a;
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
  if (it == arms_.end()) {
    ++calls_[fault];
    return false;
  }
  ArmState& a = it->second;
  if (!a.filter.empty() && LowerAscii(path).find(a.filter) == std::string::npos) return false;
  ++calls_[fault];
  if (a.spent) return false;
  if (a.remaining > 0) {
    --a.remaining;
    return false;
  }
  if (!a.persistent) a.spent = true;
  *code = a.code;
  fired_ = true;
  return true;
}

bool FaultHost::FrozenNow(bool changesDisk, uint16_t* code) {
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
  const int h = target_->Create(p, a, e);
  if (h >= 0) handlePaths_[h] = p;
  return h;
}

int FaultHost::Close(int h, uint16_t* e) {
  const std::string path = PathOf(h);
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
  return target_->Commit(h, e);
}

int FaultHost::Rename(const std::string& f, const std::string& t, uint16_t* e) {
  if (FrozenNow(true, e) || Trip(Fault::Rename, t, e)) return -1;
  return target_->Rename(f, t, e);
}

int FaultHost::CommitDirectory(const std::string& p, uint16_t* e) {
  if (FrozenNow(true, e) || Trip(Fault::Commit, p, e)) return -1;
  return target_->CommitDirectory(p, e);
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
  return (endAfterKeys_ || wait) ? kEndOfInput : kNoKey;
}

bool FaultHost::TakeInterrupt() {
  if (interrupts_ > 0) {
    --interrupts_;
    return true;
  }
  return false;
}
