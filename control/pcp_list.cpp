#include "control/pcp_list.h"

#include "control/line_reader.h"
#include "dos/console.h"
#include "dos/file.h"
#include "dos/host.h"
#include "frame/colours.h"
#include "frame/error_text.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "keyed/compiled_set.h"
#include "text/text_util.h"

namespace {

constexpr uint8_t kDiskWriteError = 101;  // the text of a write that found the disk full

// The staged Pcp.MGa while it is written: removed unless it was finished, however the run goes on. A
// finished list stays under its staged name for the commit of the set.
class StagedList {
 public:
  StagedList() {
    char path[256];
    MakeAsciiz(StagedPath(kPcpListFile), path);
    handle_ = FileCreate(path, 0);
    created_ = handle_ != kNoHandle;
  }
  ~StagedList() {
    Close();
    if (created_ && !placed_) {
      char path[256];
      MakeAsciiz(StagedPath(kPcpListFile), path);
      FileDelete(path);
    }
  }
  StagedList(const StagedList&) = delete;
  StagedList& operator=(const StagedList&) = delete;

  bool created() const { return created_; }
  // Writes one record; false (with the DOS code, or that of a full disk) when it fails or comes up short.
  bool Write(const PcpRecord& record, uint16_t& code) {
    const PcpRecordBytes bytes = EncodePcpRecord(record);
    const int32_t written = FileWrite(handle_, bytes.data(), kPcpRecordSize);
    if (written == kPcpRecordSize) return true;
    code = written == -1 ? LastDosError : kDiskWriteError;
    return false;
  }
  // Closes the finished list, which the commit of the set then puts in place; false with the DOS code
  // when the close fails (the list may then not be whole).
  bool Place(uint16_t& code) {
    const bool closed = handle_ == kNoHandle || FileClose(handle_) != -1;
    handle_ = kNoHandle;
    placed_ = closed;
    if (!closed) code = LastDosError;
    if (placed_) StagedMemberComplete(kPcpListFile);
    return placed_;
  }

 private:
  void Close() {
    if (handle_ != kNoHandle) FileClose(handle_);  // a close error is of no consequence to the list
    handle_ = kNoHandle;
  }
  int handle_ = kNoHandle;
  bool created_ = false;
  bool placed_ = false;
};

// Shows the area code at the cursor without moving it, over the one shown before.
void ShowAreaCode(uint16_t areaCode) {
  FastWrite(ConWhereY(), ConWhereX(), ValueColour(), NumberText(areaCode).view());
}

// The compilation of one list: the record in progress and the file it goes to.
struct PcpCompile {
  PcpRecord record;
  StagedList& list;
  uint16_t failure = 0;  // the DOS code of a failed write
  bool failed = false;

  void Flush() {
    if (!failed && record.AreaCode != 0) failed = !list.Write(record, failure);
  }

  void Line(CountedString line) {
    UpperInPlace(line);
    if (line.empty()) return;
    int position = 1;
    const CountedString first = NextWord(line, position);
    if (first == "NODE" || first == "PREFIX") {
      Flush();
      if (first == "NODE") {
        record = PcpRecord{};
        record.DialString = "*Pcp*";
        record.DialString += NextWord(line, position);
        record.DialString += "/";
        record.DialString += NextWord(line, position).view().substr(0, 2);
        record.DialString += "*";
      } else {
        record.AreaCode = 0;
        record.Exchanges.fill(0);
        record.DialString += NextWord(line, position);
      }
      return;
    }
    if (!HasDigit(first)) return;
    int errorPosition = 0;
    const uint16_t areaCode = static_cast<uint16_t>(ReadNumber(first, &errorPosition));
    // An area code of 0 marks a record without one: its exchanges would go to the next area code's.
    if (errorPosition != 0 || areaCode == 0) return;
    if (record.AreaCode == 0) {
      record.AreaCode = areaCode;
      ShowAreaCode(areaCode);
    } else if (record.AreaCode != areaCode) {
      Flush();
      record.AreaCode = areaCode;
      record.Exchanges.fill(0);
      ShowAreaCode(areaCode);
    }
    for (;;) {
      const CountedString word = NextWord(line, position);
      if (word.empty()) break;
      const int32_t exchange = ReadNumber(word, &errorPosition);
      if (errorPosition == 0) AddExchange(record, static_cast<uint16_t>(exchange));
    }
  }
};

}  // namespace

PcpRecordBytes EncodePcpRecord(const PcpRecord& r) {
  PcpRecordBytes out{};
  PutLe16(out.data(), r.AreaCode);
  for (size_t i = 0; i < r.Exchanges.size(); ++i) out[2 + i] = r.Exchanges[i];
  const int n = r.DialString.length() > 40 ? 40 : r.DialString.length();
  out[102] = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) out[static_cast<size_t>(103 + i)] = r.DialString[i];
  return out;
}

void AddExchange(PcpRecord& r, uint16_t e) {
  if (e < 200 || e > 999) return;
  const int bit = e - 200;
  r.Exchanges[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(1u << (bit % 8));
}

void CompilePcpList() {
  if (!FileExists(InNodelistDir("Pcp.Dat"))) return;
  LineReader reader;
  if (ReaderOpen(reader, InNodelistDir("pcp.dat"), kTextBlockSize) != 0) return;
  ReaderGuard closeReader(reader);

  StagedList list;
  PcpCompile pcp{PcpRecord{}, list};
  if (list.created()) {
    TextAttr = LabelColour();
    ConWrite("Processing PCP list, area code: ");
    bool ended = false;
    while (!ended && !pcp.failed) {
      const CountedString line = ReaderNextLine(reader);
      ended = ReaderAtEnd(reader);
      pcp.Line(line);
    }
    pcp.Flush();
    if (!pcp.failed) pcp.failed = !list.Place(pcp.failure);
  }

  TextAttr = LabelColour();
  ConWriteLn();
  if (pcp.failed) {
    TextAttr = ErrorColour();
    RunFileFailure("write", CurrentHost().HostPath(InNodelistDir(kPcpListFile.name).str()),
                   ErrorText(static_cast<uint8_t>(pcp.failure)).str());
    ConWrite(ErrorText(static_cast<uint8_t>(pcp.failure)).view());
    ConWrite(" writing ");
    ConWriteLn(InNodelistDir(kPcpListFile.name).view());
    TextAttr = LabelColour();
  }
  ConWriteLn();
}
