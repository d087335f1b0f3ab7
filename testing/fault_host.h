// FaultHost: a test host that forwards to another host and can
//  - make the n-th call of a class of file operations fail (once, or from then on), optionally only for
//    files whose name contains a given text;
//  - report a smaller memory figure;
//  - feed scripted keys and capture everything written to the screen output;
//  - give a fixed clock and fixed country information;
//  - stand in for a kill: after a given number of file operations the disk is frozen as it is (every
//    later create, write, commit, delete and rename fails and changes nothing), so that whatever the
//    program does afterwards, the files are left exactly as a process killed at that moment leaves them.
//  - stand in for a power loss: the disk stops as for a kill, and PowerLoss() then puts the watched
//    directories back to what the disk itself holds: every file cut back to what its last completed sync
//    covered (nothing when it was never synced), and every creation, deletion, rename and link in a
//    directory that no later sync of that directory covered undone.
// It is test equipment: NODECOMP itself never creates one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/host.h"

enum class Fault { Open, Create, Read, ReadShort, Write, WriteShort, Close, Commit, Seek, Delete, Rename, Lock, Search, Link };

class FaultHost : public HostWrapper {
 public:
  explicit FaultHost(Host* target) : HostWrapper(target) {}

  // Arms a fault: the nth matching call (1 = the next one) fails; with persistent, every later one too.
  // code is the DOS error number stored for failures (short transfers store none).
  // nameFilter, when not empty, limits the fault to files whose path contains it (ASCII case ignored).
  void Arm(Fault fault, int nth, bool persistent = false, uint16_t code = 5, const std::string& nameFilter = "");
  void Disarm() { arms_.clear(); }
  // Number of calls of that class made so far (matching the filter of its arm, if any).
  int Calls(Fault fault) const;
  // True when an armed fault has fired.
  bool Fired() const { return fired_; }

  // Freezes the disk after that many more file operations (see above); a negative count never freezes.
  void FreezeAfter(int operations) {
    freezeAfter_ = operations;
    operations_ = 0;
  }
  bool Frozen() const { return freezeAfter_ >= 0 && operations_ >= freezeAfter_; }
  // Starts keeping what the disk holds in these host directories (as it is now, all of it durable) and
  // freezes the disk after that many more file operations, as FreezeAfter does.
  void PowerLossAfter(int operations, const std::vector<std::string>& hostDirectories);
  // Puts the watched directories back to what the disk held (see above) and stops watching.
  void PowerLoss();
  // The path of the file whose operation an armed fault failed last.
  const std::string& LastFaultPath() const { return lastFaultPath_; }
  // File operations since the last FreezeAfter.
  int Operations() const { return operations_; }

