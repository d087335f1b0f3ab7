// The host seam: every file, directory, clock, environment, memory, screen-output and keyboard access of
// NODECOMP goes through one Host object. The Linux implementation (LinuxHost) stands in for DOS and the PC
// BIOS; tests replace it, or wrap it (HostWrapper, FaultHost), to inject failures, scripted keys, a small
// memory figure or a captured output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// DOS error numbers the host reports.
namespace DosErr {
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInsufficientMemory = 8;
constexpr uint16_t kGeneralFailure = 31;  // every host failure without a closer DOS number
constexpr uint16_t kLockViolation = 33;   // the file is locked by another process
}  // namespace DosErr

// The environment variable through which a program hands a lock taken with LockFile to a program it
// starts: "MG_HELD_LOCK=5" names the descriptor the started program inherits. LockFile in the started
// program takes that lock over when the descriptor is open on the same file (both then share the one
// lock); a variable naming anything else is ignored.
constexpr char kHeldLockVariable[] = "MG_HELD_LOCK";

// DOS file attributes.
namespace DosAttr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr uint8_t kOrdinaryFiles = 0x27;  // read-only, hidden, system, archive
}  // namespace DosAttr

// One entry of a directory search, as a DOS directory shows it: 8.3 name in upper case.
struct DirEntry {
  std::string name;
  uint8_t attributes = 0;
  uint32_t packedTime = 0;  // DOS date in the high word, time in the low word
  uint32_t size = 0;
};

// What tells one file's contents from any other's without reading them: the file itself (device and
// inode), its length and the times of its last write and of its last change of any kind (the system sets
// the latter on every write, rename and link, and no program can set it back).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modifiedSeconds == o.modifiedSeconds &&
           modifiedNanoseconds == o.modifiedNanoseconds && changedSeconds == o.changedSeconds &&
           changedNanoseconds == o.changedNanoseconds;
  }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

struct LocalDateTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Key codes returned by Host::ReadKeyByte.
constexpr int kNoKey = -1;       // nothing waiting (non-blocking read)
constexpr int kEndOfInput = -2;  // input closed: no key can ever come

class Host {
 public:
  virtual ~Host() = default;

