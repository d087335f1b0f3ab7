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
    friend bool OpenOldFolder(const std::string& name, FolderFile& file);
    friend bool CreateNewFolder(const std::string& name, FolderFile& file);
    int fd_ = -1;
};

// Opens `name` for reading with the deny-read-and-write sharing mode (an
// exclusive advisory lock). Fails when the file is missing, is a directory,
// or is locked by another opener.
bool OpenOldFolder(const std::string& name, FolderFile& file);

// Creates `name` anew for writing, replacing an existing file. Fails when
// the existing file is read-only or a directory, or another opener holds a
// lock on it (also the old file itself, opened above).
bool CreateNewFolder(const std::string& name, FolderFile& file);

#endif
