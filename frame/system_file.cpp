/*
 * Reads and checks the mail system's settings file, Mg.Sys, and fills the global SystemConfig from
 * it. ReadSystemFile picks the file: the system directory's copy, else the bare name relative to
 * the current directory. CheckSystemFile then reads and validates it, DecodeSystemFields pulls the
 * fields out of the image, and SystemConfigOf turns them into SystemConfig. On any problem
 * SystemFileError logs and shows the message, writes the hint kept in g_settingsHint to standard
 * error and ends the run. EncodeSystemFields, SealSystemFile and NewSystemImage build images for
 * the companion tool and tests.
 */
#include "frame/system_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dos/console.h"
#include "dos/file.h"
#include "dos/host.h"
#include "frame/locate.h"
#include "frame/run.h"
#include "frame/run_report.h"

SystemConfigRecord SystemConfig;

namespace {
// The line written to standard error after the reader's message: the path that was tried and the command
// that makes or replaces a settings file on Linux. Set by ReadSystemFile before it reports a problem.
std::string g_settingsHint;

// Each byte value is shifted right eight times, XORing in the polynomial whenever the bit shifted
// out was set.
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

CountedString InNodelistDir(std::string_view name) {
  // NodelistDir is empty or ends in a separator, so the name can be appended directly.
  CountedString path(SystemConfig.NodelistDir.view(), kPathCapacity);
  path += name;
  return path;
}

uint32_t SystemCrc32(const uint8_t* bytes, size_t count) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  uint32_t reg = 0xFFFFFFFFu;
  // One table lookup per byte: the register's low byte XOR the input byte picks the entry, which
  // is XORed into the register shifted right by 8.
  for (size_t i = 0; i < count; ++i) reg = (reg >> 8) ^ table[(reg ^ bytes[i]) & 0xFF];
  return reg;
}

void SealSystemFile(uint8_t* image) {
  // The inner CRC must be stored first: its bytes at offset 7..10 lie inside the outer CRC's range
  // 0..14,694, but outside its own range, which starts at 11.
  PutLe32(image + SysFile::kInnerCrc, SystemCrc32(image + 11, SysFile::kOuterCrc - 11));
  PutLe32(image + SysFile::kOuterCrc, SystemCrc32(image, SysFile::kOuterCrc));
}

void SystemFileError(const char* message) {
  // Logged before the screen changes; the exit code 2 below makes a quiet run show its held
  // screen.
  RunLog(LogMark::kError, std::string(message) + " - run Setup to correct.");
  if (!g_settingsHint.empty()) RunLog(LogMark::kDetail, g_settingsHint);
  ClearScreen(7);
  FastWrite(12, 1, 7, std::string(message) + " - run Setup to correct.");
  SetCursorPosition(14, 1);
  if (!g_settingsHint.empty()) {
    // On standard error, after what the screen shows so far: the screen keeps the message alone.
    ConFlush();
    const std::string line = g_settingsHint + "\n";
    CurrentHost().WriteErrorOutput(line.data(), line.size());
  }
  EndQuietly(2);
}

namespace {
// A path as the host finds it on disk, made absolute against the current directory for the message.
std::string ShownPath(const CountedString& dosPath) {
  Host& host = CurrentHost();
  std::string path = host.HostPath(dosPath.str());
  if (path.empty() || path[0] != '/') {
    std::string cwd = host.CurrentDirectory();
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    path = cwd + path;
  }
  return path;
}
}  // namespace

std::string SystemFileHint(const std::string& tried, const std::string& alsoTried, bool missing, bool mgSet) {
  const std::string fields = " --nodelist-dir DIR --address ZONE:NET/NODE";
  if (missing) {
    // A path is named once when there is no second place or both are the same; otherwise the hint
    // reads "A or B".
    const std::string where = alsoTried.empty() || alsoTried == tried ? tried : tried + " or " + alsoTried;
    if (!mgSet)
      return "No settings file " + where + "; set MG to the mail system's directory (MG=/srv/fido nodecomp), " +
             "and make its settings file with: mgsys create DIR/Mg.Sys" + fields;
    return "No settings file " + where + "; make one with: mgsys create " + tried + fields;
  }
  return "Read " + tried + "; write a new one with: mgsys create --force " + tried + fields;
}

const char* SystemImageProblem(const SystemImage& image) {
  // The checks run in a fixed order and the first failure wins, so a wrong revision hides any CRC
  // mismatch.
  if (GetLe16(&image[SysFile::kRevision]) != SysFile::kRevisionLevel) return "System file revision level mismatch";
  if (std::memcmp(&image[SysFile::kFingerprint], "VeLu\0", 5) != 0) return "Fingerprint missing or invalid";
  // Either CRC mismatch gives the same message.
  if (SystemCrc32(&image[11], SysFile::kOuterCrc - 11) != GetLe32(&image[SysFile::kInnerCrc]) ||
      SystemCrc32(image.data(), SysFile::kOuterCrc) != GetLe32(&image[SysFile::kOuterCrc]))
    return "System data integrity violation";
  return nullptr;
}

const char* CheckSystemFile(const char* path, SystemImage& image) {
  // Zeroed first, so a short read leaves no stale bytes in the image.
  image.fill(0);
  const int handle = FileOpen(path, kOpenReadDenyWrite);
  if (handle == kNoHandle) return "Can't open control file";
  const int32_t got = FileRead(handle, image.data(), SysFile::kSize);
  // The handle is closed before the length is judged, so a close failure is reported ahead of a
  // short read.
  if (FileClose(handle) < 0) return "Error closing control file";
  // Any count below 14,699, a negative one included, gives the read error.
  if (got < static_cast<int32_t>(SysFile::kSize)) return "Read error in control file";
  return SystemImageProblem(image);
}

