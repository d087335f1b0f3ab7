#include "dos/linux_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "dos/file_worker.h"
#include "dos/linux_host_parts.h"

extern char** environ;

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool PathExists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Turns a DOS path into a host path: separators, drive letter, then case-insensitive component lookup.
std::string ResolvePath(const std::string& dosPath) {
  std::string s = dosPath;
  std::replace(s.begin(), s.end(), '\\', '/');
  if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    const std::string var = std::string("MG_DRIVE_") + AsciiUpper(s[0]);
    const char* base = std::getenv(var.c_str());
    s = s.substr(2);
    if (base && *base) {
      std::string b = base;
      if (!s.empty() && s[0] != '/' && b.back() != '/') b += '/';
      if (!s.empty() && s[0] == '/' && b.back() == '/') b.pop_back();
      s = b + s;
    } else if (s.empty()) {
      s = "/";
    } else if (s[0] != '/') {
      // "C:NAME" is relative to the drive's current directory: the host's current directory.
    }
  }
  if (s.empty()) return s;
  const bool absolute = s[0] == '/';
  // A path that exists as spelled needs no component searched: the system walked every one of them.
  const bool existsAsSpelled = PathExists(s);
  // Else, when the directory part exists as spelled, only the last component is searched.
  size_t spelledPrefix = existsAsSpelled ? s.size() : 0;
  if (!existsAsSpelled) {
    size_t end = s.size();
    while (end > 0 && s[end - 1] == '/') --end;
    const size_t slash = s.rfind('/', end == 0 ? 0 : end - 1);
    if (slash != std::string::npos && slash > 0 && PathExists(s.substr(0, slash))) spelledPrefix = slash;
  }
  const bool trailingSlash = s.size() > 1 && s.back() == '/';
  std::string result = absolute ? "/" : "";
  size_t pos = 0;
  bool first = true;
  while (pos <= s.size()) {
    size_t next = s.find('/', pos);
    if (next == std::string::npos) next = s.size();
    std::string comp = s.substr(pos, next - pos);
    pos = next + 1;
    if (comp.empty()) continue;
    const std::string dir = result.empty() ? "." : result;
    std::string candidate = result + (first || result == "/" ? "" : "/") + comp;
    // The last component after a directory part that exists as spelled: the path as spelled is missing.
    const bool missingAsSpelled = !existsAsSpelled && spelledPrefix > 0 && next >= s.size();
    if (next > spelledPrefix && comp != "." && comp != ".." && (missingAsSpelled || !PathExists(candidate))) {
      if (DIR* d = opendir(dir.c_str())) {
        std::string best;
        bool found = false;
        while (struct dirent* e = readdir(d)) {
          const std::string name = e->d_name;
          if (name == "." || name == "..") continue;
          if (EqualIgnoringCase(name, comp) && (!found || name < best)) {
            best = name;
            found = true;
          }
        }
        closedir(d);
        if (found) comp = best;
      }
      candidate = result + (first || result == "/" ? "" : "/") + comp;
    }
    result = candidate;
    first = false;
  }
  if (trailingSlash && !result.empty() && result.back() != '/') result += '/';
  return result;
}

// ENOENT becomes 3 when the directory that should hold the file is missing.
uint16_t NotFoundCode(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return DosErr::kFileNotFound;
  const std::string dir = slash == 0 ? "/" : hostPath.substr(0, slash);
  return IsDirectory(dir) ? DosErr::kFileNotFound : DosErr::kPathNotFound;
}

uint16_t ErrnoCode(int err, const std::string& hostPath) {
  if (err == ENOENT) return NotFoundCode(hostPath);
  return DosErrorFromErrno(err);
}

