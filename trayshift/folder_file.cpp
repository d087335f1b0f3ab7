// Host file operations of Trayshift (see folder_file.h).
#include "trayshift/folder_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Only the bytes a to z are changed, so any other byte, including one above 127, has to match
// exactly.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The loop stops at the end of the shorter name, and the final test requires both names to end at
// the same place. So "folder.old" matches "FOLDER.OLD", but "FOLDER.OLDX" does not.
bool SameNameIgnoringCase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return a[i] == '\0' && i == b.size();
}

// Opened with O_NONBLOCK so that a pipe under the folder file's name cannot
// stall the open; blocking reads and writes are wanted afterwards.
void ClearNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void CloseQuietly(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

}  // namespace

// If the directory cannot be opened, the name comes back unchanged. An exact match ends the scan
// at once; both exits close the directory first.
std::string FindFolderName(const std::string& name) {
    DIR* dir = opendir(".");
    if (dir == nullptr) return name;
    std::string best;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const char* entryName = entry->d_name;
        if (name == entryName) {
            closedir(dir);
            return name;
        }
        // The !found test is needed because strcmp against the empty starting value of best is
        // never negative. Among several case variants the smallest in byte order wins:
        // "Folder.old" beats "folder.OLD" because 'F' sorts before 'f'.
        if (SameNameIgnoringCase(entryName, name) && (!found || std::strcmp(entryName, best.c_str()) < 0)) {
            best = entryName;
            found = true;
        }
    }
    closedir(dir);
    return found ? best : name;
}

FolderFile::~FolderFile() {
    Close();
}

// If 135 bytes are asked and 50 remain, this returns 50. An error other than EINTR returns -1 even
// after some bytes have arrived.
long FolderFile::ReadBytes(uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = read(fd_, buffer + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

long FolderFile::WriteBytes(const uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = write(fd_, buffer + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            // Disk full or file too large after part of the data: a short write.
            return done > 0 ? static_cast<long>(done) : -1;
        }
        // A zero return is treated as the file taking no more, which gives a short count instead
        // of an endless loop.
        if (put == 0) break;
        done += static_cast<std::size_t>(put);
    }
    return static_cast<long>(done);
}

// fd_ is reset even when close fails, so a second Close or the destructor never closes the same
// descriptor again.
bool FolderFile::Close() {
    if (fd_ < 0) return true;
    int rc = close(fd_);
    fd_ = -1;
    return rc == 0;
}

OpenResult OpenOldFolder(const std::string& name, FolderFile& file) {
    // Any file held before is closed, so on failure `file` is left closed.
    file.Close();
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenResult::Failed;
    struct stat st;
    // The type is checked before locking, so a pipe or device is never locked. A directory counts
    // as Failed, not NotAFile.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        CloseQuietly(fd);
        return OpenResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        CloseQuietly(fd);
        return OpenResult::NotAFile;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting for it to be released.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        CloseQuietly(fd);
        return OpenResult::Failed;
    }
    ClearNonBlocking(fd);
    // The descriptor is stored only after every check has passed.
    file.fd_ = fd;
    return OpenResult::Opened;
}

bool LockFolderTarget(const std::string& name, FolderFile& lock) {
    lock.Close();
    struct stat st;
    // lstat does not follow links, so a symbolic link under the name is not a regular file and is
    // refused. Any lstat error other than a missing file also fails.
    if (lstat(name.c_str(), &st) != 0) return errno == ENOENT;  // nothing to replace
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return false;
    // The descriptor only carries the lock; it is never read, so O_NONBLOCK stays set.
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        CloseQuietly(fd);
        return false;
    }
    lock.fd_ = fd;
    return true;
}

bool CreateNewFolder(const std::string& name, FolderFile& file) {
    file.Close();
    // Removing the name first lets the O_EXCL open succeed. If an entry reappears between the two
    // calls, the open fails instead of reusing it.
    unlink(name.c_str());  // whatever an earlier, stopped run left under this name
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    file.fd_ = fd;
    return true;
}

bool CommitNewFolder(FolderFile& file, const std::string& written, const std::string& target) {
    // Close runs even when fsync failed, so the file is closed on every path. Syncing before the
    // rename ensures the new name never points at data that is not yet on disk.
    const bool synced = fsync(file.fd_) == 0;
    if (!file.Close() || !synced) return false;
    if (rename(written.c_str(), target.c_str()) != 0) return false;
    // Syncing the directory makes the rename itself durable; if this fails, the result is still
    // true.
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}
