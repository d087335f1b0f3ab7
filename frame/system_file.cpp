#include "frame/system_file.h"

#include <array>
#include <cstring>

#include "dos/file.h"
#include "frame/locate.h"
#include "frame/run.h"

SystemConfigRecord SystemConfig;

namespace {
std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
}  // namespace

uint32_t SystemCrc32(const uint8_t* bytes, size_t count) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) reg = (reg >> 8) ^ table[(reg ^ bytes[i]) & 0xFF];
  return reg;
}

void SealSystemFile(uint8_t* image) {
  PutLe32(image + SysFile::kInnerCrc, SystemCrc32(image + 11, SysFile::kOuterCrc - 11));
  PutLe32(image + SysFile::kOuterCrc, SystemCrc32(image, SysFile::kOuterCrc));
}

void SystemFileError(const char* message) {
  ClearScreen(7);
  FastWrite(12, 1, 7, std::string(message) + " - run Setup to correct.");
  SetCursorPosition(14, 1);
  Terminate(256 + 2);
}

void ReadSystemFile() {
  CountedString path(SystemDir.view(), 66);
  path += "Mg.Sys";
  if (!FileExists(path)) path = "Mg.Sys";
  char name[256];
  MakeAsciiz(path, name);
  const int handle = FileOpen(name, kOpenReadDenyWrite);
  if (handle < 0) SystemFileError("Can't open control file");
  std::array<uint8_t, SysFile::kSize> image{};
  const int32_t got = FileRead(handle, image.data(), SysFile::kSize);
  if (FileClose(handle) < 0) SystemFileError("Error closing control file");
  if (got < static_cast<int32_t>(SysFile::kSize)) SystemFileError("Read error in control file");
  if (GetLe16(&image[SysFile::kRevision]) != SysFile::kRevisionLevel)
    SystemFileError("System file revision level mismatch");
  if (std::memcmp(&image[SysFile::kFingerprint], "VeLu\0", 5) != 0) SystemFileError("Fingerprint missing or invalid");
  if (SystemCrc32(&image[11], SysFile::kOuterCrc - 11) != GetLe32(&image[SysFile::kInnerCrc]) ||
      SystemCrc32(image.data(), SysFile::kOuterCrc) != GetLe32(&image[SysFile::kOuterCrc]))
    SystemFileError("System data integrity violation");

  const uint8_t* a = &image[SysFile::kOwnAddress];
  SystemConfig.OwnAddress = NetAddress{GetLe16(a), GetLe16(a + 2), GetLe16(a + 4), GetLe16(a + 6)};
  SystemConfig.CountryCode = GetLe16(&image[SysFile::kCountryCode]);
  CountedString first(TextFromZeroTerminated(&image[SysFile::kFirstDir], SysFile::kDirSize).view(), 66);
  CountedString nodelist(TextFromZeroTerminated(&image[SysFile::kNodelistDir], SysFile::kDirSize).view(), 66);
  AddSeparator(first);
  AddSeparator(nodelist);
  SystemConfig.NodelistDir = nodelist.empty() ? first : nodelist;

  const uint32_t options = GetLe32(&image[SysFile::kOptions]);
  SnowCheck = (options & 2) != 0;
  if ((options & 1) && !PromptMark) FastKeyboard = true;  // the fast key repeat has no effect on Linux
}