bool OwnerWriteCleared(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

void ClearNonBlocking(int fd) {
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

// Splits "NAME.EXT" into the 11-character blank-padded FCB form, expanding '*' to '?'.
std::string FcbForm(const std::string& text) {
  std::string out(11, ' ');
  const size_t dot = text.find('.');
  const std::string base = dot == std::string::npos ? text : text.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  auto fill = [&](const std::string& part, size_t offset, size_t width) {
    for (size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) out[offset + j] = '?';
        return;
      }
      out[offset + i] = AsciiUpper(part[i]);
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

}  // namespace

uint16_t DosErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return DosErr::kFileNotFound;
    case ENOTDIR:
      return DosErr::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return DosErr::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ELOOP:  // a symbolic link where a file is to be written (see Create)
    case EWOULDBLOCK:
      return DosErr::kAccessDenied;
    case EBADF:
      return DosErr::kInvalidHandle;
    case ENOMEM:
      return DosErr::kInsufficientMemory;
    default:
      return DosErr::kGeneralFailure;
  }
}

bool IsDosName(const std::string& name) {
  static const char kForbidden[] = "\"*+,/:;<=>?[\\]| ";
  const size_t dot = name.find('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string::npos) {
    const std::string ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  }
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || (c != '.' && std::strchr(kForbidden, ch) != nullptr && c != 0)) return false;
  }
  return true;
}

bool DosWildcardMatch(const std::string& pattern, const std::string& name) {
  const std::string p = FcbForm(pattern);
  const std::string n = FcbForm(name);
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

uint32_t PackDosTime(long long hostSeconds) {
  const time_t t = static_cast<time_t>(hostSeconds);
  struct tm tmv;
  if (localtime_r(&t, &tmv) == nullptr) return (0x21u << 16);
  const int year = tmv.tm_year + 1900;
  if (year < 1980) return (0x21u << 16);  // 1 January 1980 00:00:00
  if (year > 2107) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (tmv.tm_mon + 1) << 5 | tmv.tm_mday);
  const uint32_t time = static_cast<uint32_t>(tmv.tm_hour << 11 | tmv.tm_min << 5 | (tmv.tm_sec / 2));
  return date << 16 | time;
}

LinuxHost::LinuxHost() = default;
LinuxHost::~LinuxHost() = default;

std::string LinuxHost::HostPath(const std::string& path) { return ResolvePath(path); }

namespace {

// The files open for writing, by descriptor, so that a write to a file with an early commit (see
// file_worker.h) is seen: `watched` marks the descriptors of such files.
struct WritableFile {
  bool open = false;
  bool watched = false;
  file_worker::FileId id;
};
std::vector<WritableFile> g_writable;

file_worker::FileId IdOf(const struct stat& st) { return file_worker::FileId{st.st_dev, st.st_ino}; }

void NoteWritable(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return;
  if (static_cast<size_t>(fd) >= g_writable.size()) g_writable.resize(static_cast<size_t>(fd) + 1);
  g_writable[static_cast<size_t>(fd)] = WritableFile{true, file_worker::CommitPending(IdOf(st)), IdOf(st)};
}

void NoteClosed(int fd) {
  if (fd >= 0 && static_cast<size_t>(fd) < g_writable.size()) g_writable[static_cast<size_t>(fd)] = WritableFile{};
}

// A write through the descriptor: a file with an early commit has changed since.
inline void NoteWrite(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= g_writable.size() || !g_writable[static_cast<size_t>(fd)].watched) return;
  file_worker::MarkChanged(g_writable[static_cast<size_t>(fd)].id);
  g_writable[static_cast<size_t>(fd)].watched = false;
}

}  // namespace

int LinuxHost::Open(const std::string& path, uint8_t mode, uint16_t* dosError) {
  const std::string hp = ResolvePath(path);
  int flags;
  switch (mode & 0x07) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      *dosError = 12;  // invalid file access code
      return -1;
  }
  if (hp.empty()) {
    *dosError = DosErr::kFileNotFound;
    return -1;
  }
  struct stat st;
  if (stat(hp.c_str(), &st) == 0) {
    // Directories, pipes, sockets and devices are no files here: opening a pipe could wait for ever.
    if (!S_ISREG(st.st_mode) || ((mode & 0x07) != 0 && OwnerWriteCleared(st))) {
      *dosError = DosErr::kAccessDenied;
      return -1;
    }
  }
  const int fd = ::open(hp.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *dosError = ErrnoCode(errno, hp);
    return -1;
  }
  int lock = 0;
  switch (mode & 0x70) {
    case 0x10:
    case 0x30:
      lock = LOCK_EX;
      break;
    case 0x20:
      lock = LOCK_SH;
      break;
    default:
      break;
  }
  if (lock != 0 && flock(fd, lock | LOCK_NB) != 0) {
    ::close(fd);
    *dosError = DosErr::kAccessDenied;
    return -1;
  }
  ClearNonBlocking(fd);
  if ((mode & 0x07) != 0) NoteWritable(fd);
  return fd;
}

