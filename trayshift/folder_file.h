// Trayshift's own few file operations on the current directory, with the
// behaviour of the DOS calls it was written for: names matched without
// regard to the case of ASCII letters, the old file opened read-only with
// the sharing mode that denies others reading and writing, the new file
// created with normal attributes (refused when the existing file carries
// the read-only attribute, i.e. has its owner write bit clear).
#ifndef TRAYSHIFT_FOLDER_FILE_H
#define TRAYSHIFT_FOLDER_FILE_H

#include <string>

#include "trayshift/folder_record.h"

// The spelling under which `name` exists in the current directory: the
// exact name when an entry has it, else the first entry in byte order that
// matches it without regard to ASCII case, else `name` itself (so a new
// file gets the spelling given).
std::string FindFolderName(const std::string& name);

enum class OpenResult { Opened, Failed, NotAFile };

// An open folder file. Closes itself when it goes out of scope.
class FolderFile : public FolderSource, public FolderSink {
public:
    FolderFile() = default;
    ~FolderFile() override;
    FolderFile(const FolderFile&) = delete;
    FolderFile& operator=(const FolderFile&) = delete;

    // Reads until `count` bytes came, the end of the file or an error.
    long ReadBytes(uint8_t* buffer, std::size_t count) override;
    // Writes until `count` bytes went out or the file takes no more.
    long WriteBytes(const uint8_t* buffer, std::size_t count) override;
    // Returns false when the system reports an error on closing.
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    friend OpenResult OpenOldFolder(const std::string& name, FolderFile& file);
    friend bool LockFolderTarget(const std::string& name, FolderFile& lock);
    friend bool CreateNewFolder(const std::string& name, FolderFile& file);
    friend bool CommitNewFolder(FolderFile& file, const std::string& written, const std::string& target);
    int fd_ = -1;
};

// Opens `name` for reading with the deny-read-and-write sharing mode (an
// exclusive advisory lock). Failed when the file is missing, is a directory,
// or is locked by another opener; NotAFile for a pipe, socket or device (a
// pipe could keep the program waiting for ever, a device could feed it
// without end), which is never read.
OpenResult OpenOldFolder(const std::string& name, FolderFile& file);

// Takes the lock of the file `name` that the conversion is to replace, when
// it exists, and holds it in `lock` until the new file is in place. Fails
// when the existing file is read-only, a directory, a pipe or a device, or
// another opener holds a lock on it (also the old file itself, opened above).
bool LockFolderTarget(const std::string& name, FolderFile& lock);

// Creates `name` anew for writing (the name the new file is written under
// until it is complete; a file of that name is replaced).
bool CreateNewFolder(const std::string& name, FolderFile& file);

// Makes the written file reach the disk, closes it and gives it the name
// `target`, replacing the old file in one step. False on any failure.
bool CommitNewFolder(FolderFile& file, const std::string& written, const std::string& target);

#endif
