// The database stamp and the open flag.
#include "keyed/stamp.h"

#include <cstring>

#include "dos/file.h"
#include "frame/system_file.h"
#include "text/text_util.h"

bool DatabaseOpen = false;
CountedString SourceExtension(3);
uint8_t StampVersionMajor = kStampMajor;
uint8_t StampVersionMinor = kStampMinor;
uint8_t SwePulse = 0;
uint16_t ModemValue = 0;
uint16_t MaxZone = 0;
std::array<uint8_t, 32> ZoneSet{};
bool StampIncompatible = false;

namespace {

constexpr int32_t kStampOffset = 256;
constexpr int32_t kZoneOffset = 272;
constexpr uint32_t kZoneBytes = 34;  // MaxZone and ZoneSet

CountedString NodeIndexPath() {
  CountedString name(SystemConfig.NodelistDir.view());
  name += "Nodelist.Mgx";
  return name;
}

bool ReadExactly(int handle, void* buffer, uint32_t count) {
  return FileRead(handle, buffer, count) == static_cast<int32_t>(count);
}

bool WriteExactly(int handle, const void* buffer, uint32_t count) {
  return FileWrite(handle, buffer, count) == static_cast<int32_t>(count);
}

}  // namespace

void StampRead(CountedString& extension) { StampReadFrom(NodeIndexPath(), extension); }

void StampWrite() { StampWriteTo(NodeIndexPath()); }

void StampReadFrom(const CountedString& nodeIndexPath, CountedString& extension) {
  char path[256];
  MakeAsciiz(nodeIndexPath, path);
  const int handle = FileOpen(path, kOpenReadDenyWrite);
  if (handle <= 0) {
    extension.Clear();
    return;
  }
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
  if (!read) {
    StampIncompatible = true;
  } else {
    StampVersionMajor = version[0];
    StampVersionMinor = version[1];
    SwePulse = swe;
    ModemValue = GetLe16(modem);
    if (StampVersionMajor == 2 && StampVersionMinor < 3) SwePulse = 0;
    StampIncompatible = !(StampVersionMajor == 2 && StampVersionMinor >= 1 && StampVersionMinor <= 4);
    if (FileSeek(handle, kZoneOffset, 0) != -1) {
      uint8_t zones[kZoneBytes];
      uint8_t current[kZoneBytes];
      PutLe16(current, MaxZone);
      std::memcpy(current + 2, ZoneSet.data(), ZoneSet.size());
      const int32_t got = FileRead(handle, zones, kZoneBytes);
      // Whatever part of the block arrived replaces the values held.
      if (got > 0) std::memcpy(current, zones, static_cast<size_t>(got));
      MaxZone = GetLe16(current);
      std::memcpy(ZoneSet.data(), current + 2, ZoneSet.size());
    }
  }
  FileClose(handle);
}

void StampWriteTo(const CountedString& nodeIndexPath) {
  char path[256];
  MakeAsciiz(nodeIndexPath, path);
  const int handle = FileOpen(path, kOpenReadWriteExclusive);
  if (handle <= 0) return;
  SourceExtension = LowerText(SourceExtension);
  if (FileSeek(handle, kStampOffset, 0) != -1) {
    uint8_t ext[4] = {};
    ext[0] = static_cast<uint8_t>(SourceExtension.length());
    std::memcpy(ext + 1, SourceExtension.data(), static_cast<size_t>(SourceExtension.length()));
    const uint8_t version[2] = {kStampMajor, kStampMinor};
    uint8_t modem[2];
    PutLe16(modem, ModemValue);
    const bool written = WriteExactly(handle, ext, 4) && WriteExactly(handle, version, 2) &&
                         WriteExactly(handle, &SwePulse, 1) && WriteExactly(handle, modem, 2);
    if (written && FileSeek(handle, kZoneOffset, 0) != -1) {
      uint8_t zones[kZoneBytes];
      PutLe16(zones, MaxZone);
      std::memcpy(zones + 2, ZoneSet.data(), ZoneSet.size());
      FileWrite(handle, zones, kZoneBytes);
    }
  }
  FileClose(handle);
}