int LinuxHost::Create(const std::string& path, uint16_t attribute, uint16_t* dosError) {
  const std::string hp = ResolvePath(path);
  if (hp.empty()) {
    *dosError = DosErr::kPathNotFound;
    return -1;
  }
  struct stat st;
  // Nothing is ever written through a symbolic link: a link in the name's place is taken away and the
  // file is made there in its own right (the file the link leads to stays as it was). A link planted
  // between that and the open makes the open fail rather than follow it.
  if (lstat(hp.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(hp.c_str()) != 0) {
    *dosError = ErrnoCode(errno, hp);
    return -1;
  }
  if (lstat(hp.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || OwnerWriteCleared(st))) {
    *dosError = DosErr::kAccessDenied;
    return -1;
  }
  const int fd = ::open(hp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (fd < 0) {
    *dosError = ErrnoCode(errno, hp);
    return -1;
  }
  // A file that another handle holds open with a sharing mode is not truncated under it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    *dosError = DosErr::kAccessDenied;
    return -1;
  }
  // An empty file is left as it is: truncating it changes nothing, and some file systems take a
  // truncation to empty as a sign that the file is being replaced and write it out at its close.
  struct stat opened;
  const bool empty = fstat(fd, &opened) == 0 && opened.st_size == 0;
  const bool truncated = empty || ftruncate(fd, 0) == 0;
  const int truncateErrno = errno;
  flock(fd, LOCK_UN);
  if (!truncated) {
    ::close(fd);
    *dosError = DosErrorFromErrno(truncateErrno);
    return -1;
  }
  ClearNonBlocking(fd);
  if (attribute & DosAttr::kReadOnly) {
    if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~static_cast<mode_t>(0222));
  }
  // Creating over a file empties it: an early commit of it no longer counts.
  if (fstat(fd, &opened) == 0) file_worker::MarkChanged(IdOf(opened));
  NoteWritable(fd);
  return fd;
}

bool LinuxHost::Identify(int handle, FileIdentity* identity) {
  struct stat st;
  if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  identity->device = static_cast<uint64_t>(st.st_dev);
  identity->inode = static_cast<uint64_t>(st.st_ino);
  identity->size = static_cast<int64_t>(st.st_size);
  identity->modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  identity->modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  identity->changedSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  identity->changedNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
  return true;
}

int LinuxHost::Close(int handle, uint16_t* dosError) {
  NoteClosed(handle);
  if (::close(handle) != 0) {
    *dosError = DosErrorFromErrno(errno);
    return -1;
  }
  return 0;
}