  // --- Files. Paths are DOS-style texts (either separator, optional drive letter, any case).
  // Each call returns -1 on failure and stores the DOS error number in *dosError.
  virtual int Open(const std::string& path, uint8_t mode, uint16_t* dosError) = 0;
  virtual int Create(const std::string& path, uint16_t attribute, uint16_t* dosError) = 0;
  virtual int Close(int handle, uint16_t* dosError) = 0;
  // Short counts are no failure: a full disk shows as a short write.
  virtual int32_t Read(int handle, void* buffer, uint32_t count, uint16_t* dosError) = 0;
  virtual int32_t Write(int handle, const void* buffer, uint32_t count, uint16_t* dosError) = 0;
  virtual int64_t Seek(int handle, int64_t offset, int method, uint16_t* dosError) = 0;
  // Positioned transfers: count bytes at offset (from the start of the file), results as Read and Write.
  // The file position afterwards is not defined. This form is a seek and a transfer through the host's
  // own Seek, Read and Write, so a wrapper's faults and counts hold for it; the Linux host does it in
  // one system call.
  virtual int32_t ReadAt(int handle, int64_t offset, void* buffer, uint32_t count, uint16_t* dosError) {
    if (Seek(handle, offset, 0, dosError) < 0) return -1;
    return Read(handle, buffer, count, dosError);
  }
  virtual int32_t WriteAt(int handle, int64_t offset, const void* buffer, uint32_t count, uint16_t* dosError) {
    if (Seek(handle, offset, 0, dosError) < 0) return -1;
    return Write(handle, buffer, count, dosError);
  }
  virtual int Commit(int handle, uint16_t* dosError) = 0;
  // The identity of the open file (see FileIdentity); false when the host cannot tell (then nothing
  // may be concluded from it).
  virtual bool Identify(int handle, FileIdentity* identity) {
    (void)handle;
    (void)identity;
    return false;
  }
  // Starts writing the file's changed data to the disk without waiting for it, so that a later Commit
  // of it (and of other files begun the same way) waits for writes already under way. Only a hint: it
  // reports nothing, and a host without such a call does nothing.
  virtual void StartWriteBack(int handle) { (void)handle; }
  // Starts making the file at path durable ahead of its Commit, which then need not repeat the work
  // when nothing has written the file since. A host may do nothing here.
  virtual void StartCommit(const std::string& path) { (void)path; }
  virtual int Delete(const std::string& path, uint16_t* dosError) = 0;
  // Gives a file a new name, replacing a file of that name (found without regard to case) in one step.
  virtual int Rename(const std::string& from, const std::string& to, uint16_t* dosError) = 0;
  // Makes the renames and creations in the directory that holds the file reach the disk (fsync of the
  // directory); 0, or -1 with the DOS error number.
  virtual int CommitDirectory(const std::string& path, uint16_t* dosError) = 0;
  // Opens the directory, or the file (creating it when missing), and takes an exclusive lock on it without
  // waiting. The lock goes with the handle's close or the end of the process. -1 with error 33 (lock violation) when
  // another process holds the lock, or with the DOS error number of a failed open.
  virtual int LockFile(const std::string& path, uint16_t* dosError) = 0;
  // Gives an existing file a second name (a hard link), replacing nothing: the new name must be free.
  // Both names then lead to the same file until one of them is taken away. A host without links refuses.
  virtual int Link(const std::string& existing, const std::string& newName, uint16_t* dosError) {
    (void)existing;
    (void)newName;
    *dosError = DosErr::kAccessDenied;
    return -1;
  }
  // Directory search with wildcards * and ?; only 8.3 names, reported in upper case, in byte order.
  virtual std::vector<DirEntry> FindFiles(const std::string& pattern, uint8_t attributeMask) = 0;
  // Why the latest FindFiles could not tell what the directory holds (it could not be read: no
  // permission, too many open files, an I/O error): the DOS error number, or 0 when the search could
  // tell. A directory that does not exist is no such failure: nothing is in it. Reading clears it.
  virtual uint16_t TakeSearchError() { return 0; }
  // The host path a DOS path resolves to (case-insensitive lookup); for messages and tests.
  virtual std::string HostPath(const std::string& path) = 0;
  // Appends bytes to a host file (a Linux path taken as it is, created with mode 0644 less the umask
  // when missing), in one write, so that lines of runs at the same time do not mix. False on failure,
  // with the system's reason in *problem. For the run log: no DOS file semantics, no LastDosError.
  virtual bool AppendToHostFile(const std::string& hostPath, const std::string& bytes, std::string* problem) = 0;

  // --- The running program.
  virtual std::vector<std::string> Environment() = 0;  // NAME=value strings, in order
  virtual std::string ProgramPath() = 0;
  virtual std::string CurrentDirectory() = 0;
  virtual int ProcessId() = 0;
  virtual uint32_t MemoryAvailable() = 0;  // the largest block that can still be allocated
  virtual LocalDateTime Now() = 0;
  // DOS country information (34 bytes, function 38h layout), before the start-up's repair rules.
  virtual std::array<uint8_t, 34> CountryInformation() = 0;
  // DOS version, major in the high byte: the Linux host reports 6.22, so the version test passes.
  virtual uint16_t DosVersion() { return 0x0616; }

  // --- Console.
  virtual void WriteOutput(const char* bytes, size_t count) = 0;
  // Standard error: notes for a Linux user that are no part of the screen (shown beside it, even when
  // standard output goes elsewhere).
  virtual void WriteErrorOutput(const char* bytes, size_t count) = 0;
  virtual bool OutputIsTerminal() = 0;
  virtual bool OutputIsUtf8() = 0;  // a terminal whose locale is UTF-8
  virtual void ScreenSize(int* rows, int* columns) = 0;
  // A key byte: kNoKey when none is waiting (wait false), kEndOfInput when input is closed.
  virtual int ReadKeyByte(bool wait) = 0;

  // --- Interrupts (Ctrl-C and termination signals).
  // True once per Ctrl-C: an abort request, taken by the next abort check.
  virtual bool TakeInterrupt() = 0;
  // True after a second Ctrl-C, SIGTERM or SIGHUP: the run must end at once.
  virtual bool BreakPending() = 0;
};

// The host every operation uses. Defaults to the process-wide LinuxHost.
Host& CurrentHost();
// Installs another host (tests); nullptr restores the LinuxHost. Returns the previous one.
Host* SetHost(Host* host);

