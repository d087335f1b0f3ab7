#include "control/private_lists.h"

#include <array>
#include <string_view>
#include <vector>

#include "dos/console.h"
#include "dos/file.h"
#include "dos/host.h"
#include "frame/colours.h"
#include "frame/error_text.h"
#include "frame/locate.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "keyed/compiled_set.h"
#include "text/text_util.h"

namespace {

constexpr int32_t kCopyBlock = 20000;
constexpr uint8_t kEndOfFileMark = 0x1A;
constexpr uint8_t kDiskWriteError = 101;  // the text of a write that found the disk full

std::array<uint8_t, kCopyBlock> g_copyBuffer;

// A name from the control file, as the host is to open or search it: a relative name lies in the mail
// system's directory. Absolute names and names with a drive letter are the host layer's to map.
CountedString HostName(const CountedString& name) {
  const std::string_view n = name.view();
  const bool absolute = !n.empty() && (n[0] == '/' || n[0] == '\\');
  const bool drive = n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'));
  if (absolute || drive || n.empty()) return CountedString(n, kPathCapacity);
  CountedString path(SystemDir.view(), kPathCapacity);
  path += n;
  return path;
}

// A file handle that is closed when the copy is left, however it is left; close errors are of no
// consequence here.
struct OpenFile {
  int handle = kNoHandle;
  ~OpenFile() {
    if (handle != kNoHandle) FileClose(handle);
  }
};

void ShowProblem(std::string_view text, const CountedString& name, std::string_view after = {}) {
  RunLog(LogMark::kError, std::string(text) + name.str() + std::string(after));
  TextAttr = ErrorColour();
  ConWrite(text);
  ConWrite(name.view());
  ConWrite(after);
  ConWriteLn();
  TextAttr = LabelColour();
}

// "<DOS error text> <doing> <file name>", for a failure of the named file.
void ShowDosProblem(uint16_t code, std::string_view doing, const CountedString& name) {
  CountedString text = ErrorText(static_cast<uint8_t>(code));
  text += doing;
  ShowProblem(text.view(), name);
}

bool HasText(const CountedString& text) { return !text.empty(); }

}  // namespace

CountedString ListDisplayName(const CountedString& name) {
  return CountedString(CapitaliseWords(LowerText(name)).view(), kPathCapacity);
}

CountedString FindNewestList(const CountedString& name) {
  if (name.empty()) return CountedString(kPathCapacity);
  return NewestCandidate(name, HostName(name), true);
}

// Whether the list in place carries the read-only attribute or is a folder.
static bool InPlaceListRefusesWrites(const CountedString& listPath) {
  for (const DirEntry& entry : FindFiles(listPath, DosAttr::kReadOnly | DosAttr::kDirectory)) {
    if (entry.attributes & (DosAttr::kReadOnly | DosAttr::kDirectory)) return true;
  }
  return false;
}

