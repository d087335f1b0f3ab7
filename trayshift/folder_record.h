// Folder records of the two releases and the record-by-record conversion.
//
// Both folder files are flat runs of fixed-size records with no header;
// numbers are little-endian. Trayshift does not interpret the fields, it
// moves them, drops the old password area and sets the new 4-byte field.
//
// OldFolderRecord (release 1.99), 135 bytes:
//   offset width  content
//        0    65  first text, zero-terminated
//       65    41  second text, zero-terminated
//      106     1  byte
//      107     4  4-byte field
//      111    17  password area (dropped)
//      128     4  4-byte field
//      132     1  byte
//      133     2  16-bit field
//
// NewFolderRecord (release 1.99b), 122 bytes, cleared before it is filled:
//   offset width  content                                   from old offset
//        0    65  first text, zero-terminated, rest zero       0
//       65    41  second text, zero-terminated, rest zero     65
//      106     1  byte                                        106
//      107     4  4-byte field                                107
//      111     4  new field, FF FF FF FF                      (constant)
//      115     4  4-byte field                                128
//      119     1  byte                                        132
//      120     2  16-bit field                                133
#ifndef TRAYSHIFT_FOLDER_RECORD_H
#define TRAYSHIFT_FOLDER_RECORD_H

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t kOldFolderSize = 135;
constexpr std::size_t kNewFolderSize = 122;
constexpr std::size_t kFirstTextWidth = 65;
constexpr std::size_t kSecondTextWidth = 41;
constexpr std::size_t kPasswordWidth = 17;

struct OldFolderRecord {
    std::array<uint8_t, kFirstTextWidth> FirstText;
    std::array<uint8_t, kSecondTextWidth> SecondText;
    uint8_t FirstByte;
    uint32_t FirstLong;
    std::array<uint8_t, kPasswordWidth> Password;
    uint32_t SecondLong;
    uint8_t SecondByte;
    uint16_t Word;
};

struct NewFolderRecord {
    std::array<uint8_t, kFirstTextWidth> FirstText;
    std::array<uint8_t, kSecondTextWidth> SecondText;
    uint8_t FirstByte;
    uint32_t FirstLong;
    uint32_t NewField;
    uint32_t SecondLong;
    uint8_t SecondByte;
    uint16_t Word;
};

using OldFolderBytes = std::array<uint8_t, kOldFolderSize>;
using NewFolderBytes = std::array<uint8_t, kNewFolderSize>;

OldFolderRecord DecodeOldFolderRecord(const OldFolderBytes& bytes);
NewFolderBytes EncodeNewFolderRecord(const NewFolderRecord& rec);

// Builds the 1.99b record from a 1.99 one: both texts copied up to and
// including their terminating zero (a text with no zero in its field keeps
// its first width-1 bytes and is terminated), the password dropped, the new
// field all bits set, everything else zero.
NewFolderRecord MakeNewFolderRecord(const OldFolderRecord& old);

// Where ConvertFolders reads old records from and writes new ones to.
// ReadBytes returns the number of bytes read, fewer than asked only at the
// end of the file, or -1 on a read error. WriteBytes returns the number of
// bytes written, fewer than asked when the disk is full, or -1 on an error.
class FolderSource {
public:
    virtual ~FolderSource() = default;
    virtual long ReadBytes(uint8_t* buffer, std::size_t count) = 0;
};

class FolderSink {
public:
    virtual ~FolderSink() = default;
    virtual long WriteBytes(const uint8_t* buffer, std::size_t count) = 0;
};

enum class ConvertResult { Done, ReadError, WriteError };

// Converts every whole old record of `source` into `sink`; a trailing piece
// shorter than one record is ignored. `count` is the number of records
// written when it returns, whatever the result.
ConvertResult ConvertFolders(FolderSource& source, FolderSink& sink, unsigned long& count);

#endif