// Installs a host for the lifetime of the scope and puts the previous one back at its end. REQUIRES: the
// host outlives the scope.
class HostScope {
 public:
  explicit HostScope(Host* host) : previous_(SetHost(host)) {}
  ~HostScope() { SetHost(previous_); }
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;

 private:
  Host* previous_;
};

// Called by the file and keyboard layer when Host::BreakPending() is true; the frame installs its
// termination here (it does not return). The default does nothing.
void SetBreakHandler(void (*handler)());
void CheckBreak();
// While one of these lives, CheckBreak does nothing: a break waits until a step that must not be cut in
// the middle (putting the compiled set in place) is over. The holder calls CheckBreak afterwards.
struct BreaksHeld {
  BreaksHeld();
  ~BreaksHeld();
  BreaksHeld(const BreaksHeld&) = delete;
  BreaksHeld& operator=(const BreaksHeld&) = delete;
};

// Forwards every call to another host; tests override single methods. The positioned transfers are left
// to their seek-and-transfer form, so they pass through the wrapper's own Seek, Read and Write.
class HostWrapper : public Host {
 public:
  explicit HostWrapper(Host* target) : target_(target) {}
  int Open(const std::string& p, uint8_t m, uint16_t* e) override { return target_->Open(p, m, e); }
  int Create(const std::string& p, uint16_t a, uint16_t* e) override { return target_->Create(p, a, e); }
  int Close(int h, uint16_t* e) override { return target_->Close(h, e); }
  int32_t Read(int h, void* b, uint32_t c, uint16_t* e) override { return target_->Read(h, b, c, e); }
  int32_t Write(int h, const void* b, uint32_t c, uint16_t* e) override { return target_->Write(h, b, c, e); }
  int64_t Seek(int h, int64_t o, int m, uint16_t* e) override { return target_->Seek(h, o, m, e); }
  int Commit(int h, uint16_t* e) override { return target_->Commit(h, e); }
  bool Identify(int h, FileIdentity* i) override { return target_->Identify(h, i); }
  void StartWriteBack(int h) override { target_->StartWriteBack(h); }
  void StartCommit(const std::string& path) override { target_->StartCommit(path); }
  int Delete(const std::string& p, uint16_t* e) override { return target_->Delete(p, e); }
  int Rename(const std::string& f, const std::string& t, uint16_t* e) override { return target_->Rename(f, t, e); }
  int CommitDirectory(const std::string& p, uint16_t* e) override { return target_->CommitDirectory(p, e); }
  int LockFile(const std::string& p, uint16_t* e) override { return target_->LockFile(p, e); }
  int Link(const std::string& f, const std::string& t, uint16_t* e) override { return target_->Link(f, t, e); }
  std::vector<DirEntry> FindFiles(const std::string& p, uint8_t a) override { return target_->FindFiles(p, a); }
  uint16_t TakeSearchError() override { return target_->TakeSearchError(); }
  std::string HostPath(const std::string& p) override { return target_->HostPath(p); }
  bool AppendToHostFile(const std::string& p, const std::string& b, std::string* e) override {
    return target_->AppendToHostFile(p, b, e);
  }
  std::vector<std::string> Environment() override { return target_->Environment(); }
  std::string ProgramPath() override { return target_->ProgramPath(); }
  std::string CurrentDirectory() override { return target_->CurrentDirectory(); }
  int ProcessId() override { return target_->ProcessId(); }
  uint32_t MemoryAvailable() override { return target_->MemoryAvailable(); }
  LocalDateTime Now() override { return target_->Now(); }
  std::array<uint8_t, 34> CountryInformation() override { return target_->CountryInformation(); }
  uint16_t DosVersion() override { return target_->DosVersion(); }
  void WriteOutput(const char* b, size_t c) override { target_->WriteOutput(b, c); }
  void WriteErrorOutput(const char* b, size_t c) override { target_->WriteErrorOutput(b, c); }
  bool OutputIsTerminal() override { return target_->OutputIsTerminal(); }
  bool OutputIsUtf8() override { return target_->OutputIsUtf8(); }
  void ScreenSize(int* r, int* c) override { target_->ScreenSize(r, c); }
  int ReadKeyByte(bool w) override { return target_->ReadKeyByte(w); }
  bool TakeInterrupt() override { return target_->TakeInterrupt(); }
  bool BreakPending() override { return target_->BreakPending(); }

 protected:
  Host* target_;
};