void IncorporateList(const CountedString& source, const CompiledFile& target, int sequence,
                     const CountedString& header) {
  const CountedString shownSource = ListDisplayName(source);
  const CountedString shownTarget = ListDisplayName(InNodelistDir(target.name));
  ConWriteLn();

  if (shownSource == shownTarget) {
    if (sequence != 1) ShowProblem("Unable to copy ", shownSource, " onto itself!");
    return;
  }

  char path[256];
  OpenFile in;
  MakeAsciiz(HostName(source), path);
  in.handle = FileOpen(path, kOpenReadDenyWrite);
  if (in.handle == kNoHandle) {
    ShowDosProblem(LastDosError, " opening ", shownSource);
    return;
  }
  // The list is written under its staged name and put in place with the indexes built from it: until
  // then the list in place stays as the indexes in place know it. A list appended to starts as a copy
  // of the list in place when this run has not staged it yet.
  // A list in place that could not be written over (the read-only attribute, or a folder under its
  // name) is refused now, with the report writing it in place would give, and the run goes on without
  // it: it would otherwise be found only when the set is put in place, and stop the whole run there.
  OpenFile out;
  MakeAsciiz(StagedPath(target), path);
  if (InPlaceListRefusesWrites(InNodelistDir(target.name))) {
    LastDosError = DosErr::kAccessDenied;
  } else if (sequence == 1) {
    out.handle = FileCreate(path, 0);
  } else if (StageCopyOfList(target)) {
    out.handle = FileOpen(path, kOpenReadWriteExclusive);
  }
  if (out.handle == kNoHandle) {
    RunFileFailure(sequence == 1 ? "create" : "open for writing", CurrentHost().HostPath(InNodelistDir(target.name).str()),
                   ErrorText(static_cast<uint8_t>(LastDosError)).str());
    ShowDosProblem(LastDosError, " opening ", shownTarget);
    return;
  }

  if (sequence != 1) {
    const int32_t size = FileSize(out.handle);
    if (size == -1 || FileSeek(out.handle, size, 0) == -1) {
      ShowProblem("Seek error in ", shownTarget);
      return;
    }
  }

  TextAttr = LabelColour();
  ConWrite("Incorporating ");
  TextAttr = ValueColour();
  ConWrite(shownSource.view());
  TextAttr = LabelColour();
  ConWriteLn();

  // A write that fails or comes up short (a full disk), or a failed read, ends the copy with a report,
  // and the run: a list cut short would be compiled as if it were whole, and entries would be lost. The
  // lists and indexes in place stay as they were (exit code 1).
  auto write = [&](const void* bytes, int32_t count) {
    const int32_t written = FileWrite(out.handle, bytes, static_cast<uint32_t>(count));
    if (written == count) return;
    const uint16_t code = written == -1 ? LastDosError : kDiskWriteError;
    RunFileFailure("write", CurrentHost().HostPath(InNodelistDir(target.name).str()),
                   ErrorText(static_cast<uint8_t>(code)).str());
    ShowDosProblem(code, " writing ", shownTarget);
    EndQuietly(1);
  };

  if (HasText(header)) write(header.data(), header.length());
  for (;;) {
    const int32_t got = FileRead(in.handle, g_copyBuffer.data(), kCopyBlock);
    if (got == -1) {
      ShowDosProblem(LastDosError, " reading ", shownSource);
      EndQuietly(1);
    }
    int32_t keep = got;
    while (keep > 1 && g_copyBuffer[static_cast<size_t>(keep - 1)] == kEndOfFileMark) --keep;
    if (keep > 0) write(g_copyBuffer.data(), keep);
    if (got < kCopyBlock) return;
  }
}

void PvtListLine(const CountedString& line, ControlSettings& s) {
  int position = 8;
  const CountedString written = NextWord(line, position);
  const CountedString found = FindNewestList(written);
  if (found.empty()) {
    if (written.empty())
      ShowProblem("Private file name not specified", CountedString());
    else
      ShowProblem("Unable to find ", written);
    return;
  }
  if (s.PrivateListCount < UINT16_MAX) ++s.PrivateListCount;
  IncorporateList(found, kPrivateListFile, s.PrivateListCount, CountedString());
  if (s.PrivateListCount == 1) {
    const uint16_t zone = ParseNumber(NextWord(line, position));
    s.PrivateListZone = zone != 0 ? zone : SystemConfig.OwnAddress.zone;
  }
  s.CompileNodelist = true;
  s.SourcesChanged = true;
}

void PointListLine(const CountedString& line, ControlSettings& s) {
  int position = 10;
  const CountedString written = NextWord(line, position);
  if (written.empty()) return;
  CountedString boss = NextWord(line, position);
  const NetAddress& own = SystemConfig.OwnAddress;
  NetAddress address;
  if (!boss.empty() && ParseAddress(boss, address, own.zone)) {
    s.PointListBoss = NetAddress{address.zone, address.net, address.node, 0};
  } else {
    s.PointListBoss = NetAddress{own.zone, own.net, own.node, 0};
    boss.Clear();
  }
  const CountedString found = FindNewestList(written);
  if (found.empty()) return;
  if (s.PointListCount < UINT16_MAX) ++s.PointListCount;
  CountedString header(66);
  if (!boss.empty()) {
    header = "boss,";
    header += boss;
    header += ",\r\n";
  }
  IncorporateList(found, kPointListFile, s.PointListCount, header);
  s.CompileNodelist = true;
}
