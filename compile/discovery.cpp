#include "compile/discovery.h"

#include <vector>

#include "dos/console.h"
#include "dos/file.h"
#include "frame/colours.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "keyed/compiled_files.h"
#include "keyed/compiled_set.h"
#include "keyed/set_verdict.h"
#include "keyed/soundness.h"
#include "keyed/stamp.h"
#include "text/command_line.h"
#include "text/text_util.h"

namespace {

// The extension of a bare file name (without directory): the characters after its first full stop.
CountedString NameExtension(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return CountedString(3);
  return CountedString(name.substr(dot + 1, 3), 3);
}

// Searches for one file (read-only files included); on success gives its time in seconds.
bool SearchFile(const CountedString& path, uint32_t& seconds) {
  const std::vector<DirEntry> found = FindFiles(CountedString(path.view(), kPathCapacity), DosAttr::kReadOnly);
  if (found.empty()) return false;
  seconds = FileTimeToSeconds(found.front().packedTime);
  return true;
}

// True when the file is missing or older than the given time.
bool MissingOrOlderThan(const CountedString& path, uint32_t time) {
  uint32_t fileTime = 0;
  return !SearchFile(path, fileTime) || time > fileTime;
}

bool ExistsAndNewerThan(const CountedString& path, uint32_t time) {
  uint32_t fileTime = 0;
  return SearchFile(path, fileTime) && fileTime > time;
}

// A member that failed the soundness check, on standard error and in the log: the run compiles it again.
void ReportUnsound(const SetCheck& check) {
  const std::string text = check.Text();
  const std::string line = "nodecomp: " + InNodelistDir(check.member->name).str() + ": " +
                           text.substr(text.find(": ") + 2) + "; the nodelist is compiled again\n";
  CurrentHost().WriteErrorOutput(line.data(), line.size());
  RunLog(LogMark::kWarning, text + ": the nodelist is compiled again");
}

// The internal database holds the mail system's own records, which no compilation can make again: a
// damaged one stops the run before anything is written, and the operator is told what to do.
void StopOnDamagedInternalDatabase() {
  const SetIdentities before = IdentifyCompiledSet();
  const MemberCheck check = CheckCompiledMember(kInternalDatabaseFile);
  if (check.state == MemberState::kSound)
    NoteMembersFoundWhole(MemberBit(kInternalDatabaseFile), before, IdentifyCompiledSet());
  if (!check.damaged()) return;
  const std::string path = InNodelistDir(kInternalDatabaseFile.name).str();
  const std::string line = "nodecomp: " + path + ": damaged (" + check.why +
                           "); it holds the mail system's own node records, which no compilation can make "
                           "again: look at it with mgdump " + path + ", or restore it from a copy\n";
  CurrentHost().WriteErrorOutput(line.data(), line.size());
  RunLog(LogMark::kError, std::string(kInternalDatabaseFile.name) + ": damaged (" + check.why +
                              "); nothing compiled: look at it with mgdump, or restore it from a copy");
  EndQuietly(1);
}

}  // namespace

CountedString FindNewestFile(const CountedString& pattern) { return NewestCandidate(pattern, pattern, false); }

