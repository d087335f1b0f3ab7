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

#include <cstddef>
#include <cstdint>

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

struct SystemConfigRecord {
  CountedString NodelistDir{66};  // empty (the current directory) or ending in a separator
  NetAddress OwnAddress;
  uint16_t CountryCode = 0;
};
extern SystemConfigRecord SystemConfig;

// CRC-32 as the settings file keeps it: reflected polynomial 0xEDB88320, preset 0xFFFFFFFF, no final
// inversion (the complement of the common CRC-32 check value).
uint32_t SystemCrc32(const uint8_t* bytes, size_t count);
// Recomputes and stores both CRC values of a settings-file image (used by the companion tool and tests).
void SealSystemFile(uint8_t* image);

void ReadSystemFile();
[[noreturn]] void SystemFileError(const char* message);
