// The database stamp and the open flag.
#include "keyed/stamp.h"

#include <cstring>

#include "dos/file.h"
#include "frame/system_file.h"
#include "keyed/compiled_files.h"
#include "keyed/data_file.h"
#include "keyed/db_fatal.h"
#include "text/text_util.h"

bool DatabaseOpen = false;

namespace {

// The stamp block starts at record 0 byte 256; the zone block lies 16 bytes into it, at 272.
constexpr int32_t kStampOffset = kStampBlockOffset;
constexpr int32_t kZoneOffset = 272;
constexpr uint32_t kZoneBytes = 34;  // MaxZone and ZoneSet
// 272 − 256 + 34 = 50, so the MaxZone word and the 32-byte zone set fill the block to its last
// byte, and StampBlock's zone writes stay inside the array.
static_assert(kZoneOffset - kStampOffset + kZoneBytes == kStampBlockSize, "the zones end the stamp block");

// FileRead's result is compared with the count asked for, so a short read at the end of the file
// fails just as an error does.
bool ReadExactly(int handle, void* buffer, uint32_t count) {
  return FileRead(handle, buffer, count) == static_cast<int32_t>(count);
}

bool WriteExactly(int handle, const void* buffer, uint32_t count) {
  return FileWrite(handle, buffer, count) == static_cast<int32_t>(count);
}

}  // namespace

void StampRead(DatabaseStamp& stamp) { StampReadFrom(InNodelistDir(kNodeIndexFile.name), stamp); }

void StampReadFrom(const CountedString& nodeIndexPath, DatabaseStamp& stamp) {
  CountedString& extension = stamp.SourceExtension;
  char path[256];
  MakeAsciiz(nodeIndexPath, path);
  const int handle = FileOpen(path, kOpenReadDenyWrite);
  if (handle == kNoHandle) {
    extension.Clear();
    return;
  }
  // Zeroed, so a failed read of the extension leaves a length byte of 0 and the extension comes
  // out empty.
  uint8_t ext[4] = {};
  uint8_t version[2] = {};
  uint8_t swe = 0;
  uint8_t modem[2] = {};
  bool read = FileSeek(handle, kStampOffset, 0) != -1;
  if (read) {
    read = ReadExactly(handle, ext, 4);
    // The extension is taken as far as it came: a counted string of at most 3 characters.
    extension.Assign(std::string_view(reinterpret_cast<const char*>(ext + 1), ext[0] > 3 ? 3 : ext[0]));
    read = read && ReadExactly(handle, version, 2);
    read = read && ReadExactly(handle, &swe, 1);
    read = read && ReadExactly(handle, modem, 2);
  }
  // A failed seek or read marks the stamp incompatible and leaves the version, SwePulse,
  // ModemValue and the zones as they were.
  if (!read) {
    stamp.Incompatible = true;
  } else {
    stamp.VersionMajor = version[0];
    stamp.VersionMinor = version[1];
    stamp.SwePulse = swe;
    stamp.ModemValue = GetLe16(modem);
    // For stamps 2.0 to 2.2 the pulse byte is not used and SwePulse is taken as 0; from 2.3 on,
    // the byte read is kept.
    if (stamp.VersionMajor == 2 && stamp.VersionMinor < 3) stamp.SwePulse = 0;
    // Only 2.1 through 2.4 count as compatible: a 2.0 or 2.5 stamp, or one of major 3, sets the
    // flag although its fields were still taken.
    stamp.Incompatible = !(stamp.VersionMajor == 2 && stamp.VersionMinor >= 1 && stamp.VersionMinor <= 4);
    // A failed seek to the zones leaves them untouched and does not mark the stamp incompatible.
    if (FileSeek(handle, kZoneOffset, 0) != -1) {
      uint8_t zones[kZoneBytes];
      // current starts as the values already held, laid out as in the file, so a short read
      // overlays only its front. For example, 10 bytes read replace MaxZone and the first 8
      // zone-set bytes, leaving the other 24 as they were.
      uint8_t current[kZoneBytes];
      PutLe16(current, stamp.MaxZone);
      std::memcpy(current + 2, stamp.ZoneSet.data(), stamp.ZoneSet.size());
      const int32_t got = FileRead(handle, zones, kZoneBytes);
      // Whatever part of the block arrived replaces the values held.
      if (got > 0) std::memcpy(current, zones, static_cast<size_t>(got));
      stamp.MaxZone = GetLe16(current);
      std::memcpy(stamp.ZoneSet.data(), current + 2, stamp.ZoneSet.size());
    }
  }
  FileClose(handle);
}

