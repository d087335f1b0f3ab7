// LinuxHost: DOS and PC services on Linux.
//  - DOS paths: "\" becomes "/", a drive prefix "X:" maps to $MG_DRIVE_X or the host root, and every
//    component is matched without regard to ASCII case (exact match first, else the first match in byte order).
//  - Sharing modes are advisory flock locks; the read-only attribute is a clear owner write bit.
//  - errno values become DOS error numbers; a full disk is a short write.
//  - The storage of a file that Delete or Rename takes away is freed, and a file given to StartCommit made
//    durable, by the file worker's thread (dos/file_worker.h).
//  - The console: standard output, with the terminal switched to non-canonical, non-echoing input while
//    NODECOMP runs; Ctrl-C is an abort request, a second one (or SIGTERM/SIGHUP) a break.
#pragma once

#include <string>

#include "dos/host.h"

class LinuxHost : public Host {
 public:
  LinuxHost();
  ~LinuxHost() override;

  int Open(const std::string& path, uint8_t mode, uint16_t* dosError) override;
  int Create(const std::string& path, uint16_t attribute, uint16_t* dosError) override;
  int Close(int handle, uint16_t* dosError) override;
  int32_t Read(int handle, void* buffer, uint32_t count, uint16_t* dosError) override;
  int32_t Write(int handle, const void* buffer, uint32_t count, uint16_t* dosError) override;
  int64_t Seek(int handle, int64_t offset, int method, uint16_t* dosError) override;
  int32_t ReadAt(int handle, int64_t offset, void* buffer, uint32_t count, uint16_t* dosError) override;
  int32_t WriteAt(int handle, int64_t offset, const void* buffer, uint32_t count, uint16_t* dosError) override;
  int Commit(int handle, uint16_t* dosError) override;
  bool Identify(int handle, FileIdentity* identity) override;
  void StartWriteBack(int handle) override;
  void StartCommit(const std::string& path) override;
  int Delete(const std::string& path, uint16_t* dosError) override;
  int Rename(const std::string& from, const std::string& to, uint16_t* dosError) override;
  int CommitDirectory(const std::string& path, uint16_t* dosError) override;
  int LockFile(const std::string& path, uint16_t* dosError) override;
  int Link(const std::string& existing, const std::string& newName, uint16_t* dosError) override;
  std::vector<DirEntry> FindFiles(const std::string& pattern, uint8_t attributeMask) override;
  uint16_t TakeSearchError() override;
  std::string HostPath(const std::string& path) override;
  bool AppendToHostFile(const std::string& hostPath, const std::string& bytes, std::string* problem) override;

  std::vector<std::string> Environment() override;
  std::string ProgramPath() override;
  std::string CurrentDirectory() override;
  int ProcessId() override;
  uint32_t MemoryAvailable() override { return 4u * 1024u * 1024u; }
  LocalDateTime Now() override;
  std::array<uint8_t, 34> CountryInformation() override;

  void WriteOutput(const char* bytes, size_t count) override;
  void WriteErrorOutput(const char* bytes, size_t count) override;
  bool OutputIsTerminal() override;
  bool OutputIsUtf8() override;
  void ScreenSize(int* rows, int* columns) override;
  int ReadKeyByte(bool wait) override;

  bool TakeInterrupt() override;
  bool BreakPending() override;

  // Delete and Rename leave freeing the storage of the file they take away to the file worker, as
  // StartCommit does the early commit; FinishReleases waits until its work is done (the program calls
  // it before it ends).
  static void FinishReleases();

  // Terminal input mode and signal handlers, for the main program only (tests never call these).
  // StartConsole switches a terminal's input to non-canonical, non-echoing reading and installs the
  // signal handlers (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT; a crash restores the terminal before it takes its
  // course); RestoreConsole puts the input mode back (safe to call more than once; also run at exit).
  static void StartConsole();
  static void RestoreConsole();
};

// Helpers shared with tests.
// DOS packed date and time (date in the high word) of a host time_t, in local time, clamped to 1980..2107.
uint32_t PackDosTime(long long hostSeconds);
// True when the name is a valid 8.3 DOS name.
bool IsDosName(const std::string& name);
// DOS wildcard match of an upper-case 8.3 name against a pattern (* and ?), as a FAT directory search does.
bool DosWildcardMatch(const std::string& pattern, const std::string& name);
// DOS country information from a locale's date and time formats (strftime forms, as nl_langinfo gives
// them), before the start-up's repair rules; formats that do not map cleanly keep DOS country 1's values.
std::array<uint8_t, 34> CountryFromLocaleFormats(const std::string& dateFormat, const std::string& timeFormat);
// The DOS error number for a host errno value (ENOENT gives 2; callers refine to 3 for a missing directory).
uint16_t DosErrorFromErrno(int err);
