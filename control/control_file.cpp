#include "control/control_file.h"

#include <string_view>

#include "control/dial_entry.h"
#include "control/line_reader.h"
#include "control/pcp_list.h"
#include "control/private_lists.h"
#include "dos/console.h"
#include "dos/file.h"
#include "frame/colours.h"
#include "frame/error_text.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "keyed/compiled_set.h"
#include "keyed/engine.h"
#include "text/text_util.h"

namespace {

constexpr int kMaxZones = 255;

// The dial table while it is written under its staged names. The commit of the compiled set puts it in
// place with the rest of the set; when the run ends before (a fatal error of the engine), the staged files
// go.
class DialTable {
 public:
  DialTable() = default;
  // Creates both files; ends the run with "Can't create files." when either cannot be created. That is a
  // failure (exit code 1, as every file that cannot be created or written), and the file and the reason
  // go to standard error and the log: the message itself names neither.
  void Create() {
    DataCreate(data_, StagedPath(kDialDataFile), kDialDataFile.recordSize);
    const CompiledFile* failed = &kDialDataFile;
    if (DbOk) {
      IndexCreate(index_, StagedPath(kDialIndexFile), kDialIndexFile.keyLength, kDialIndexFile.duplicates);
      failed = &kDialIndexFile;
    }
    if (!DbOk) {
      RunFileFailure("create", CurrentHost().HostPath(StagedPath(*failed).str()),
                     ErrorText(static_cast<uint8_t>(LastDosError)).str());
      FatalError("Can't create files.", 1);
    }
  }
  ~DialTable() {
    if (finished_) return;
    if (index_.data.handle != kNoHandle) FileClose(index_.data.handle);
    if (data_.handle != kNoHandle) FileClose(data_.handle);
    for (const CompiledFile* file : {&kDialIndexFile, &kDialDataFile}) {
      char path[256];
      MakeAsciiz(StagedPath(*file), path);
      if (FileExists(StagedPath(*file))) FileDelete(path);
    }
  }
  DialTable(const DialTable&) = delete;
  DialTable& operator=(const DialTable&) = delete;

  // Stores a new entry under the key. A key that is already present keeps its entry; the record written
  // for the refused one stays in the data file, unreferenced.
  void Add(const CountedString& key, const CountedString& text, int16_t cost, uint16_t speed) {
    DialEntry entry;
    entry.DialText = text;
    entry.Cost = cost;
    entry.Speed = speed;
    const DialRecordBytes bytes = EncodeDialEntry(entry);
    int32_t record = 0;
    RecordAdd(data_, record, bytes.data());
    CountedString k(key.view(), kDialKeyLength);
    KeyAdd(index_, record, k);
  }

  // The record of the entry with exactly this key (cut to the key length), or 0 when there is none.
  int32_t Find(const CountedString& key) {
    CountedString k = key;
    int32_t record = 0;
    KeyFind(index_, record, k);
    return DbOk ? record : 0;
  }
  DialEntry Get(int32_t record) {
    DialRecordBytes bytes{};
    RecordGet(data_, record, bytes.data());
    return DecodeDialEntry(bytes.data());
  }
  void Put(int32_t record, const DialEntry& entry) {
    const DialRecordBytes bytes = EncodeDialEntry(entry);
    RecordPut(data_, record, bytes.data());
  }

  // Closes both files; they stay under their staged names for the commit of the set.
  void Finish() {
    DataClose(data_);
    IndexClose(index_);
    finished_ = true;
    StagedMemberComplete(kDialIndexFile);
    StagedMemberComplete(kDialDataFile);
  }