SystemFields DecodeSystemFields(const SystemImage& image) {
  SystemFields f;
  const uint8_t* a = &image[SysFile::kOwnAddress];
  // Four consecutive little-endian 16-bit words: zone, net, node, point.
  f.ownAddress = NetAddress{GetLe16(a), GetLe16(a + 2), GetLe16(a + 4), GetLe16(a + 6)};
  f.countryCode = GetLe16(&image[SysFile::kCountryCode]);
  f.firstDir = TextFromZeroTerminated(&image[SysFile::kFirstDir], SysFile::kDirSize).str();
  f.nodelistDir = TextFromZeroTerminated(&image[SysFile::kNodelistDir], SysFile::kDirSize).str();
  f.options = GetLe32(&image[SysFile::kOptions]);
  return f;
}

namespace {
void PutDirText(uint8_t* field, const std::string& text) {
  // Cleared and then filled with at most 63 bytes, so the field's last byte always stays zero. A
  // 70-character text keeps only its first 63.
  std::memset(field, 0, SysFile::kDirSize);
  std::memcpy(field, text.data(), std::min(text.size(), kMaxDirText));
}
}  // namespace

void EncodeSystemFields(SystemImage& image, const SystemFields& fields) {
  PutDirText(&image[SysFile::kFirstDir], fields.firstDir);
  PutDirText(&image[SysFile::kNodelistDir], fields.nodelistDir);
  PutLe16(&image[SysFile::kCountryCode], fields.countryCode);
  uint8_t* a = &image[SysFile::kOwnAddress];
  PutLe16(a, fields.ownAddress.zone);
  PutLe16(a + 2, fields.ownAddress.net);
  PutLe16(a + 4, fields.ownAddress.node);
  PutLe16(a + 6, fields.ownAddress.point);
  PutLe32(&image[SysFile::kOptions], fields.options);
}

SystemImage NewSystemImage() {
  SystemImage image{};
  std::memcpy(&image[SysFile::kFingerprint], "VeLu\0", 5);
  PutLe16(&image[SysFile::kRevision], SysFile::kRevisionLevel);
  SealSystemFile(image.data());
  return image;
}

CountedString NodelistDirOf(const SystemFields& fields) {
  CountedString first(fields.firstDir, 66);
  CountedString nodelist(fields.nodelistDir, 66);
  AddSeparator(first);
  AddSeparator(nodelist);
  // The choice is made after the separators were added; an empty nodelist text selects the first
  // directory.
  return nodelist.empty() ? first : nodelist;
}

SystemConfigRecord SystemConfigOf(const SystemFields& fields, bool promptMark) {
  SystemConfigRecord config;
  config.NodelistDir = NodelistDirOf(fields);
  config.OwnAddress = fields.ownAddress;
  config.CountryCode = fields.countryCode;
  // Both flags have no effect on Linux; they are kept as the settings file asks for them.
  config.SnowCheck = (fields.options & kOptionSnowCheck) != 0;
  // For example, options 3 with promptMark true gives SnowCheck true and FastKeyboard false.
  config.FastKeyboard = (fields.options & kOptionFastKeys) != 0 && !promptMark;
  return config;
}

void ReadSystemFile() {
  CountedString path(SystemDir.view());
  path += "Mg.Sys";
  // Kept so that the file only counts as missing when the system directory lacked it and the
  // fallback was not found either.
  const CountedString inSystemDir = path;
  // The directory that holds the settings file stands in for DOS's current directory from here on:
  // relative paths of the settings and the control file, an empty nodelist directory, the sort's work
  // files and the engine's error report are taken there, wherever the program was started from.
  std::string holder = SystemDir.str();
  if (!FileExists(path)) {
    // The fallback is the bare name, found relative to the current directory, which then becomes
    // the holder.
    path = "Mg.Sys";
    holder.clear();
  }
  // A holder counts as absolute when it starts with '/' or '\\' or has ':' second, as in "C:\MG".
  // Otherwise the host's current directory and '/' are put in front, so an empty holder becomes
  // that directory.
  const bool absolute =
      !holder.empty() && (holder[0] == '/' || holder[0] == '\\' || (holder.size() >= 2 && holder[1] == ':'));
  if (!absolute) holder = CurrentHost().CurrentDirectory() + "/" + holder;
  char name[256];
  MakeAsciiz(path, name);
  SystemImage image;
  // Cleared so a hint from an earlier call cannot reach SystemFileError.
  g_settingsHint.clear();
  if (const char* problem = CheckSystemFile(name, image)) {
    const bool missing = path != inSystemDir &&
                         (LastDosError == DosErr::kFileNotFound || LastDosError == DosErr::kPathNotFound) &&
                         !FileExists(path);
    bool mgSet = false;
    for (const std::string& variable : CurrentHost().Environment())
      if (variable.compare(0, 3, "MG=") == 0) mgSet = variable.size() > 3;
    g_settingsHint = missing ? SystemFileHint(ShownPath(inSystemDir), ShownPath(path), true, mgSet)
                             : SystemFileHint(ShownPath(path), std::string(), false);
    // SystemFileError never returns, so the steps below only run on a valid image.
    SystemFileError(problem);
  }

  // Moved only after the file was read, since the fallback path is relative to the old directory.
  SetWorkingDirectory(holder);

  SystemConfig = SystemConfigOf(DecodeSystemFields(image), PromptMark);
}
