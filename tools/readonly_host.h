// ReadOnlyHost: the host the companion tools (mgdump, mglookup) run the compiler's own code under, so that
// they read the compiled files exactly as the compiler does and can never change them.
//  - The first open of a file reads it whole, through the host below, opened for reading without any
//    sharing lock (so a running compilation neither blocks nor is blocked), and closes it again. Every
//    later open of the same file is served from that copy: each file is read from disk once, and all
//    reads of one run see one consistent state even when a compilation renames files meanwhile.
//  - Writes, seeks and commits work on the copy only; starting a write-back or a commit does nothing.
//    Creating, deleting, renaming and locking files is refused (Access Denied), so not even a report file
//    (TACCESS.ERR) is written. No file, byte or file time on disk changes, and no write permission is
//    needed anywhere.
//  - Screen output is collected for the tool to show as its own message; the keyboard is at its end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/host.h"

class ReadOnlyHost : public HostWrapper {
 public:
  explicit ReadOnlyHost(Host* target) : HostWrapper(target) {}

  // The whole file at a DOS path, read once; nullptr when it cannot be read (*dosError then holds why).
  const std::string* Load(const std::string& path, uint16_t* dosError);
  // Reads the file at `from` from disk now and keeps it as the copy of the file at `path` (a member of
  // the compiled set read where its commit left it); false when it cannot be read (*dosError then holds
  // why). A copy kept before is replaced.
  bool LoadAs(const std::string& path, const std::string& from, uint16_t* dosError);
  // Drops the copy of a file, so that its next use reads it from disk again.
  void Forget(const std::string& path);
  // How often a file was read from disk (tests: every file is read once).
  int DiskReads(const std::string& path);
  // Everything written to the screen output since the last call.
  std::string TakeOutput();

  int Open(const std::string& p, uint8_t m, uint16_t* e) override;
  int Create(const std::string& p, uint16_t a, uint16_t* e) override;
  int Close(int h, uint16_t* e) override;
  int32_t Read(int h, void* b, uint32_t c, uint16_t* e) override;
  int32_t Write(int h, const void* b, uint32_t c, uint16_t* e) override;
  int64_t Seek(int h, int64_t o, int m, uint16_t* e) override;
  int Commit(int h, uint16_t* e) override;
  // The handles are the copies' own and nothing is written to disk: there is nothing to start writing.
  void StartWriteBack(int) override {}
  void StartCommit(const std::string&) override {}
  int Delete(const std::string& p, uint16_t* e) override;
  int Rename(const std::string& f, const std::string& t, uint16_t* e) override;
  int Link(const std::string&, const std::string&, uint16_t* e) override {
    *e = DosErr::kAccessDenied;
    return -1;
  }
  // Would create the lock file when missing: refused as Create is.
  int LockFile(const std::string& p, uint16_t* e) override;
  void WriteOutput(const char* b, size_t c) override { output_.append(b, c); }
  bool OutputIsTerminal() override { return false; }
  bool OutputIsUtf8() override { return false; }
  void ScreenSize(int* r, int* c) override {
    *r = 25;
    *c = 80;
  }
  int ReadKeyByte(bool) override { return kEndOfInput; }
  bool TakeInterrupt() override { return false; }
  bool BreakPending() override { return false; }

 private:
  // The whole host path of a DOS path: one copy per file, however it is named.
  std::string CopyKey(const std::string& path);
  struct Copy {
    std::string bytes;
    int diskReads = 0;
  };
  // The copy of the file at a DOS path, read on its first use; nullptr when it cannot be read (*dosError then
  // holds why).
  Copy* CopyOf(const std::string& path, uint16_t* dosError);
  struct OpenFile {
    Copy* copy = nullptr;
    int64_t position = 0;
  };
  std::map<std::string, std::unique_ptr<Copy>> copies_;  // by host path
  std::map<int, OpenFile> open_;
  int nextHandle_ = 1000;
  std::string output_;
};

// Installs a host (a ReadOnlyHost) for the time of one run of a tool, and puts the previous one back.
struct HostScope {
  explicit HostScope(Host* host) : previous(SetHost(host)) {}
  ~HostScope() { SetHost(previous); }
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;
  Host* previous;
};