CompilePlan DecideCompile() {
  CompilePlan plan;
  CountedString& source = plan.NodelistSource;

  source = FindNewestFile(InNodelistDir("nodelist.*"));
  if (source.empty()) {
    plan.CompileNodelist = false;
    source = InNodelistDir("mgnet.pvt");
    plan.SourceExtension = "pvt";
  } else {
    // The extension of the file name itself: a full stop in a directory name must not count.
    const std::string_view path = source.view();
    const size_t nameStart = path.find_last_of("\\/:");
    plan.SourceExtension = NameExtension(path.substr(nameStart == std::string_view::npos ? 0 : nameStart + 1));
  }

  uint32_t sourceTime = 0;
  if (!SearchFile(source, sourceTime)) EndWithMessage("Can't find " + source.str(), 2);
  StopOnDamagedInternalDatabase();

  // Each decision carries its reason for the run log.
  auto because = [&plan](std::string why) -> CompilePlan& {
    plan.Reason = std::move(why);
    return plan;
  };
  StampRead(plan.PreviousStamp);
  plan.RecordedExtension = plan.PreviousStamp.SourceExtension;
  if (ParseNumber(plan.SourceExtension) != ParseNumber(plan.RecordedExtension))
    return because(plan.RecordedExtension.empty() ? "the indexes are missing or hold no complete compilation"
                                                  : "a new source (extension " + plan.SourceExtension.str() +
                                                        ", the indexes hold " + plan.RecordedExtension.str() + ")");
  CountedString recorded = InNodelistDir("nodelist.");
  recorded += plan.RecordedExtension;
  if (!FileExists(recorded)) return because("the compiled nodelist " + recorded.str() + " is gone");
  if (SwitchGiven('f')) return because("forced with F");
  // The last compilation could not be put in place and the old set was put back: compiled again, without
  // asking, even when only the control file had changed.
  if (LastCommitFailed()) return because("the last compilation could not be put in place");

  if (MissingOrOlderThan(InNodelistDir(kNodeIndexFile.name), sourceTime))
    return because("the node index is older than the source");
  uint32_t indexTime = 0;
  if (!SearchFile(InNodelistDir(kUserIndexFile.name), indexTime) || sourceTime > indexTime)
    return because("the user index is missing or older than the source");
  // A set with a damaged member (a stopped compilation, a damaged disk) or unstamped indexes is compiled
  // again, without a question. The internal database was checked above; the PCP list only counts while
  // there is a "Pcp.Dat" to make it again from.
  SetScope scope;
  scope.internalDatabase = false;
  scope.pcpList = FileExists(InNodelistDir("Pcp.Dat"));
  const SetIdentities before = IdentifyCompiledSet();
  const SetCheck check = CheckCompiledSet(scope);
  if (check.sound()) {
    const uint8_t checked = MemberBit(kNodeIndexFile) | MemberBit(kUserIndexFile) | MemberBit(kDialDataFile) |
                            MemberBit(kDialIndexFile) | (scope.pcpList ? MemberBit(kPcpListFile) : 0);
    NoteMembersFoundWhole(static_cast<uint8_t>(checked), before, IdentifyCompiledSet());
  }
  if (!check.sound()) {
    ReportUnsound(check);
    return because(check.Text());
  }
  if (!CompiledIndexesSound()) return because("the indexes are not whole or not stamped");
  if (ExistsAndNewerThan(InNodelistDir(kPrivateListFile.name), indexTime))
    return because("the private nodelist changed");
  if (ExistsAndNewerThan(InNodelistDir(kPointListFile.name), indexTime)) return because("the point list changed");

  plan.CompileNodelist = false;
  plan.SourcesChanged = false;
  uint32_t controlTime = 0;
  if (!SearchFile(InNodelistDir("MGNODE.CTL"), controlTime)) return because("no control file");
  if (MissingOrOlderThan(InNodelistDir(kDialDataFile.name), controlTime)) return because("the control file changed");

  // Everything is current.
  TextAttr = LabelColour();
  char answer = 'N';
  if (SwitchGiven('c')) {
    ConWriteLn("The nodelist files are up-to-date.");
  } else {
    ConWrite("The nodelist files are up-to-date. Compile anyway (Y/N)? ");
    SetCursorShape(NormalCursor);
    answer = ReadYesNo();
    TextAttr = LabelColour();
    ConWrite(std::string_view(&answer, 1));
    ConWriteLn();
  }
  if (answer != 'Y') {
    SetCursorShape(kHiddenCursor);
    plan.Proceed = false;
    return because("the nodelist files are up-to-date");
  }
  plan.Reason = "the files are up-to-date, compiled on request";
  plan.CompileNodelist = source != InNodelistDir("mgnet.pvt");
  plan.SourcesChanged = true;
  ConWriteLn();
  ConWrite("Use /F to force compilation.\n");
  ConWriteLn();
  return plan;
}
