#include "compile/compile_driver.h"

#include <exception>
#include <memory>
#include <string>

#include "compile/discovery.h"
#include "compile/nodelist_reader.h"
#include "compile/source_survey.h"
#include "control/control_file.h"
#include "dos/console.h"
#include "dos/file.h"
#include "frame/colours.h"
#include "frame/error_text.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "index/index_build.h"
#include "index/key_files.h"
#include "index/rebuild.h"
#include "index/sort.h"
#include "keyed/compiled_files.h"
#include "keyed/compiled_set.h"
#include "keyed/engine.h"
#include "keyed/file_set.h"
#include "keyed/set_verdict.h"
#include "text/command_line.h"
#include "text/display_path.h"
#include "text/text_util.h"

namespace {

// Writes text at the cursor, cut so that it never reaches the screen's last column (a write there would
// wrap to the next row). Returns false when nothing more fits on the row.
bool WriteClipped(std::string_view text) {
  const int room = ConColumns() - ConWhereX();
  if (room <= 0) return false;
  ConWrite(text.substr(0, static_cast<size_t>(room)));
  return static_cast<size_t>(room) > text.size();
}

// One progress field at (column, row): the label in the label colour, then the number in decimal and
// four blanks in the value colour.
void ShowField(int column, int row, const char* label, uint16_t number) {
  if (column >= ConColumns()) return;  // the field starts outside a narrow screen
  ConGotoXY(column, row);
  TextAttr = LabelColour();
  if (!WriteClipped(label)) return;
  TextAttr = ValueColour();
  WriteClipped(NumberText(number).str() + "    ");
}

uint16_t CurrentNet(const CompileState& s) {
  if (s.NetLevel == 1) return s.RegionAddress.net;
  if (s.NetLevel == 2) return s.HostAddress.net;
  return 0;
}

bool ZoneListed(const ControlSettings& c, uint16_t zone) {
  if (c.ZoneCount == 0) return true;
  for (int i = 0; i < c.ZoneCount && i < static_cast<int>(c.ZoneList.size()); ++i)
    if (c.ZoneList[static_cast<size_t>(i)] == zone) return true;
  return false;
}

// The files of a new set under their staged names: removed on every end before the set is put in place
// (a failed sort, an end through the engine's fatal report), so that no run leaves them behind.
class StagedSet {
 public:
  StagedSet() = default;
  StagedSet(const StagedSet&) = delete;
  StagedSet& operator=(const StagedSet&) = delete;
  ~StagedSet() {
    FileSetChooseNames(FileSetNames::InPlace);
    if (!committed_) DiscardCompiledSet();
  }
  void Committed() { committed_ = true; }