void StampWrite(const DatabaseStamp& stamp) {
  // Nothing when the index cannot be opened; a stamp that is begun but not written whole would let a set
  // of mixed or partial values pass for current, so that ends the run as any failed index write does.
  const CountedString nodeIndexPath = InNodelistDir(kNodeIndexFile.name);
  char path[256];
  MakeAsciiz(nodeIndexPath, path);
  const int probe = FileOpen(path, kOpenReadWriteExclusive);
  if (probe == kNoHandle) return;
  // The probe is closed before the write, since the two-argument StampWrite opens the file again
  // with its own handle.
  FileClose(probe);
  if (!StampWrite(stamp, nodeIndexPath)) {
    DatabaseFatal(LastDosError, nodeIndexPath, 0);
  }
}

bool StampClear(const CountedString& nodeIndex) {
  char path[256];
  MakeAsciiz(nodeIndex, path);
  const int handle = FileOpen(path, kOpenReadWriteExclusive);
  if (handle == kNoHandle) return false;
  // Four zero bytes wipe the length byte and the three extension characters; the version, pulse,
  // modem and zone bytes stay.
  const uint8_t none[4] = {};
  const bool cleared =
      FileSeek(handle, kStampOffset, 0) != -1 && WriteExactly(handle, none, sizeof none) && FileCommit(handle) != -1;
  return FileClose(handle) != -1 && cleared;
}

bool StampWrite(const DatabaseStamp& stamp, const CountedString& nodeIndex) {
  char path[256];
  MakeAsciiz(nodeIndex, path);
  const int handle = FileOpen(path, kOpenReadWriteExclusive);
  if (handle == kNoHandle) return false;
  // The block is built in full before the file is touched, so one write puts all 50 bytes at
  // offset 256.
  const std::array<uint8_t, kStampBlockSize> block = StampBlock(stamp);
  const bool written = FileSeek(handle, kStampOffset, 0) != -1 && WriteExactly(handle, block.data(), kStampBlockSize);
  return FileClose(handle) != -1 && written;
}

std::array<uint8_t, kStampBlockSize> StampBlock(const DatabaseStamp& stamp) {
  std::array<uint8_t, kStampBlockSize> block{};
  // Lower-cased, then stored with its length in byte 0 and its characters from byte 1 (file bytes
  // 256..259).
  const CountedString extension(LowerText(stamp.SourceExtension).view(), 3);
  block[0] = static_cast<uint8_t>(extension.length());
  std::memcpy(block.data() + 1, extension.data(), static_cast<size_t>(extension.length()));
  // The version written is always kStampMajor.kStampMinor, whatever VersionMajor and VersionMinor
  // hold; block bytes 9..15 stay zero from the initialiser.
  block[4] = kStampMajor;
  block[5] = kStampMinor;
  block[6] = stamp.SwePulse;
  PutLe16(block.data() + 7, stamp.ModemValue);
  // The zones start 16 bytes into the block: MaxZone little-endian, then the 32 zone-set bytes up
  // to byte 49.
  uint8_t* zones = block.data() + (kZoneOffset - kStampOffset);
  PutLe16(zones, stamp.MaxZone);
  std::memcpy(zones + 2, stamp.ZoneSet.data(), stamp.ZoneSet.size());
  return block;
}