namespace {

// Repeats a transfer until `count` bytes are done or the file gives no more (0 bytes): `step(done)`
// moves the bytes from `done` on and returns what the system call returned. An interrupted call is
// repeated. A write that finds the disk full (or a file-size limit) stops short, as on DOS; any other
// failure gives -1 and the DOS error number.
template <typename Step>
int32_t TransferAll(uint32_t count, bool writing, uint16_t* dosError, Step step) {
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = step(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (writing && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
      *dosError = DosErrorFromErrno(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

// A negative position is refused before any transfer.
bool PositionValid(int64_t offset, uint16_t* dosError) {
  if (offset >= 0) return true;
  *dosError = DosErrorFromErrno(EINVAL);
  return false;
}

}  // namespace

int32_t LinuxHost::Read(int handle, void* buffer, uint32_t count, uint16_t* dosError) {
  char* p = static_cast<char*>(buffer);
  return TransferAll(count, false, dosError, [&](uint32_t done) { return ::read(handle, p + done, count - done); });
}

int32_t LinuxHost::Write(int handle, const void* buffer, uint32_t count, uint16_t* dosError) {
  NoteWrite(handle);
  const char* p = static_cast<const char*>(buffer);
  return TransferAll(count, true, dosError, [&](uint32_t done) { return ::write(handle, p + done, count - done); });
}

int32_t LinuxHost::ReadAt(int handle, int64_t offset, void* buffer, uint32_t count, uint16_t* dosError) {
  if (!PositionValid(offset, dosError)) return -1;
  char* p = static_cast<char*>(buffer);
  return TransferAll(count, false, dosError, [&](uint32_t done) {
    return ::pread(handle, p + done, count - done, static_cast<off_t>(offset + done));
  });
}

int32_t LinuxHost::WriteAt(int handle, int64_t offset, const void* buffer, uint32_t count, uint16_t* dosError) {
  if (!PositionValid(offset, dosError)) return -1;
  NoteWrite(handle);
  const char* p = static_cast<const char*>(buffer);
  return TransferAll(count, true, dosError, [&](uint32_t done) {
    return ::pwrite(handle, p + done, count - done, static_cast<off_t>(offset + done));
  });
}

int64_t LinuxHost::Seek(int handle, int64_t offset, int method, uint16_t* dosError) {
  int whence;
  switch (method) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      *dosError = 1;  // invalid function
      return -1;
  }
  const off_t r = ::lseek(handle, static_cast<off_t>(offset), whence);
  if (r < 0) {
    *dosError = DosErrorFromErrno(errno);
    return -1;
  }
  return static_cast<int64_t>(r);
}

int LinuxHost::Commit(int handle, uint16_t* dosError) {
  // A file made durable by its early commit, and not changed since, needs no second fsync.
  struct stat st;
  if (fstat(handle, &st) == 0) {
    int error = 0;
    switch (file_worker::TakeEarlyCommit(IdOf(st), &error)) {
      case file_worker::EarlyCommit::kDurable:
        return 0;
      case file_worker::EarlyCommit::kFailed:
        *dosError = DosErrorFromErrno(error);
        return -1;
      case file_worker::EarlyCommit::kNone:
        break;
    }
  }
  if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS) {
    *dosError = DosErrorFromErrno(errno);
    return -1;
  }
  return 0;
}

void LinuxHost::StartWriteBack(int handle) { ::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE); }

namespace {

// Freeing the storage of a file whose last name is gone (its blocks, its cached pages, and on a file
// system mounted with discard a wait for the device) happens when the last descriptor of it closes.
// Delete and Rename open the file they take away first and hand that descriptor to the file worker,
// which closes it while the run goes on.
// A descriptor of the regular file at hostPath (described by st) when taking its name away frees it,
// else -1.
int HoldForRelease(const std::string& hostPath, const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return -1;
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat held;
  if (fstat(fd, &held) != 0 || held.st_dev != st.st_dev || held.st_ino != st.st_ino) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The name of the file described by st is gone: when it was its last, the file's storage goes in the
// background (held: the descriptor HoldForRelease gave, or -1), and an early commit of it is forgotten.
void NameGone(int held, const struct stat& st) {
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) file_worker::Forget(IdOf(st));
  file_worker::Release(held);
}

void KeepHeld(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

void LinuxHost::FinishReleases() { file_worker::Finish(); }

void LinuxHost::StartCommit(const std::string& path) {
  const std::string hp = ResolvePath(path);
  const int fd = ::open(hp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  const file_worker::FileId id = IdOf(st);
  file_worker::StartCommit(fd, id);
  // Descriptors already open for writing on the file: a write through them counts as a change.
  for (WritableFile& w : g_writable)
    if (w.open && w.id.device == id.device && w.id.inode == id.inode) w.watched = true;
}

int LinuxHost::Delete(const std::string& path, uint16_t* dosError) {
  const std::string hp = ResolvePath(path);
  struct stat st;
  // A symbolic link is deleted as a name of its own; what it leads to is not touched.
  if (lstat(hp.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (::unlink(hp.c_str()) == 0) return 0;
    *dosError = ErrnoCode(errno, hp);
    return -1;
  }
  const bool exists = stat(hp.c_str(), &st) == 0;
  if (exists && (S_ISDIR(st.st_mode) || OwnerWriteCleared(st))) {
    *dosError = DosErr::kAccessDenied;
    return -1;
  }
  const int held = exists ? HoldForRelease(hp, st) : -1;
  if (::unlink(hp.c_str()) != 0) {
    const int err = errno;
    KeepHeld(held);
    *dosError = ErrnoCode(err, hp);
    return -1;
  }
  if (exists) NameGone(held, st);
  return 0;
}

int LinuxHost::Rename(const std::string& from, const std::string& to, uint16_t* dosError) {
  const std::string source = ResolvePath(from);
  const std::string target = ResolvePath(to);  // an existing file of that name keeps its spelling
  struct stat st;
  if (stat(source.c_str(), &st) != 0) {
    *dosError = ErrnoCode(errno, source);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *dosError = DosErr::kAccessDenied;
    return -1;
  }
  // A symbolic link in the new name's place is replaced by the file, not followed.
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (::rename(source.c_str(), target.c_str()) != 0) {
      *dosError = ErrnoCode(errno, target);
      return -1;
    }
    return 0;
  }
  const bool replacing = stat(target.c_str(), &st) == 0;
  if (replacing && (!S_ISREG(st.st_mode) || OwnerWriteCleared(st))) {
    *dosError = DosErr::kAccessDenied;
    return -1;
  }
  const int held = replacing ? HoldForRelease(target, st) : -1;
  if (::rename(source.c_str(), target.c_str()) != 0) {
    const int err = errno;
    KeepHeld(held);
    *dosError = ErrnoCode(err, target);
    return -1;
  }
  if (replacing) NameGone(held, st);
  // A DOS directory holds one file of a name: other spellings of the new name that differ only in case
  // go, so that every lookup and search afterwards finds the file just put in place.
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (DIR* d = opendir(dir.c_str())) {
    std::vector<std::string> others;
    while (struct dirent* e = readdir(d)) {
      const std::string entry = e->d_name;
      if (entry != name && EqualIgnoringCase(entry, name)) others.push_back(entry);
    }
    closedir(d);
    for (const std::string& other : others) {
      const std::string full = dir + "/" + other;
      if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
    }
  }
  return 0;
}

int LinuxHost::Link(const std::string& existing, const std::string& newName, uint16_t* dosError) {
  const std::string source = ResolvePath(existing);
  const std::string target = ResolvePath(newName);
  struct stat st;
  // A link of its own is linked as it is (linkat without following), so it can be put back as it was.
  if (lstat(source.c_str(), &st) != 0) {
    *dosError = ErrnoCode(errno, source);
    return -1;
  }
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    *dosError = DosErr::kAccessDenied;
    return -1;
  }
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 0) != 0) {
    *dosError = ErrnoCode(errno, target);
    return -1;
  }
  return 0;
}

int LinuxHost::CommitDirectory(const std::string& path, uint16_t* dosError) {
  const std::string hp = ResolvePath(path);
  const size_t slash = hp.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : hp.substr(0, slash));
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *dosError = ErrnoCode(errno, dir + "/");
    return -1;
  }
  const int r = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (r != 0 && err != EINVAL && err != EROFS) {
    *dosError = DosErrorFromErrno(err);
    return -1;
  }
  return 0;
}