  void SetMemory(uint32_t bytes) { memory_ = bytes; }
  // Scripted key bytes. After the last one, input has ended (endAfter) or simply has nothing waiting; a
  // read that would wait for a key that can never come is answered as the end of input all the same.
  void SetKeys(const std::string& keys, bool endAfter = true) {
    keys_ = keys;
    keyPos_ = 0;
    endAfterKeys_ = endAfter;
  }
  void SetNow(const LocalDateTime& now) { now_ = now; }
  void SetCountry(const std::array<uint8_t, 34>& info) { country_ = info; }
  void SetScreenSize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
  }
  void SetTerminal(bool terminal) { terminal_ = terminal; }
  void SetProgramPath(const std::string& path) { programPath_ = path; }
  void SetDosVersion(uint16_t version) { dosVersion_ = version; }
  void SetEnvironment(const std::vector<std::string>& env) { environment_ = env; }
  void SetCurrentDirectory(const std::string& dir) { currentDirectory_ = dir; }
  void RaiseInterrupt() { ++interrupts_; }
  void RaiseBreak() { break_ = true; }
  // Everything written to the screen output since the last call.
  std::string TakeOutput() {
    std::string r;
    r.swap(output_);
    return r;
  }
  // Everything written to standard error since the last call.
  std::string TakeErrorOutput() {
    std::string r;
    r.swap(errorOutput_);
    return r;
  }

  int Open(const std::string& p, uint8_t m, uint16_t* e) override;
  int Create(const std::string& p, uint16_t a, uint16_t* e) override;
  int Close(int h, uint16_t* e) override;
  int32_t Read(int h, void* b, uint32_t c, uint16_t* e) override;
  int32_t Write(int h, const void* b, uint32_t c, uint16_t* e) override;
  int64_t Seek(int h, int64_t o, int m, uint16_t* e) override;
  int Commit(int h, uint16_t* e) override;
  int Delete(const std::string& p, uint16_t* e) override;
  int Rename(const std::string& f, const std::string& t, uint16_t* e) override;
  int CommitDirectory(const std::string& p, uint16_t* e) override;
  int LockFile(const std::string& p, uint16_t* e) override;
  int Link(const std::string& f, const std::string& t, uint16_t* e) override;
  // A search fault makes the directory unreadable for that search: nothing found, the code reported.
  std::vector<DirEntry> FindFiles(const std::string& p, uint8_t a) override;
  uint16_t TakeSearchError() override;
  std::vector<std::string> Environment() override;
  std::string ProgramPath() override;
  std::string CurrentDirectory() override;
  uint32_t MemoryAvailable() override;
  LocalDateTime Now() override;
  std::array<uint8_t, 34> CountryInformation() override;
  uint16_t DosVersion() override { return dosVersion_ ? *dosVersion_ : target_->DosVersion(); }
  void WriteOutput(const char* b, size_t c) override { output_.append(b, c); }
  void WriteErrorOutput(const char* b, size_t c) override { errorOutput_.append(b, c); }
  bool OutputIsTerminal() override { return terminal_; }
  bool OutputIsUtf8() override { return false; }
  void ScreenSize(int* r, int* c) override {
    *r = rows_;
    *c = columns_;
  }
  int ReadKeyByte(bool wait) override;
  bool TakeInterrupt() override;
  bool BreakPending() override { return break_; }

 private:
  struct ArmState {
    int remaining = 0;  // calls to let pass before the failure
    bool persistent = false;
    uint16_t code = 5;
    std::string filter;
    bool spent = false;
  };
  // Decides whether this call of the class fails; counts it.
  bool Trip(Fault fault, const std::string& path, uint16_t* code);
  // Counts one file operation; true (with the general failure stored) when it must change nothing.
  bool FrozenNow(bool changesDisk, uint16_t* code);
  int freezeAfter_ = -1;
  int operations_ = 0;
  std::string PathOf(int handle) const;

  uint16_t searchError_ = 0;
  std::string lastFaultPath_;
  // The power-loss model: files are known by an id of their own (an inode number can come back for a
  // new file); per watched directory its durable names, and per file its durable contents.
  struct Durable {
    std::map<std::string, std::map<std::string, int>> names;  // directory -> name -> file id
    std::map<int, std::string> contents;                      // file id -> synced bytes
    std::map<unsigned long long, int> ids;                     // inode -> file id
    int nextId = 1;
  };
  std::optional<Durable> durable_;
  int FileId(const std::string& hostPath, bool fresh);
  std::map<std::string, int> Listing(const std::string& directory);
  void NoteSynced(const std::string& path);
  void NoteDirectorySynced(const std::string& path);
  std::map<Fault, ArmState> arms_;
  std::map<Fault, int> calls_;
  std::map<int, std::string> handlePaths_;
  bool fired_ = false;
  std::optional<uint32_t> memory_;
  std::string keys_;
  size_t keyPos_ = 0;
  bool endAfterKeys_ = true;
  std::optional<LocalDateTime> now_;
  std::optional<std::array<uint8_t, 34>> country_;
  int rows_ = 25, columns_ = 80;
  bool terminal_ = false;
  std::optional<std::string> programPath_;
  std::optional<uint16_t> dosVersion_;
  std::optional<std::vector<std::string>> environment_;
  std::optional<std::string> currentDirectory_;
  int interrupts_ = 0;
  bool break_ = false;
  std::string output_;
  std::string errorOutput_;
};