 private:
  DataFile data_;
  IndexFile index_;
  bool finished_ = false;
};

bool BeginsWith(const CountedString& line, std::string_view keyword) {
  return line.view().substr(0, keyword.size()) == keyword;
}

// The 1-based position right after the keyword's first occurrence in the line, or 0 when it is absent.
int AfterContained(const CountedString& line, std::string_view keyword) {
  const size_t at = line.view().find(keyword);
  return at == std::string_view::npos ? 0 : static_cast<int>(at + keyword.size()) + 1;
}

// Reads the block lines that follow a DIAL, COST or MODEM line, without changing their case, up to a line
// whose first word is END in any case. Calls handle(line, first word, position after it) for every other
// non-empty line. Returns true when the file ended (or a read failed) in the block or right after it.
template <typename Handle>
bool ReadBlock(LineReader& reader, Handle handle) {
  for (;;) {
    const CountedString line = ReaderNextLine(reader);
    const bool atEnd = ReaderAtEnd(reader);
    if (!line.empty()) {
      int position = 0;
      const CountedString first = NextWord(line, position);
      if (UpperText(first) == "END") return atEnd;
      handle(line, first, position);
    }
    if (atEnd) return true;
  }
}

bool DialKeyword(const CountedString& line, LineReader& reader, DialTable& table) {
  int position = 5;
  const CountedString domestic = NextWord(line, position);
  if (!domestic.empty()) table.Add("DOM", domestic, 0, 0);
  const CountedString international = NextWord(line, position);
  if (!international.empty()) table.Add("INTL", international, 0, 0);
  return ReadBlock(reader, [&](const CountedString& blockLine, const CountedString& prefix, int at) {
    if (!HasDigit(prefix)) return;
    table.Add(prefix, NextWord(blockLine, at), kNoCost, 0);
  });
}

// Sets the cost of the "DOM" or "INTL" entry, making one without a dial text when there is none.
void SetCost(DialTable& table, const char* key, const CountedString& word) {
  if (!HasDigit(word)) return;
  const int16_t cost = static_cast<int16_t>(ParseNumber(word));
  const int32_t record = table.Find(key);
  if (record == 0) {
    table.Add(key, CountedString(), cost, 0);
    return;
  }
  DialEntry entry = table.Get(record);
  entry.Cost = cost;
  table.Put(record, entry);
}

bool CostKeyword(const CountedString& line, LineReader& reader, DialTable& table) {
  int position = 5;
  SetCost(table, "DOM", NextWord(line, position));
  SetCost(table, "INTL", NextWord(line, position));
  return ReadBlock(reader, [&](const CountedString& blockLine, const CountedString& prefix, int at) {
    const CountedString costWord = NextWord(blockLine, at);
    const CountedString speedWord = NextWord(blockLine, at);
    const int32_t record = table.Find(prefix);
    if (record == 0) {
      table.Add(prefix, "=", HasDigit(costWord) ? static_cast<int16_t>(ParseNumber(costWord)) : 0,
                HasDigit(speedWord) ? ParseNumber(speedWord) : 0);
      return;
    }
    DialEntry entry = table.Get(record);
    if (HasDigit(costWord)) entry.Cost = static_cast<int16_t>(ParseNumber(costWord));
    if (HasDigit(speedWord)) entry.Speed = ParseNumber(speedWord);
    table.Put(record, entry);
  });
}

// Every run of digits in the words after "USE ZONE" is one zone; '1-3' gives zones 1 and 3.
void UseZoneKeyword(const CountedString& line, int position, ControlSettings& s) {
  ConWriteLn();
  TextAttr = LabelColour();
  ConWrite("Using zone: ");
  for (;;) {
    const CountedString word = NextWord(line, position);
    if (word.empty()) break;
    int i = 0;
    while (i < word.length()) {
      if (word[i] < '0' || word[i] > '9') {
        ++i;
        continue;
      }
      const int start = i;
      while (i < word.length() && word[i] >= '0' && word[i] <= '9') ++i;
      const CountedString run(word.view().substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      if (s.ZoneCount >= kMaxZones) continue;  // a full list takes no more zones
      s.ZoneList[s.ZoneCount++] = ParseNumber(run);
      TextAttr = ValueColour();
      ConWrite(" ");
      ConWrite(run.view());
    }
  }
  TextAttr = LabelColour();
  ConWriteLn();
}

void PhoneKeyword(const CountedString& line, uint16_t lineNumber, ControlSettings& s) {
  int position = 6;
  PhoneOverride phone;
  const CountedString address = NextWord(line, position);
  if (!ParseAddress(address, phone.address, SystemConfig.OwnAddress.zone)) {
    RunWarning(ControlFileName(), lineNumber, "PHONE '" + address.str() + "' is no address: the line is ignored");
    return;
  }
  phone.number = NextWord(line, position);
  phone.line = lineNumber;
  if (phone.number.empty()) RunWarning(ControlFileName(), lineNumber, "PHONE without a number: the line is ignored");
  s.PhoneOverrides.push_back(phone);
}

// Handles one upper-cased, non-empty line by the first keyword it matches. Returns true when a block
// keyword met the end of the file.
bool HandleLine(const CountedString& line, LineReader& reader, DialTable& table, ControlSettings& s) {
  if (BeginsWith(line, "DIAL")) return DialKeyword(line, reader, table);
  if (BeginsWith(line, "COST")) return CostKeyword(line, reader, table);
  if (const int position = AfterContained(line, "USE ZONE")) {
    UseZoneKeyword(line, position, s);
  } else if (BeginsWith(line, "PVTLIST")) {
    PvtListLine(line, s);
  } else if (BeginsWith(line, "POINTLIST")) {
    PointListLine(line, s);
  } else if (BeginsWith(line, "PHONE")) {
    PhoneKeyword(line, reader.LineNumber, s);
  } else if (AfterContained(line, "SWEPULSE")) {
    s.SwePulse = 1;
  } else if (BeginsWith(line, "MODEM")) {
    s.ModemValue = reader.LineNumber;
    return ReadBlock(reader, [](const CountedString&, const CountedString&, int) {});
  } else if (BeginsWith(line, "CHARSET")) {
    // The character set of a list, for mglookup's texts: nothing the compilation uses, and no misspelling.
  } else {
    RunWarning(ControlFileName(), reader.LineNumber,
               "'" + line.str().substr(0, 40) + "' matches no keyword: the line is ignored");
  }
  return false;
}

}  // namespace

std::string ControlFileName() { return CurrentHost().HostPath(InNodelistDir("MGNODE.CTL").str()); }

void ProcessControlFile(ControlSettings& s) {
  LineReader reader;
  if (ReaderOpen(reader, InNodelistDir("MGNODE.CTL"), kTextBlockSize) != 0) {
    EndWithMessage("Can't find the nodelist control file: MGNODE.CTL", 2);
  }
  ReaderGuard closeReader(reader);
  DialTable table;
  table.Create();

  TextAttr = ValueColour();
  ConWrite("Press F10 to abort.\n");
  ConWriteLn();
  SetCursorShape(kHiddenCursor);
  ConWriteLn("Processing control file");

  const NetAddress& own = SystemConfig.OwnAddress;
  s = ControlSettings{};
  s.PrivateListZone = own.zone;
  s.PointListBoss = NetAddress{own.zone, own.net, own.node, 0};

  bool ended = false;
  while (!ended) {
    CountedString line = ReaderNextLine(reader);
    ended = ReaderAtEnd(reader);
    UpperInPlace(line);
    if (!line.empty() && HandleLine(line, reader, table, s)) ended = true;
  }

  TextAttr = LabelColour();
  ConWriteLn();
  table.Finish();
  ReaderClose(reader);

  CompilePcpList();
}