int LinuxHost::LockFile(const std::string& path, uint16_t* dosError) {
  const std::string hp = ResolvePath(path);
  if (hp.empty()) {
    *dosError = DosErr::kPathNotFound;
    return -1;
  }
  struct stat st;
  const bool directory = stat(hp.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!directory && stat(hp.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *dosError = DosErr::kAccessDenied;
    return -1;
  }
  // A lock handed over by the program that started this one (see kHeldLockVariable): a descriptor of the
  // same file whose open file holds the lock is taken over; anything else in the variable is ignored.
  if (const char* held = std::getenv(kHeldLockVariable)) {
    char* end = nullptr;
    const long heldFd = std::strtol(held, &end, 10);
    struct stat heldSt, pathSt;
    if (end != held && *end == '\0' && heldFd >= 0 && heldFd < 65536 &&
        ::fstat(static_cast<int>(heldFd), &heldSt) == 0 && ::stat(hp.c_str(), &pathSt) == 0 &&
        heldSt.st_dev == pathSt.st_dev && heldSt.st_ino == pathSt.st_ino) {
      const int fd = ::fcntl(static_cast<int>(heldFd), F_DUPFD_CLOEXEC, 0);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
      if (fd >= 0) ::close(fd);
    }
  }
  // A directory is locked as it is (nothing is created in it); a file is created when missing.
  const int fd = directory ? ::open(hp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                           : ::open(hp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    *dosError = ErrnoCode(errno, hp);
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    *dosError = err == EWOULDBLOCK ? DosErr::kLockViolation : DosErrorFromErrno(err);
    return -1;
  }
  ClearNonBlocking(fd);
  return fd;
}

namespace {
uint16_t g_searchError = 0;  // why the latest search could not tell, or 0
}  // namespace

uint16_t LinuxHost::TakeSearchError() {
  const uint16_t code = g_searchError;
  g_searchError = 0;
  return code;
}

std::vector<DirEntry> LinuxHost::FindFiles(const std::string& pattern, uint8_t attributeMask) {
  g_searchError = 0;
  std::string s = pattern;
  std::replace(s.begin(), s.end(), '\\', '/');
  std::string dirPart, namePart;
  const size_t slash = s.find_last_of('/');
  const size_t colon = (s.size() >= 2 && s[1] == ':') ? 1 : std::string::npos;
  if (slash != std::string::npos) {
    dirPart = s.substr(0, slash + 1);
    namePart = s.substr(slash + 1);
  } else if (colon != std::string::npos) {
    dirPart = s.substr(0, 2);
    namePart = s.substr(2);
  } else {
    namePart = s;
  }
  std::vector<DirEntry> found;
  if (namePart.empty()) return found;
  std::string dir = dirPart.empty() ? "." : ResolvePath(dirPart);
  if (dir.empty()) dir = ".";
  DIR* d = opendir(dir.c_str());
  if (!d) {
    // A directory that is not there holds nothing; one that cannot be read cannot say what it holds.
    if (errno != ENOENT && errno != ENOTDIR) g_searchError = DosErrorFromErrno(errno);
    return found;
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = readdir(d)) names.emplace_back(e->d_name);
  if (errno != 0) g_searchError = DosErrorFromErrno(errno);
  closedir(d);
  std::sort(names.begin(), names.end());
  std::set<std::string> seen;  // upper-case names already reported
  for (const std::string& name : names) {
    if (!IsDosName(name)) continue;
    std::string upper = name;
    for (char& c : upper) c = AsciiUpper(c);
    if (!DosWildcardMatch(namePart, upper)) continue;
    // Names that differ only in case are one DOS name: the first in byte order stands for them, as it
    // is also the one a path lookup finds when no spelling matches exactly.
    if (seen.count(upper) != 0) continue;
    const std::string full = dir + (dir.back() == '/' ? "" : "/") + name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) {
      if (errno != ENOENT) g_searchError = DosErrorFromErrno(errno);  // a dangling link is no file
      continue;
    }
    DirEntry entry;
    if (S_ISDIR(st.st_mode)) {
      if (!(attributeMask & DosAttr::kDirectory)) continue;
      entry.attributes = DosAttr::kDirectory;
    } else if (S_ISREG(st.st_mode)) {
      entry.attributes = DosAttr::kArchive | (OwnerWriteCleared(st) ? DosAttr::kReadOnly : 0);
    } else {
      continue;
    }
    seen.insert(upper);
    entry.name = upper;
    entry.packedTime = PackDosTime(static_cast<long long>(st.st_mtime));
    entry.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    found.push_back(entry);
  }
  return found;
}

std::vector<std::string> LinuxHost::Environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::string LinuxHost::ProgramPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

int LinuxHost::ProcessId() { return static_cast<int>(getpid()); }

bool LinuxHost::AppendToHostFile(const std::string& hostPath, const std::string& bytes, std::string* problem) {
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    *problem = std::strerror(errno);
    return false;
  }
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  const int writeErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (n < 0 || static_cast<size_t>(n) != bytes.size()) {
    *problem = n < 0 ? std::strerror(writeErrno) : "the disk is full";
    return false;
  }
  if (!closed) {
    *problem = std::strerror(errno);
    return false;
  }
  return true;
}