 private:
  bool committed_ = false;
};

// The largest source whose every byte position fits below the tag byte of a reference.
constexpr int32_t kMaxSourceBytes = 0xFFFFFF;

uint32_t PassTag(int pass) {
  if (pass == 2) return kPrivateListTag;
  if (pass == 3) return kPointListTag;
  return kNodelistTag;
}

// The source file of a pass; closed when the pass ends, however it ends.
struct SourceFile {
  int handle = kNoHandle;
  ~SourceFile() {
    if (handle != kNoHandle) FileClose(handle);  // a failure to close is of no consequence for a source read
  }
};

// The key record fields of the entry being read.
struct EntryRecord {
  uint16_t net = 0, node = 0, point = 0, bossNet = 0, bossNode = 0;
  uint8_t kind = 0;
};

// A Zone line: the zone of the entries that follow (stored only when the control file lists it), which
// routes like a region.
void EnterZone(CompileState& s, uint16_t n, EntryRecord& rec, int row) {
  rec.net = n;
  s.CurrentZone = n;
  s.ZoneAccepted = ZoneListed(s.Control, n);
  if (s.ZoneAccepted) {
    if (n > s.Stamp.MaxZone) s.Stamp.MaxZone = n;
    s.Stamp.ZoneSet[static_cast<size_t>((n & 0xFF) / 8)] |= static_cast<uint8_t>(1u << (n & 7));
  }
  s.RegionAddress = NetNode{n, 0};
  s.NetLevel = 1;
  s.RouteLevel = 1;
  ShowField(1, row, "Zone: ", n);
  ShowField(17, row, "Region: ", n);
  ShowField(35, row, "Net: ", n);
}

// A Hub line: a node of the current net, routed by its region or host, that routes the nodes below it.
void EnterHub(CompileState& s, uint16_t n, EntryRecord& rec) {
  const uint16_t net = CurrentNet(s);
  rec.net = net;
  rec.node = n;
  if (s.NetLevel == 1) {
    rec.bossNet = s.RegionAddress.net;
    rec.bossNode = s.RegionAddress.node;
  } else if (s.NetLevel == 2) {
    rec.bossNet = s.HostAddress.net;
    rec.bossNode = s.HostAddress.node;
  }
  s.HubAddress = NetNode{net, n};
  s.RouteLevel = 3;
}

// An entry of the point list: a point of the boss its Boss line named, whatever its keyword.
void PointListEntry(CompileState& s, uint16_t n, EntryRecord& rec) {
  const NetAddress& boss = s.Control.PointListBoss;
  rec.net = boss.net;
  rec.node = boss.node;
  rec.point = n;
  rec.bossNet = boss.net;
  rec.bossNode = boss.node;
  rec.kind = static_cast<uint8_t>(EntryKind::Point);
  s.CurrentZone = boss.zone;
}

// A Point line of a nodelist: a point of the node stored last.
void PointEntry(CompileState& s, uint16_t n, EntryRecord& rec) {
  rec.net = CurrentNet(s);
  rec.node = s.LastNode;
  rec.point = n;
  rec.bossNet = rec.net;
  rec.bossNode = s.LastNode;
}

// A node of the current net, routed by its host or hub.
void NodeEntry(CompileState& s, uint16_t n, EntryRecord& rec) {
  rec.net = CurrentNet(s);
  rec.node = n;
  if (s.RouteLevel == 2) {
    rec.bossNet = s.HostAddress.net;
    rec.bossNode = s.HostAddress.node;
  } else if (s.RouteLevel == 3) {
    rec.bossNet = s.HubAddress.net;
    rec.bossNode = s.HubAddress.node;
  }
}

// Applies the entry table: fills the record and the context, and shows progress on row R.
void ApplyEntry(CompileState& s, EntryKind kind, uint16_t n, EntryRecord& rec, int row) {
  rec.kind = static_cast<uint8_t>(kind);
  switch (kind) {
    case EntryKind::Zone:
      EnterZone(s, n, rec, row);
      return;
    case EntryKind::Region:
      rec.net = n;
      s.RegionAddress = NetNode{n, 0};
      s.NetLevel = 1;
      s.RouteLevel = 1;
      ShowField(17, row, "Region: ", n);
      ShowField(35, row, "Net: ", n);
      return;
    case EntryKind::Host:
      rec.net = n;
      s.HostAddress = NetNode{n, 0};
      s.NetLevel = 2;
      s.RouteLevel = 2;
      ShowField(35, row, "Net: ", n);
      return;
    case EntryKind::Hub:
      EnterHub(s, n, rec);
      return;
    case EntryKind::Boss:
      return;  // the address is read by the caller; nothing is stored
    case EntryKind::Point:
    case EntryKind::Node:
    case EntryKind::Pvt:
    case EntryKind::Hold:
    case EntryKind::Down:
      if (s.pass == 3)
        PointListEntry(s, n, rec);
      else if (kind == EntryKind::Point)
        PointEntry(s, n, rec);
      else
        NodeEntry(s, n, rec);
      return;
  }
}

void ShowAbort() {
  DiscardNodeKeys();
  DiscardUserKeys();
  ConWriteLn();
  ConWriteLn();
  TextAttr = ErrorColour();
  ConWriteLn("The nodelist indexes have not been updated.");
  RunLog(LogMark::kError, "Compilation stopped: the nodelist indexes have not been updated.");
  TextAttr = LabelColour();
  ConWriteLn();
}

// A source as it lies on disk, for the run log.
std::string OnDisk(const CountedString& path) { return CurrentHost().HostPath(path.str()); }

// The end of a compilation stopped by a failure or a signal: the message, then exit code 1 (a second
// Ctrl-C that came meanwhile ends the run with "User break" instead).
[[noreturn]] void EndAborted() {
  ShowAbort();
  CheckBreak();
  EndQuietly(1);
}

// Removes what a compilation leaves while it works: the temporary key files, the sort's work files and
// the staged members of the compiled set. At the start of a run (under the run lock, after a commit that
// a stopped run left is finished) this also removes what a killed run left.
void RemoveRunLeftovers() {
  RemoveKeyFiles();
  RemoveSortWork();
  DiscardCompiledSet();
}

// Holds the run lock of the nodelist directory for one compilation.
struct RunLock {
  RunLock() {
    if (!LockCompiledSet()) {
      const CountedString directory = InNodelistDir("");
      EndWithMessage("Another compilation is using the nodelist directory " +
                         (directory.empty() ? WorkingDirectory() : directory.str()),
                     1);
    }
  }
  ~RunLock() { UnlockCompiledSet(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
};

// A directory search that cannot tell whether a file is there (the directory cannot be read: no
// permission, too many open files, an I/O error) ends the run before anything is written: taken as
// "absent", it would compile without a source or replace the internal database with an empty one.
// While a failure is already ending the run, its clean-up goes on with what it finds.
void SearchFailed(const CountedString& pattern, uint16_t code) {
  if (std::uncaught_exceptions() > 0) return;
  FatalError("Can't search for " + pattern.str() + "  " + ErrorText(static_cast<uint8_t>(code)).str(), 1);
}

struct SearchFailureEndsRun {
  SearchFailureEndsRun() { SetSearchFailureHandler(SearchFailed); }
  ~SearchFailureEndsRun() { SetSearchFailureHandler(nullptr); }
  SearchFailureEndsRun(const SearchFailureEndsRun&) = delete;
  SearchFailureEndsRun& operator=(const SearchFailureEndsRun&) = delete;
};

// Asks a yes/no question already written on the screen; the answer is echoed in the value colour.
char AnswerYesNo() {
  SetCursorShape(NormalCursor);
  const char answer = ReadYesNo();
  TextAttr = ValueColour();
  ConWrite(std::string_view(&answer, 1));
  ConWrite("\n");
  ConWriteLn();
  return answer;
}

// Opens the source of a pass (read from readPath) into `source` and checks its size; a source that
// cannot be opened or is too large ends the run.
void OpenSource(SourceFile& source, const CountedString& readPath, const CountedString& sourcePath) {
  char name[256];
  MakeAsciiz(readPath, name);
  // Read and write access with no other opener, as the mail system's own tools expect of a source
  // being compiled; a source marked read-only cannot be opened this way.
  source.handle = FileOpen(name, kOpenReadWriteExclusive);
  if (source.handle == kNoHandle) {
    std::string message = "Can't open ";
    message += sourcePath.str();
    message += "  ";
    message += ErrorText(static_cast<uint8_t>(LastDosError)).str();
    FatalError(message, 1);
  }
  // An index entry keeps its byte position in the low 24 bits of its reference; the top byte is the
  // source tag. Positions past 16 MiB would run into the tag and point into another source, so such a
  // source is refused before anything of it is stored, and the indexes stay as they were.
  // A size that cannot be read (a source of 2 GiB or more reads so) is refused the same way.
  const int32_t size = FileSize(source.handle);
  if (size < 0 || size > kMaxSourceBytes) {
    DiscardNodeKeys();
    DiscardUserKeys();
    std::string message = "Nodelist too large: ";
    message += sourcePath.str();
    message += " (more than 16,777,215 bytes)";
    FatalError(message, 2);
  }
}

// The progress row of a pass, at the cursor: a private list and a point list show the zone (and net)
// their entries start in.
int ShowPassStart(const CompileState& s) {
  const int row = ConWhereY();
  ConGotoXY(1, row);
  if (s.pass == 2) {
    ShowField(1, row, "Zone: ", s.Control.PrivateListZone);
  } else if (s.pass == 3) {
    ShowField(1, row, "Zone: ", s.Control.PointListBoss.zone);
    ShowField(35, row, "Net: ", s.Control.PointListBoss.net);
  }
  return row;
}

// F10 stops the compilation (true, the abort shown); a temporary key file that has missed records or
// Ctrl-C stops it the same way, but as a failure (exit code 1).
bool StopAsked() {
  const bool failed = TakeKeyFileAbort();
  const AbortKind abort = failed ? AbortKind::None : CheckAbortKind();
  if (failed || abort == AbortKind::Signal) EndAborted();
  if (abort == AbortKind::Key) {
    ShowAbort();
    return true;
  }
  return false;
}

// A Boss line of the point list: the node whose points follow.
void TakeBossAddress(CompileState& s, std::string_view numberToken) {
  const CountedString token2(numberToken);
  NetAddress boss = s.Control.PointListBoss;
  if (!ParseAddress(token2, boss, SystemConfig.OwnAddress.zone)) {
    ConWriteLn();
    EndWithMessage("Invalid boss address: " + token2.str(), 2);  // the temporary files remain
  }
  s.Control.PointListBoss = NetAddress{boss.zone, boss.net, boss.node, 0};
}

// The rest of an entry's line: its node and user keys are stored when its zone is accepted and it names
// a system operator; the line is passed over either way.
void StoreEntry(CompileState& s, NodelistReader& reader, const EntryRecord& rec, uint32_t tag) {
  if (!s.ZoneAccepted) {
    SkipLine(reader);
    return;
  }
  const uint32_t sourceRef = reader.SourcePosition + tag;
  SkipField(reader);
  SkipField(reader);
  const std::string_view sysop = ReadToken(reader);
  if (sysop.empty()) {  // an entry without a system operator is not stored
    SkipLine(reader);
    return;
  }
  const NodeKeyRecord nodeRecord =
      MakeNodeKeyRecord(s.CurrentZone, rec.net, rec.node, rec.point, rec.bossNet, rec.bossNode, rec.kind, sourceRef);
  // The user key is made before the line is passed over, while the reader still holds the name.
  const UserKeyRecord userRecord = MakeUserKeyRecordOfListName(sysop, nodeRecord);
  SkipLine(reader);
  s.LastNode = rec.node;
  AddNodeKey(nodeRecord);
  AddUserKey(userRecord);
  ++s.PassEntries;
}

}  // namespace

bool RunPass(CompileState& s, const CountedString& readPath, const CountedString& sourcePath) {
  SourceFile source;
  OpenSource(source, readPath, sourcePath);
  s.PassEntries = 0;
  const int row = ShowPassStart(s);

  auto reader = std::make_unique<NodelistReader>();
  ReaderStart(*reader, source.handle);
  const uint32_t tag = PassTag(s.pass);

  bool atEnd = false;
  bool testAbort = true;
  do {
    // F10 stops the compilation; a temporary key file that has missed records or Ctrl-C stops it the same
    // way, but as a failure (exit code 1).
    if (testAbort && StopAsked()) return false;
    testAbort = true;
    EntryRecord rec;
    // The tokens are looked at where the reader holds them; each is done with before the next is read.
    std::string_view token1 = ReadToken(*reader);
    while (!token1.empty() && token1.back() == ' ') token1.remove_suffix(1);  // TrimRight
    atEnd = SourceAtEnd(*reader);
    if (token1.empty()) continue;  // a comment, or no token left

    const EntryKind kind = ClassifyEntry(token1);
    const std::string_view numberToken = kind != EntryKind::Node ? ReadToken(*reader) : token1;
    const uint16_t n = ParseNumber(numberToken);
    ApplyEntry(s, kind, n, rec, row);

    if (kind == EntryKind::Boss) {
      TakeBossAddress(s, numberToken);
      SkipLine(*reader);
      // The next line follows without an abort or end test for this one; at the end of the data its
      // first token is empty and the end test of that line ends the pass.
      testAbort = false;
      atEnd = false;
      continue;
    }
    StoreEntry(s, *reader, rec, tag);
  } while (!atEnd);
  // What the pass passed over or read only in part, and why a source gave nothing: warnings beside the
  // run, from a second reading of the source now that the pass is done with it.
  const std::string file = OnDisk(sourcePath);
  const SurveyResult survey = SurveySource(source.handle, SurveySettings{s.pass, &s.Control}, s.PassEntries);
  for (const SurveyWarning& w : survey.warnings) RunWarning(file, w.line, w.text);
  RunWarningsCounted(file, survey.notKept);
  RunWarningsDone(file);
  RunLog(LogMark::kDetail, OnDisk(sourcePath) + ": " + std::to_string(s.PassEntries) + " entries stored");
  return true;
}

namespace {

// Settles what the passes read once the control file is processed: a list it incorporated means the
// sources are compiled in full; when only the control file changed, /C or the operator decides. False
// when nothing is compiled.
bool SettlePlan(const CompileState& s, CompilePlan& plan, const CountedString& privateList) {
  // Incorporating a private list or a point list changed a source: the sources are compiled in full,
  // without the question below. The first pass reads a numbered nodelist only when there is one;
  // otherwise the private nodelist would be read twice, once as if it were the numbered nodelist.
  if ((s.Control.CompileNodelist && !plan.CompileNodelist) || (s.Control.SourcesChanged && !plan.SourcesChanged))
    plan.Reason += ", a list was incorporated";
  if (s.Control.CompileNodelist) {
    if (plan.NodelistSource != privateList)
      plan.CompileNodelist = true;
    else
      plan.SourcesChanged = true;
  }
  if (s.Control.SourcesChanged) plan.SourcesChanged = true;

  if (!plan.CompileNodelist && !plan.SourcesChanged) {
    // Only the control file changed (the new dial table and PCP list are staged). /C asks no question:
    // the indexes are current, so they stay, and the dial table and PCP list are put in place as a unit
    // of their own, as after the answer N; the next run then finds them as new as the control file.
    TextAttr = LabelColour();
    if (SwitchGiven('c')) {
      ConWriteLn("The nodelist files are up-to-date.");
      SetCursorShape(kHiddenCursor);
      CommitCompiledSet();
      return false;
    }
    ConWrite("The control file has been updated. Recompile nodelist as well [Y/N]? ");
    if (AnswerYesNo() != 'Y') {
      TextAttr = LabelColour();
      SetCursorShape(kHiddenCursor);
      CommitCompiledSet();
      RunLog(LogMark::kEvent, "Nothing compiled: " + plan.Reason + ", the nodelist not recompiled");
      return false;
    }
    plan.Reason += ", the nodelist recompiled on request";
    // As after the up-to-date question: the first pass reads a numbered nodelist only when there is one.
    // Otherwise the private nodelist would be read twice, once as if it were the numbered nodelist.
    plan.CompileNodelist = plan.NodelistSource != privateList;
    plan.SourcesChanged = true;
  }
  return true;
}

// The heading of a compilation: the source it starts with, and in the run log why it compiles.
void ShowCompiling(const CompilePlan& plan) {
  TextAttr = LabelColour();
  SetCursorShape(kHiddenCursor);
  ConWrite("\rProcessing nodelist: ");
  ConClrEol();
  TextAttr = ValueColour();
  // The directories as written, the file name in the display form (see DisplayPath).
  ConWrite(DisplayPath(plan.NodelistSource).view());
  RunLog(LogMark::kEvent, "Compiling " + OnDisk(plan.NodelistSource) + ": " + plan.Reason);
  ConWrite("\n");
  ConWriteLn();
}

// Sets up pass 1 (the numbered nodelist), 2 (the private nodelist) or 3 (the point list). A private
// list starts as it does after a numbered nodelist and a point list at its boss, so that their entries
// are stored even without a Zone line of their own; a numbered nodelist stores nothing before one.
void StartPass(CompileState& s, int pass) {
  s.pass = pass;
  if (pass == 1) {
    s.ZoneAccepted = false;
  } else if (pass == 2) {
    s.CurrentZone = s.Control.PrivateListZone;
    s.ZoneAccepted = true;
    s.RegionAddress = NetNode{0, 0};
  } else {
    s.CurrentZone = s.Control.PointListBoss.zone;
    s.ZoneAccepted = true;
    s.RegionAddress = NetNode{s.Control.PointListBoss.net, s.Control.PointListBoss.node};
  }
}

// Where the pass reads its source: the lists this run incorporated under their staged names.
CountedString ReadPathOf(const CompileState& s, const CountedString& source) {
  CountedString readPath = source;
  if (s.pass >= 2) {
    const CompiledFile& list = s.pass == 2 ? kPrivateListFile : kPointListFile;
    if (FileExists(StagedPath(list))) readPath = StagedPath(list);
  }
  return readPath;
}

// The source read after the pass just done: the private nodelist after the numbered one, then the point
// list, each under its heading, with its pass set up. False when none is left.
bool NextSource(CompileState& s, const CountedString& privateList, const CountedString& pointList,
                CountedString& source) {
  if (s.pass == 1 && FileExists(StagedOrInPlace(kPrivateListFile))) {
    TextAttr = LabelColour();
    ConWrite("\r\n\nProcessing private nodelist\n");
    ConWriteLn();
    source = privateList;
    StartPass(s, 2);
    return true;
  }
  if (s.pass < 3 && FileExists(StagedOrInPlace(kPointListFile))) {
    TextAttr = LabelColour();
    ConWrite("\r\n\nProcessing pointlist\n");
    ConWriteLn();
    source = pointList;
    StartPass(s, 3);
    return true;
  }
  return false;
}

// Reads every source of the plan into the temporary key files. False when F10 stopped the compilation.
bool ReadSources(CompileState& s, const CompilePlan& plan, const CountedString& privateList,
                 const CountedString& pointList) {
  CountedString source(plan.NodelistSource.view(), kPathCapacity);
  StartPass(s, plan.CompileNodelist ? 1 : 2);
  do {
    if (!RunPass(s, ReadPathOf(s, source), source)) return false;
    // A numbered nodelist that gives no entry at all (an empty file, a failed download, only comments,
    // nothing in the zones asked for) must not replace good indexes with empty ones.
    if (s.pass == 1 && s.PassEntries == 0) {
      RemoveKeyFiles();
      ConWriteLn();
      EndWithMessage("Nodelist holds no entries: " + source.str(), 2);
    }
  } while (NextSource(s, privateList, pointList, source));
  return true;
}

void Compile() {
  CompileState s;

  // The stamp read reloads the zones of the last compilation (over zero), so that they grow from there.
  CompilePlan plan = DecideCompile();
  if (!plan.Proceed) {
    RunLog(LogMark::kEvent, "Nothing compiled: " + plan.Reason);
    return;
  }
  ProcessControlFile(s.Control);
  const CountedString privateList = InNodelistDir("mgnet.pvt");
  const CountedString pointList = InNodelistDir("mgpoint.pvt");
  s.Stamp = plan.PreviousStamp;
  s.Stamp.SourceExtension = plan.SourceExtension;
  s.Stamp.SwePulse = s.Control.SwePulse;
  s.Stamp.ModemValue = s.Control.ModemValue;
  if (!SettlePlan(s, plan, privateList)) return;

  switch (CheckAbortKind()) {
    case AbortKind::Key:
      return;
    case AbortKind::Signal:
      EndAborted();
    case AbortKind::None:
      break;
  }
  OpenKeyFiles();
  ShowCompiling(plan);
  if (!ReadSources(s, plan, privateList, pointList)) return;

  ConWriteLn();
  TextAttr = LabelColour();
  ConClrEol();
  ConWriteLn();
  ConClrEol();

  // The new set is built under the staged names: the indexes, then the internal database re-keyed into
  // them on a copy of mgnode.mga. Only a complete set takes the old one's place, the node index last.
  StagedSet staged;
  const SortCode built = BuildIndexes(s.Stamp);
  DatabaseOpen = false;
  if (built != kSortOk) {
    // The messages are shown; the files in place stay as they were (the staged set goes with `staged`).
    CheckBreak();
    EndQuietly(1);
  }
  StageInternalDatabase();
  FileSetChooseNames(FileSetNames::Staged);
  RebuildPrivateDatabase(s.Control.PhoneOverrides);
  FileSetChooseNames(FileSetNames::InPlace);
  CommitCompiledSet();
  staged.Committed();
  SetCursorShape(NormalCursor);
}

}  // namespace

void CompileNodelists() {
  PageStackReset();
  DatabaseOpen = true;
  SearchFailureEndsRun searches;
  // One compilation at a time per nodelist directory; a second one ends at once, having touched nothing.
  RunLock lock;
  try {
    VerdictRunBegins();
    // A commit that a stopped run left is finished first (rolled forward, or back when that was under
    // way), so that this run starts from a whole set.
    RecoverCompiledSet();
    RemoveRunLeftovers();
    Compile();
    // An F10 stop or the answer N leaves staged members that were not put in place.
    RemoveRunLeftovers();
    // What the run found whole and put in place, for the readers (set_verdict.h).
    RecordVerdictOfRun();
  } catch (...) {
    // Every end the program controls (a message, a fatal report, a break) leaves no temporary file and no
    // staged member behind; the files in place are the old set or, after the commit, the new one. A
    // break that comes meanwhile does not cut this short.
    {
      BreaksHeld held;
      RemoveRunLeftovers();
    }
    throw;
  }
}
