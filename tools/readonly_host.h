// ReadOnlyHost: the host the companion tools (mgdump, mglookup) run the compiler's own code under, so that
// they read the compiled files exactly as the compiler does and can never change them.
//  - Each DOS name is resolved to its host path once (a file that appears later under another case of
//    its name is not found by it), and a file found missing stays missing until LoadAs or Forget looks
//    for it again.
//  - The first open of a file opens it through the host below, for reading without any sharing lock (so a
//    running compilation neither blocks nor is blocked), and keeps that handle until the host ends. Every
//    later open of the same file is served through it: each file is opened from disk once, and all reads
//    of one run see one file even when a compilation puts new files in place meanwhile (the handle keeps
//    the file it opened).
//  - Reads fetch the blocks they touch (4 KiB each) and keep the most recently used of them, at most
//    128 KiB for all files together: a lookup reads the few index pages and the one source line it
//    needs, and a walk through a large set stays small in memory. A read of 16 KiB or more goes to the
//    file directly and is not kept.
//  - Writes, seeks and commits work on a copy in memory only (the file is read whole on its first write);
//    starting a write-back or a commit does nothing.
//    Creating, deleting, renaming and locking files is refused (Access Denied), so not even a report file
//    (TACCESS.ERR) is written. No file, byte or file time on disk changes, and no write permission is
//    needed anywhere.
//  - Screen output is collected for the tool to show as its own message; the keyboard is at its end.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/host.h"

class ReadOnlyHost : public HostWrapper {
 public:
  explicit ReadOnlyHost(Host* target) : HostWrapper(target) {}
  ~ReadOnlyHost() override;
  ReadOnlyHost(const ReadOnlyHost&) = delete;
  ReadOnlyHost& operator=(const ReadOnlyHost&) = delete;

  // The whole file at a DOS path, kept in memory from then on; nullptr when it cannot be read (*dosError
  // then holds why).
  const std::string* Load(const std::string& path, uint16_t* dosError);
  // Reads the file at `from` from disk now (looking for it again when it was found missing) and keeps
  // it as the copy of the file at `path` (a member of the compiled set read where its commit left it);
  // false when it cannot be read (*dosError then holds why). A copy kept before is replaced.
  bool LoadAs(const std::string& path, const std::string& from, uint16_t* dosError);
  // Drops the copy of a file, so that its next use reads it from disk again (a file found missing before
  // is looked for again).
  void Forget(const std::string& path);
  // How often a file was opened from disk (tests: every file once).
  int DiskReads(const std::string& path);
  // Bytes read from disk so far, all files together (tests: a lookup reads only what it needs).
  uint64_t BytesRead() const { return bytesRead_; }
  // Everything written to the screen output since the last call.
  std::string TakeOutput();

  int Open(const std::string& p, uint8_t m, uint16_t* e) override;
  int Create(const std::string& p, uint16_t a, uint16_t* e) override;
  int Close(int h, uint16_t* e) override;
  int32_t Read(int h, void* b, uint32_t c, uint16_t* e) override;
  int32_t Write(int h, const void* b, uint32_t c, uint16_t* e) override;
  int64_t Seek(int h, int64_t o, int m, uint16_t* e) override;
  int Commit(int h, uint16_t* e) override;
  // The identity of the file on disk the copy was opened from; false once the copy has been written to.
  bool Identify(int h, FileIdentity* identity) override;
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
  // A directory is searched once for each pattern, until the next Forget: one run answers from one look
  // at the directory.
  std::vector<DirEntry> FindFiles(const std::string& p, uint8_t a) override;
  uint16_t TakeSearchError() override;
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
  // The whole host path of a DOS path, made whole by its text: one copy per file, however its DOS name
  // is spelled (a file reached through another link to a directory counts as another file).
  std::string CopyKey(const std::string& path);
  struct Copy;
  // A block kept in memory, on the use list (least recently used first).
  struct Kept {
    Copy* copy = nullptr;
    int64_t number = 0;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;  // less than a block at the end of the file
  };
  struct Copy {
    int handle = -1;       // of the host below, open until this host ends
    int64_t size = 0;      // at the first open (or of the bytes in memory)
    bool whole = false;    // bytes hold the whole file: it was loaded whole or written to
    bool written = false;  // the bytes differ from the file on disk
    std::string bytes;
    std::map<int64_t, std::list<Kept>::iterator> blocks;  // by block number
    int diskReads = 0;
  };
  // The file at a DOS path, opened on its first use; nullptr when it cannot be opened (*dosError then holds
  // why).
  Copy* CopyOf(const std::string& path, uint16_t* dosError);
  // Closes and forgets the copy under a key, if any.
  void Drop(const std::string& key);
  // Reads the whole file into bytes; false (with *dosError) when a read fails or the file is too large.
  bool MakeWhole(Copy& copy, uint16_t* dosError);
  // One block, read when not kept; nullptr when the read fails.
  const Kept* Block(Copy& copy, int64_t number, uint16_t* dosError);
  // Up to count bytes from position: the count read, or -1 (with *dosError).
  int32_t ReadFrom(Copy& copy, int64_t position, void* buffer, uint32_t count, uint16_t* dosError);
  struct OpenFile {
    Copy* copy = nullptr;
    int64_t position = 0;
  };
  std::map<std::string, std::unique_ptr<Copy>> copies_;  // by host path
  std::map<std::string, std::string> keys_;              // CopyKey of each DOS path asked for
  std::map<std::string, uint16_t> missing_;              // host paths found missing, with the error
  struct Search {
    std::vector<DirEntry> found;
    uint16_t error = 0;
  };
  std::map<std::pair<std::string, uint8_t>, Search> searches_;  // by pattern and attributes
  uint16_t searchError_ = 0;                                    // of the latest search
  std::map<int, OpenFile> open_;
  int nextHandle_ = 1000;
  std::string output_;
  std::list<Kept> kept_;  // least recently used first
  uint64_t bytesRead_ = 0;
};
