// The system file "Mg.Sys": the mail system's settings, written by its configuration program and only
// read here. ReadSystemFile checks length, revision, fingerprint and both CRC-32 values and takes the
// settings NODECOMP needs; any problem replaces the screen with a message and ends the run (exit code 2).
//
// Layout (little-endian; read as exactly 14,699 bytes):
//   offset    size  content
//   0         5     fingerprint "VeLu" and a zero byte
//   5         2     revision level 0x0100
//   7         4     CRC-32 of bytes 11..14,694
//   9,406     64    first directory, zero-terminated
//   9,903     64    nodelist directory, zero-terminated (empty: the first directory)
//   9,974     2     telephone country code
//   9,976     8     own address: zone, net, node, point (first of a table of 11 addresses)
//   10,064    4     option bits: bit 0 fast key repeat, bit 1 wait for retrace
//   14,695    4     CRC-32 of bytes 0..14,694
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/counted_string.h"
#include "text/text_util.h"

namespace SysFile {
constexpr size_t kSize = 14699;
constexpr size_t kFingerprint = 0;
constexpr size_t kRevision = 5;
constexpr size_t kInnerCrc = 7;
constexpr size_t kFirstDir = 9406;
constexpr size_t kNodelistDir = 9903;
constexpr size_t kDirSize = 64;
constexpr size_t kCountryCode = 9974;
constexpr size_t kOwnAddress = 9976;
constexpr size_t kOptions = 10064;
constexpr size_t kOuterCrc = 14695;
constexpr uint16_t kRevisionLevel = 0x0100;
}  // namespace SysFile

// The settings NODECOMP takes from the system file, filled once at start-up and not changed afterwards.
struct SystemConfigRecord {
  CountedString NodelistDir{66};  // empty (the current directory) or ending in a separator
  NetAddress OwnAddress;
  uint16_t CountryCode = 0;   // the system's own telephone country code
  bool FastKeyboard = false;  // the reader switched the fast key repeat on (no effect on Linux)
  bool SnowCheck = false;     // wait for the retrace on video access (no effect on Linux)
};
extern SystemConfigRecord SystemConfig;

// The path of a file in the nodelist directory: NodelistDir followed by the name (up to 255 characters).
CountedString InNodelistDir(std::string_view name);

// CRC-32 as the settings file keeps it: reflected polynomial 0xEDB88320, preset 0xFFFFFFFF, no final
// inversion (the complement of the common CRC-32 check value).
uint32_t SystemCrc32(const uint8_t* bytes, size_t count);
// Recomputes and stores both CRC values of a settings-file image (used by the companion tool and tests).
void SealSystemFile(uint8_t* image);

// The settings NODECOMP takes from the file, as the fields hold them (directory texts without the
// separator the reader adds).
struct SystemFields {
  std::string firstDir;     // at most 64 characters
  std::string nodelistDir;  // at most 64 characters
  NetAddress ownAddress;
  uint16_t countryCode = 0;
  uint32_t options = 0;  // bit 0 fast key repeat, bit 1 wait for retrace
};
constexpr uint32_t kOptionFastKeys = 1;
constexpr uint32_t kOptionSnowCheck = 2;
// Longest directory text a field takes: 64 bytes with the terminating zero.
constexpr size_t kMaxDirText = SysFile::kDirSize - 1;

using SystemImage = std::array<uint8_t, SysFile::kSize>;

// Reads the first 14,699 bytes of the file at path (a DOS path) through the file layer and runs the
// reader's checks in its order. Returns nullptr when the file is valid, else the message that names the
// first problem ("Can't open control file", "Error closing control file", "Read error in control file",
// "System file revision level mismatch", "Fingerprint missing or invalid", "System data integrity
// violation").
const char* CheckSystemFile(const char* path, SystemImage& image);
// The checks after reading: revision, fingerprint, both CRC values. nullptr when the image is valid.
const char* SystemImageProblem(const SystemImage& image);

SystemFields DecodeSystemFields(const SystemImage& image);
// Stores the fields (directory texts cut to 63 characters) and leaves every other byte alone; the CRC
// values are not touched (SealSystemFile does that).
void EncodeSystemFields(SystemImage& image, const SystemFields& fields);
// An image of zero bytes with the fingerprint and the revision level, sealed.
SystemImage NewSystemImage();
// NodelistDir as the reader derives it: the nodelist directory, else the first directory, each given a
// trailing separator when not empty.
CountedString NodelistDirOf(const SystemFields& fields);
// SystemConfig as the reader fills it from the fields: the nodelist directory as NodelistDirOf gives it,
// the own address, the country code and the option bits; the fast key repeat only when promptMark is false
// (a PROMPT that begins with "$m").
SystemConfigRecord SystemConfigOf(const SystemFields& fields, bool promptMark);

// Ends the run when the file is missing or invalid: the message with " - run Setup to correct." on row 12
// of a cleared screen, the cursor on row 14; then one more line on standard error (SystemFileHint) naming
// the path that was tried and the companion tool's command that makes or replaces the file.
void ReadSystemFile();
[[noreturn]] void SystemFileError(const char* message);
// The extra line, with host paths: for a missing file the places looked in (the system directory's
// Mg.Sys, then the current directory's) and "mgsys create"; for an invalid one the file that was read
// and "mgsys create --force". A missing file when MG is not set (mgSet false) was looked for beside the
// installed program: the hint then asks for MG, the mail system's directory, rather than proposing a
// settings file there.
std::string SystemFileHint(const std::string& tried, const std::string& alsoTried, bool missing, bool mgSet = true);