std::string LinuxHost::CurrentDirectory() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return "/";
  return buf;
}

LocalDateTime LinuxHost::Now() {
  const time_t t = time(nullptr);
  struct tm tmv;
  LocalDateTime r;
  if (localtime_r(&t, &tmv) != nullptr) {
    r.year = tmv.tm_year + 1900;
    r.month = tmv.tm_mon + 1;
    r.day = tmv.tm_mday;
    r.hour = tmv.tm_hour;
    r.minute = tmv.tm_min;
    r.second = tmv.tm_sec;
  }
  return r;
}

std::array<uint8_t, 34> CountryFromLocaleFormats(const std::string& dateFormat, const std::string& timeFormat) {
  // Defaults of DOS country 1: month-day-year, "-", ":", 12-hour clock.
  std::array<uint8_t, 34> info{};
  info[0] = 0;
  info[7] = ',';
  info[9] = '.';
  info[11] = '-';
  info[13] = ':';
  info[17] = 0;
  auto isSeparator = [](char c) { return c == ',' || c == '-' || c == '.' || c == '/' || c == ':'; };
  // Date order and separator, when the date format is three numeric fields with one separator.
  std::string fmt = dateFormat;
  if (fmt == "%D") fmt = "%m/%d/%y";
  if (fmt == "%F") fmt = "%Y-%m-%d";
  std::string order;
  char separator = 0;
  bool clean = true;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      if (separator == 0)
        separator = fmt[i];
      else if (fmt[i] != separator)
        clean = false;
      continue;
    }
    if (i + 1 >= fmt.size()) {
      clean = false;
      break;
    }
    const char f = fmt[++i];
    if (f == 'd' || f == 'e')
      order += 'd';
    else if (f == 'm')
      order += 'm';
    else if (f == 'y' || f == 'Y')
      order += 'y';
    else
      clean = false;  // a month name, a weekday, an era: no DOS form
  }
  if (clean && isSeparator(separator) && (order == "mdy" || order == "dmy" || order == "ymd")) {
    info[0] = order == "mdy" ? 0 : (order == "dmy" ? 1 : 2);
    info[11] = static_cast<uint8_t>(separator);
  }
  // 24-hour clock when the hour is a 24-hour one; the time separator is what follows the hour.
  static const char* const k24[] = {"%H", "%k", "%T", "%R"};
  static const char* const kHour[] = {"%H", "%k", "%I", "%l"};
  for (const char* h : k24)
    if (timeFormat.find(h) != std::string::npos) info[17] = 1;
  if (timeFormat.find("%T") != std::string::npos || timeFormat.find("%R") != std::string::npos) {
    info[13] = ':';
  } else {
    for (const char* h : kHour) {
      const size_t at = timeFormat.find(h);
      if (at != std::string::npos && at + 2 < timeFormat.size() && isSeparator(timeFormat[at + 2])) {
        info[13] = static_cast<uint8_t>(timeFormat[at + 2]);
        break;
      }
    }
  }
  return info;
}

std::string linux_host_parts::LocaleName(const char* categoryVariable) {
  for (const char* var : {"LC_ALL", categoryVariable, "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != 0) return v;
  }
  return "C";
}

namespace {
bool IsCLocale(const std::string& name) { return name == "C" || name == "POSIX" || name.compare(0, 2, "C.") == 0; }
}  // namespace

std::array<uint8_t, 34> LinuxHost::CountryInformation() {
  // The program's own locale is never switched (number formatting stays the C one): the user's
  // locale is asked for on the side.
  const std::string name = linux_host_parts::LocaleName("LC_TIME");
  if (IsCLocale(name)) return CountryFromLocaleFormats(std::string(), std::string());
  locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return CountryFromLocaleFormats(std::string(), std::string());
  const std::string dateFormat = nl_langinfo_l(D_FMT, loc);
  const std::string timeFormat = nl_langinfo_l(T_FMT, loc);
  freelocale(loc);
  return CountryFromLocaleFormats(dateFormat, timeFormat);
}
