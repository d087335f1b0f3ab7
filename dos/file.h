// The DOS file layer: handle-based file operations with DOS result conventions.
// Every operation that fails returns -1 and leaves the DOS error number in LastDosError, which is never
// cleared: it always holds the code of the latest failure of the run (0 until the first). Short reads and
// writes are no failure here; callers compare the counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/host.h"
#include "text/counted_string.h"

extern uint16_t LastDosError;

// The handle of no open file: what a failed open or create returns and what a closed file's handle is
// set to. Every other value, 0 included, may be a valid handle.
constexpr int kNoHandle = -1;

// Open mode bytes NODECOMP uses.
constexpr uint8_t kOpenReadWriteExclusive = 0x12;  // read and write, no other opener
constexpr uint8_t kOpenReadDenyWrite = 0x20;       // read only, others may read but not write

// The DOS layer as at program start: LastDosError 0, the console recreated from the host's size (blank
// screen, attribute 7, no pending keys). For tests, which start each case from a clean layer.
void ResetDosState();

// DOS's current directory for the rest of the run: relative paths handed to the file operations below are
// taken in it, whatever directory the process was started from. Empty (the default) means the process's
// own current directory. The frame sets it to the directory that holds the settings file.
void SetWorkingDirectory(const std::string& directory);
const std::string& WorkingDirectory();
// The path the file operations use for a path: a relative one is taken in the working directory; an
// absolute one, or one with a drive letter, is left as it is.
std::string WorkingPath(const std::string& path);

// Builds a zero-terminated path from a counted string (at most 255 characters).
void MakeAsciiz(const CountedString& path, char (&out)[256]);

int FileOpen(const char* path, uint8_t mode);
int FileCreate(const char* path, uint16_t attribute);
int FileClose(int handle);
int32_t FileRead(int handle, void* buffer, uint32_t count);
int32_t FileWrite(int handle, const void* buffer, uint32_t count);
// method: 0 from the start, 1 from the current position, 2 from the end. Returns the new position or -1.
int32_t FileSeek(int handle, int32_t offset, int method);
// Positioned transfers: count bytes at offset from the start of the file, in one call where the host has
// one. Results and failures as FileRead and FileWrite (a failure to position is a failed transfer); the
// file position afterwards is not defined.
int32_t FileReadAt(int handle, int32_t offset, void* buffer, uint32_t count);
int32_t FileWriteAt(int handle, int32_t offset, const void* buffer, uint32_t count);
// Length of the file, or -1; the position is the same afterwards.
int32_t FileSize(int handle);
int FileCommit(int handle);
// The identity of an open file (see FileIdentity); false when the host cannot tell. Sets no error.
bool FileIdentify(int handle, FileIdentity* identity);
// Starts writing the file's changed data to the disk without waiting (see Host::StartWriteBack).
void FileStartWriteBack(int handle);
// Starts making a complete file durable ahead of its FileCommit (see Host::StartCommit).
void FileStartCommit(const char* name);
int FileDelete(const char* path);
// Renames a file, replacing a file of the new name; -1 and LastDosError on failure.
int FileRename(const char* from, const char* to);
// Makes renames and creations in the directory holding path durable; -1 and LastDosError on failure.
int FileCommitDirectory(const char* path);
// Locks a directory, or a file (created when missing), for this process without waiting: the handle, or
// -1 with LastDosError 33 when another process holds the lock. Closing the handle releases the lock; so does the
// end of the process, however it ends.
int FileLock(const char* path);
// A lock taken by FileLock can be handed to a program this one starts: see kHeldLockVariable.
// True when a directory search finds any ordinary file (never a directory) for the name (wildcards allowed).
// The whole name counts (up to the 255 characters of a CountedString), not only DOS's 66.
bool FileExists(const CountedString& name);
// Directory search: the entries a DOS directory shows for the pattern. A search that cannot tell what the
// directory holds (it cannot be read) finds nothing, leaves the code in LastDosError and calls the search
// failure handler, when one is installed.
std::vector<DirEntry> FindFiles(const CountedString& pattern, uint8_t attributeMask);
// Installs what a search that cannot tell does (nullptr: nothing more than finding nothing). A handler
// that ends the run keeps "cannot tell" from being taken as "absent".
void SetSearchFailureHandler(void (*handler)(const CountedString& pattern, uint16_t code));
// Gives an existing file a second name (see Host::Link); -1 and LastDosError on failure.
int FileLink(const char* existing, const char* newName);
// The newest candidate of a directory search for `searchPattern` (read-only files included, directories
// never), as the directory part of `shownPattern` followed by the name the search reports; the empty text
// when there is none. Of two with the same time the one found first wins. A candidate is a name whose
// extension does not begin with an upper-case letter other than P ("NAME.123", "NAME.P23"; not
// "NAME.BAK"), unless the shown pattern's own extension begins with such a letter; a name without an
// extension is a candidate only when `withoutExtension` says so.
CountedString NewestCandidate(const CountedString& shownPattern, const CountedString& searchPattern,
                              bool withoutExtension);
// Seconds since 1 January 1970 of a packed DOS date and time (no time zone, every 4th year a leap year).
uint32_t FileTimeToSeconds(uint32_t packed);
