#include "nlupdate/update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "dos/file.h"
#include "dos/host.h"
#include "frame/error_text.h"
#include "nlupdate/list_names.h"
#include "nlupdate/nodediff.h"

namespace nlupdate {

namespace fs = std::filesystem;

std::string WithSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir.push_back('/');
  return dir;
}

namespace {

std::string DosErrorWords() { return ErrorText(static_cast<uint8_t>(LastDosError)).str(); }

// The directory search for the whole pattern (a directory may be longer than a counted string holds).
std::vector<DirEntry> Search(const std::string& pattern) {
  return CurrentHost().FindFiles(pattern, DosAttr::kOrdinaryFiles);
}

std::string HostDir(const std::string& dir) { return CurrentHost().HostPath(dir.empty() ? "." : dir); }

bool IsDirectory(const std::string& dir) {
  struct stat st;
  const std::string host = HostDir(dir);
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameDirectory(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(HostDir(a), HostDir(b), ec) && !ec;
}

// Reads a whole file through the file layer (at most `limit` bytes).
bool ReadText(const std::string& path, std::string* out, std::string* error, size_t limit = kMaxTextBytes) {
  out->clear();
  const int h = FileOpen(path.c_str(), kOpenReadDenyWrite);
  if (h < 0) {
    *error = "cannot open: " + DosErrorWords();
    return false;
  }
  const int32_t size = FileSize(h);
  if (size < 0 || static_cast<size_t>(size) > limit) {
    *error = size < 0 ? "cannot read: " + DosErrorWords() : "larger than " + std::to_string(limit) + " bytes";
    FileClose(h);
    return false;
  }
  out->resize(static_cast<size_t>(size));
  size_t have = 0;
  while (have < out->size()) {
    const int32_t got = FileRead(h, &(*out)[have], static_cast<uint32_t>(std::min<size_t>(out->size() - have, 65536)));
    if (got < 0) {
      *error = "cannot read: " + DosErrorWords();
      FileClose(h);
      return false;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  out->resize(have);
  FileClose(h);
  return true;
}

// The first line of a file (read from its first 4 KiB); empty when it cannot be read.
std::string FirstLineOfFile(const std::string& path) {
  const int h = FileOpen(path.c_str(), kOpenReadDenyWrite);
  if (h < 0) return "";
  char buffer[4096];
  const int32_t got = FileRead(h, buffer, sizeof buffer);
  FileClose(h);
  if (got <= 0) return "";
  const std::vector<std::string_view> lines = SplitLines(std::string_view(buffer, static_cast<size_t>(got)));
  return lines.empty() ? "" : std::string(lines[0]);
}

std::string FirstLineOf(std::string_view text) {
  const std::vector<std::string_view> lines = SplitLines(text.substr(0, std::min<size_t>(text.size(), 4096)));
  return lines.empty() ? "" : std::string(lines[0]);
}

// Writes a new list under the run's temporary name and renames it to its own name once it is complete; on
// any failure the temporary file is removed and the error says why.
bool WriteListViaTemporaryFile(const std::string& dir, const std::string& name, const std::string& text,
                               std::string* error) {
  const std::string temp = dir + TemporaryName(CurrentHost().ProcessId());
  const std::string target = dir + name;
  const int h = FileCreate(temp.c_str(), 0);
  if (h < 0) {
    *error = "cannot create " + temp + ": " + DosErrorWords();
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(text.size() - done, 65536));
    const int32_t wrote = FileWrite(h, text.data() + done, chunk);
    if (wrote < 0) {
      *error = "cannot write " + temp + ": " + DosErrorWords();
      ok = false;
    } else if (static_cast<uint32_t>(wrote) < chunk) {
      *error = "cannot write " + temp + ": the disk is full";
      ok = false;
    } else {
      done += chunk;
    }
  }
  if (ok && FileCommit(h) < 0) {
    *error = "cannot write " + temp + " to disk: " + DosErrorWords();
    ok = false;
  }
  if (FileClose(h) < 0 && ok) {
    *error = "cannot close " + temp + ": " + DosErrorWords();
    ok = false;
  }
  if (ok && FileRename(temp.c_str(), target.c_str()) < 0) {
    *error = "cannot rename " + temp + " to " + name + ": " + DosErrorWords();
    ok = false;
  }
  if (!ok) FileDelete(temp.c_str());
  return ok;
}

// The regular files of a directory under their exact names (symbolic links are no candidates), sorted.
std::vector<std::string> DirectoryFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(HostDir(dir), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->symlink_status(sec).type() == fs::file_type::regular) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The directory search pattern NODECOMP's list choice sees for a list pattern: the digits as "*".
std::string SearchPatternOf(const std::string& listPattern) {
  std::string s = listPattern;
  const size_t at = s.find("##");
  const size_t width = s.compare(at, 3, "###") == 0 ? 3 : 2;
  return s.replace(at, width, "*");
}

// NODECOMP compiles the list with the newest file time, in DOS's 2-second steps. A list put in place in
// the same step as an older one (two lists in one run, or a kept list copied in just before) would tie
// with it, and the tie goes to the first name found: the new list's time is then moved to the step after
// the newest other list's.
void MakeNewestList(const std::string& dir, const std::string& name, const std::string& listPattern) {
  uint32_t newTime = 0, otherTime = 0;
  std::string newest;
  std::string upperName = name;
  for (char& c : upperName)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const DirEntry& e : Search(dir + SearchPatternOf(listPattern))) {
    if (e.name == upperName) {
      newTime = e.packedTime;
      continue;
    }
    const size_t dot = e.name.find('.');
    const char first = dot != std::string::npos && dot + 1 < e.name.size() ? e.name[dot + 1] : 0;
    if (first >= 'A' && first <= 'Z' && first != 'P') continue;  // no candidate for NODECOMP
    if (e.packedTime >= otherTime) {
      otherTime = e.packedTime;
      newest = e.name;
    }
  }
  if (newest.empty() || newTime > otherTime) return;
  struct stat st;
  const std::string other = CurrentHost().HostPath(dir + newest);
  if (::stat(other.c_str(), &st) != 0) return;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = (st.st_mtime & ~static_cast<time_t>(1)) + 2;
  times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, CurrentHost().HostPath(dir + name).c_str(), times, 0);
}

// A leftover of a run that was stopped while it wrote a list: "NL" and six digits, or the name older
// runs used.
bool IsTemporaryName(const std::string& name) {
  std::string n = name;
  for (char& c : n)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (n == "NLUPDATE.TMP") return true;
  if (n.size() != 12 || n.compare(0, 2, "NL") != 0 || n.compare(8, 4, ".TMP") != 0) return false;
  for (size_t i = 2; i < 8; ++i)
    if (n[i] < '0' || n[i] > '9') return false;
  return true;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One list or nodediff of the inbound directory, for one network.
struct Candidate {
  std::string name;  // the inbound file's name
  FileKind kind = FileKind::kOther;
  bool packed = false;          // it came out of an archive or an unpack command
  char letter = 0;              // a packed letter name's letter (0: an archive under another name)
  bool known = false;           // content holds the list or nodediff (plain files: read when needed)
  bool commandPending = false;  // dry run: an unpack command would give it
  std::string content;
  std::string member;  // packed: the member's name ("" for a command's standard output)
  int day = 0;
  int year = 0;
  bool used = false;
};

const char* KindWord(FileKind kind) { return kind == FileKind::kList ? "list" : "nodediff"; }

std::string CommandText(const UnpackCommand& c) {
  std::string text;
  for (const std::string& w : c.words) text += (text.empty() ? "" : " ") + w;
  return text;
}

std::string Shown(const std::string& dir) { return dir.empty() ? "./" : dir; }

// The work for one network.
class NetworkUpdater {
 public:
  NetworkUpdater(const UpdateOptions& o, const Network& n, Reporter& r) : o_(o), n_(n), dir_(n.dir), report_(r) {
    result_.network = n;
  }

  // Checks the directory and finds the current list; false (the result says why) when the network
  // cannot be worked on.
  bool Prepare() {
    if (!IsDirectory(dir_)) {
      Missing(o_.networks.empty() ? "the nodelist directory " + Shown(dir_) + " does not exist"
                                  : "the directory " + Shown(dir_) + " of " + n_.name + " does not exist");
      return false;
    }
    if (!o_.dryRun)
      for (const std::string& name : DirectoryFiles(dir_))
        if (IsTemporaryName(name)) FileDelete((dir_ + name).c_str());
    for (const std::string& name : DirectoryFiles(dir_)) {
      const PatternMatch m = MatchPattern(n_.listPattern, name);
      if (!m.matched || m.packed) continue;
      const std::string first = FirstLineOfFile(dir_ + name);
      const ListDate date{m.day != 0 ? m.day : DayOfList(m.lastTwo, first, 0), HeaderYear(first)};
      if (date.day == 0) continue;
      if (!haveCurrent_ || ListIsNewer(date, currentDate_)) {
        haveCurrent_ = true;
        current_ = name;
        currentDate_ = date;
      }
    }
    result_.currentList = current_;
    return true;
  }

  const Network& network() const { return n_; }
  bool refused() const { return result_.exitCode != kExitDone; }
  int currentDay() const { return currentDate_.day; }
  bool SameDirAsInbound() const { return SameDirectory(dir_, o_.inboundDir); }

  // The day of a list or nodediff named with "##" (or packed): a list's own first line names its day; a
  // nodediff's names the day of the list it starts from, and its own day is the next day ending in the
  // two digits.
  int DayOfList(int lastTwo, const std::string& first, int after) const {
    const int stated = HeaderDay(first);
    if (stated != 0 && stated % 100 == lastTwo) return stated;
    return DayEndingIn(lastTwo, after != 0 ? after : (stated != 0 ? stated : currentDate_.day));
  }
  int DayOfDiff(int lastTwo, const std::string& first) const {
    const int stated = HeaderDay(first);
    return DayEndingIn(lastTwo, stated != 0 ? stated : currentDate_.day);
  }

  void Add(Candidate c) {
    if (c.kind == FileKind::kList && c.year == 0 && c.known) c.year = HeaderYear(FirstLineOf(c.content));
    (c.kind == FileKind::kList ? lists_ : diffs_).push_back(std::move(c));
  }

  // A file refused before the network's work began (an archive under a packed name that cannot be
  // unpacked).
  void RefuseFile(const std::string& text) { Refuse(text); }

  NetworkResult Run() {
    if (refused()) return result_;
    if (!haveCurrent_ && lists_.empty()) {
      Missing(o_.networks.empty() ? "no nodelist (NODELIST.nnn) in " + Shown(dir_)
                                  : "no list of " + n_.name + " (" + n_.listPattern + ") in " + Shown(dir_));
      return result_;
    }
    if (TakeCompleteList() && ApplyDiffs()) {
      if (!result_.updated) report_.Info("Nothing to do: " + Shown(dir_) + current_ + " is current");
    }
    return result_;
  }

  std::vector<std::string> UsedFiles() const {
    std::vector<std::string> used;
    for (const Candidate& c : lists_)
      if (c.used) used.push_back(c.name);
    for (const Candidate& c : diffs_)
      if (c.used) used.push_back(c.name);
    return used;
  }

 private:
  void Missing(const std::string& text) {
    report_.Error(text);
    result_.exitCode = kExitMissing;
  }

  bool Refuse(const std::string& text) {
    report_.Error(text);
    if (result_.exitCode == kExitDone) result_.exitCode = kExitRefused;
    return false;
  }

  std::string UnpackedNote(const Candidate& c) const {
    if (!c.packed) return "";
    if (c.commandPending) {
      const auto command = o_.commands.find(c.letter);
      return " (to be unpacked with '" + CommandText(command->second) + "')";
    }
    return " (unpacked: " + (c.member.empty() ? std::string("the command's output") : c.member) + ")";
  }

  bool LoadCurrentText() {
    if (currentKnown_) return true;
    std::string error;
    if (!ReadText(dir_ + current_, &currentText_, &error)) return Refuse(dir_ + current_ + ": " + error);
    currentKnown_ = true;
    return true;
  }

  std::string Kept() const { return haveCurrent_ ? "; " + current_ + " kept" : ""; }

  // What to do about a CRC that does not hold: the words for a network that always publishes wrong ones.
  std::string WarnHint() const { return " (a network whose lists never hold their CRC: crc = warn)"; }

  // Checks a new list's CRC and puts it in place (or says it would); false when refused.
  // `what` names the source ("INBOUND/NODEDIFF.003 to NODELIST.362"); `done` and `would` are the verbs;
  // `diff` tells whether the list was made from the current list by a nodediff.
  bool Place(const Candidate& c, const std::string& text, const std::string& name, const char* done, const char* would,
             const std::string& what) {
    const std::string path = o_.inboundDir + c.name;
    const bool diff = c.kind == FileKind::kDiff;
    const CrcCheck check = CheckListCrc(text);
    std::string problem;  // why the CRC does not hold, and what to fetch
    if (!check.Matches()) {
      const std::string fetchList = NameForDay(n_.listPattern, c.day);
      const std::string list = (diff ? "the new list " : "the full list ") + name;
      const std::string said =
          check.stated ? list + " says " + CrcText(check.statedValue) + ", its text gives " + CrcText(check.computed)
                       : list + ": its first line carries no CRC";
      if (!diff) {
        problem = said + ": it is damaged or its CRC was published wrong; fetch " + fetchList + " again";
      } else {
        const CrcCheck base = CheckListCrc(JoinListLines(SplitLines(currentText_)));
        if (!base.Matches()) {
          problem = said + ", and the base list " + current_ + " does not hold its own CRC either (" +
                    (base.stated ? "says " + CrcText(base.statedValue) + ", its text gives " + CrcText(base.computed)
                                 : "its first line carries none") +
                    "): " + current_ + " is not the list as published; fetch a full list " + fetchList;
        } else {
          problem = said + ", while the base list " + current_ + " holds its CRC: the nodediff is damaged or its " +
                    "CRC was published wrong; fetch " + NameForDay(n_.diffPattern, c.day) + " again or a full list " +
                    fetchList;
        }
      }
      if (!n_.crcWarn) return Refuse(path + ": CRC mismatch: " + problem + WarnHint() + Kept());
    }
    const std::string crc = " (CRC " + CrcText(check.computed) + ")";
    if (o_.dryRun) {
      report_.Info(std::string(would) + " " + what + ": " + Shown(dir_) + name + crc);
    } else {
      std::string error;
      if (!WriteListViaTemporaryFile(dir_, name, text, &error)) return Refuse(error + Kept());
      MakeNewestList(dir_, name, n_.listPattern);
      report_.Info(std::string(done) + " " + what + ": " + Shown(dir_) + name + " in place" + crc);
    }
    if (!problem.empty()) report_.Warn(path + ": CRC mismatch taken (crc = warn): " + problem);
    result_.written.push_back(name);
    return true;
  }

  void Advance(Candidate& c, const std::string& name, std::string text, bool known) {
    c.used = true;
    haveCurrent_ = true;
    current_ = name;
    currentDate_ = ListDate{c.day, known ? HeaderYear(FirstLineOf(text)) : 0};
    currentText_ = std::move(text);
    currentKnown_ = known;
    currentUnchecked_ = !known;
    result_.updated = true;
    result_.currentList = name;
  }

  bool TakeCompleteList() {
    Candidate* newest = nullptr;
    for (Candidate& c : lists_)
      if (newest == nullptr || ListIsNewer(ListDate{c.day, c.year}, ListDate{newest->day, newest->year})) newest = &c;
    if (newest == nullptr) return true;
    if (haveCurrent_ && !ListIsNewer(ListDate{newest->day, newest->year}, currentDate_)) return true;
    Candidate& c = *newest;
    const std::string name = NameForDay(n_.listPattern, c.day);
    const std::string path = o_.inboundDir + c.name;
    if (c.commandPending) {
      report_.Info("Would take " + path + UnpackedNote(c) + ": " + Shown(dir_) + name);
      Advance(c, name, "", false);
      return true;
    }
    std::string raw;
    if (!c.known) {
      std::string error;
      if (!ReadText(path, &raw, &error)) return Refuse(path + ": " + error);
    }
    const std::string text = JoinListLines(SplitLines(c.known ? c.content : raw));
    if (!Place(c, text, name, "Took", "Would take", path + UnpackedNote(c))) return false;
    Advance(c, name, text, true);
    return true;
  }

  bool ApplyDiffs() {
    for (;;) {
      Candidate* next = nullptr;
      int bestDistance = 0;
      for (Candidate& c : diffs_) {
        if (c.used || !haveCurrent_ || !DayIsAfter(c.day, currentDate_.day)) continue;
        const int distance = ((c.day - currentDate_.day) % 366 + 366) % 366;
        if (next == nullptr || distance < bestDistance) {
          next = &c;
          bestDistance = distance;
        }
      }
      if (next == nullptr) return true;
      Candidate& c = *next;
      const std::string name = NameForDay(n_.listPattern, c.day);
      const std::string path = o_.inboundDir + c.name;
      if (currentUnchecked_ || c.commandPending) {
        // Only in a dry run: a nodediff that would first be unpacked by a command, or a list that would
        // come from one, cannot be checked now.
        report_.Info("Would apply " + path + UnpackedNote(c) + " to " + current_ + ": " + Shown(dir_) + name);
        Advance(c, name, "", false);
        continue;
      }
      std::string diffText;
      if (!c.known) {
        std::string error;
        if (!ReadText(path, &diffText, &error)) return Refuse(path + ": " + error);
      }
      if (!LoadCurrentText()) return false;
      const std::string_view diff = c.known ? c.content : diffText;
      const DiffResult r = ApplyNodediff(currentText_, diff);
      if (!r.ok()) {
        if (r.error == DiffError::kFirstLineDiffers) {
          // A nodediff that starts from a later list than the current one: the nodediffs between are missing.
          const int from = HeaderDay(FirstLineOf(diff));
          const int currentStated = HeaderDay(FirstLineOf(currentText_));
          if (from != 0 && from != currentStated && DayIsAfter(from, currentDate_.day)) {
            char day[8];
            std::snprintf(day, sizeof day, "%03d", from);
            const std::string fetch = n_.diffPattern.empty() ? "a full list " + NameForDay(n_.listPattern, from)
                                                             : NameForDay(n_.diffPattern, from) + " or a full list";
            return Refuse("no diff for day " + std::string(day) + " of " + n_.name + ": fetch " + fetch + " (" + path +
                          " starts from the list of day " + day + ")" + Kept());
          }
        }
        std::string reason = DiffErrorText(r);
        if (r.error == DiffError::kFirstLineDiffers)
          reason = "its first line differs from the first line of " + current_;
        if (r.error == DiffError::kBeyondListEnd)
          reason =
              "command beyond the end of " + current_ + " (line " + std::to_string(r.diffLine) + ": " + r.command + ")";
        return Refuse(path + ": " + reason + ": the nodediff does not fit " + current_ +
                      "; fetch it again or a full list " + name + Kept());
      }
      if (!Place(c, r.newList, name, "Applied", "Would apply", path + UnpackedNote(c) + " to " + current_))
        return false;
      Advance(c, name, r.newList, true);
    }
  }

  const UpdateOptions& o_;
  const Network& n_;
  const std::string dir_;
  Reporter& report_;
  NetworkResult result_;
  bool haveCurrent_ = false;
  std::string current_;
  ListDate currentDate_;
  std::string currentText_;
  bool currentKnown_ = false;      // currentText_ holds the current list
  bool currentUnchecked_ = false;  // dry run: the current list would come from an unpack command
  std::vector<Candidate> lists_, diffs_;
};

// The member of an archive under a packed letter name that holds the list or nodediff: the one whose
// name is the network's name for a day ending in the archive's two digits, else any so named, else the
// only member.
const Member* ChooseMember(const UnpackResult& r, const std::string& pattern, int lastTwo) {
  const Member* named = nullptr;
  for (const Member& m : r.members) {
    const PatternMatch f = MatchPattern(pattern, BaseName(m.name));
    if (!f.matched || f.packed) continue;
    if ((f.day != 0 ? f.day % 100 : f.lastTwo) == lastTwo) return &m;
    if (named == nullptr) named = &m;
  }
  if (named != nullptr) return named;
  return r.members.size() == 1 ? &r.members[0] : nullptr;
}

class Updater {
 public:
  Updater(const UpdateOptions& o, Reporter& r) : o_(o), report_(r) {
    networks_ = o.networks;
    if (networks_.empty()) {
      networks_.push_back(DefaultNetwork());
      networks_.back().dir = o.nodelistDir;
    }
  }

  UpdateResult Run() {
    updaters_.reserve(networks_.size());
    for (const Network& n : networks_) updaters_.emplace_back(o_, n, report_);
    std::vector<bool> ready;
    for (NetworkUpdater& u : updaters_) ready.push_back(u.Prepare());
    if (!IsDirectory(o_.inboundDir)) {
      // Said once: the inbound directory is often a network's directory, already reported.
      if (std::none_of(networks_.begin(), networks_.end(), [&](const Network& n) { return n.dir == o_.inboundDir; }))
        report_.Error("the inbound directory " + Shown(o_.inboundDir) + " does not exist");
      result_.exitCode = kExitMissing;
      return result_;
    }
    ScanInbound();
    std::vector<std::string> used;
    for (size_t i = 0; i < updaters_.size(); ++i) {
      NetworkResult r;
      if (ready[i]) {
        r = updaters_[i].Run();
      } else {
        r.network = networks_[i];
        r.exitCode = kExitMissing;
      }
      for (const std::string& f : updaters_[i].UsedFiles())
        if (std::find(used.begin(), used.end(), f) == used.end()) used.push_back(f);
      result_.updated = result_.updated || r.updated;
      if (r.exitCode == kExitMissing || (r.exitCode == kExitRefused && result_.exitCode == kExitDone))
        result_.exitCode = r.exitCode;
      result_.networks.push_back(r);
    }
    if (!result_.networks.empty()) result_.currentList = result_.networks[0].currentList;
    if (o_.clean)
      for (const std::string& name : used) Remove(report_, o_, o_.inboundDir + name, "used file");
    if (!o_.keepOldLists) RemoveOldLists(o_, result_, report_);
    return result_;
  }

  static void Remove(Reporter& report, const UpdateOptions& o, const std::string& path, const char* what) {
    if (o.dryRun) {
      report.Info(std::string("Would remove ") + what + " " + path);
    } else if (FileDelete(path.c_str()) < 0) {
      report.Error("cannot remove " + path + ": " + DosErrorWords());
    } else {
      report.Info(std::string("Removed ") + what + " " + path);
    }
  }

 private:
  // Every inbound file: one of a network's names is taken as it is; one under a packed letter name is
  // unpacked; any other file the library opens is looked into for members under a network's names.
  void ScanInbound() {
    std::vector<bool> sameDir;
    for (NetworkUpdater& u : updaters_) sameDir.push_back(u.SameDirAsInbound());
    for (const std::string& name : DirectoryFiles(o_.inboundDir)) {
      if (IsTemporaryName(name)) continue;
      bool taken = false;
      size_t packedFor = updaters_.size();
      FileKind packedKind = FileKind::kOther;
      PatternMatch packed;
      for (size_t i = 0; i < updaters_.size(); ++i) {
        NetworkUpdater& u = updaters_[i];
        const Network& n = u.network();
        for (FileKind kind : {FileKind::kList, FileKind::kDiff}) {
          const std::string& pattern = kind == FileKind::kList ? n.listPattern : n.diffPattern;
          if (pattern.empty()) continue;
          const PatternMatch m = MatchPattern(pattern, name);
          if (!m.matched) continue;
          if (m.packed) {
            if (packedFor == updaters_.size()) {
              packedFor = i;
              packedKind = kind;
              packed = m;
            }
            continue;
          }
          taken = true;
          if (kind == FileKind::kList && sameDir[i]) continue;  // the network's own lists
          Candidate c;
          c.name = name;
          c.kind = kind;
          if (m.day != 0) {
            c.day = m.day;
            if (kind == FileKind::kList) c.year = HeaderYear(FirstLineOfFile(o_.inboundDir + name));
          } else {
            const std::string first = FirstLineOfFile(o_.inboundDir + name);
            c.day = kind == FileKind::kList ? u.DayOfList(m.lastTwo, first, 0) : u.DayOfDiff(m.lastTwo, first);
            if (kind == FileKind::kList) c.year = HeaderYear(first);
          }
          u.Add(std::move(c));
        }
      }
      if (taken) continue;
      if (packedFor < updaters_.size()) {
        UnpackPacked(name, updaters_[packedFor], packedKind, packed);
      } else {
        LookInto(name);
      }
    }
  }

  void UnpackPacked(const std::string& name, NetworkUpdater& u, FileKind kind, const PatternMatch& m) {
    const std::string path = o_.inboundDir + name;
    const std::string& pattern = kind == FileKind::kList ? u.network().listPattern : u.network().diffPattern;
    Candidate c;
    c.name = name;
    c.kind = kind;
    c.packed = true;
    c.letter = m.letter;
    const auto command = o_.commands.find(m.letter);
    UnpackResult r;
    if (command != o_.commands.end()) {
      if (o_.dryRun) {
        // A dry run starts no program: the day is taken from the name.
        c.commandPending = true;
        c.day = DayEndingIn(m.lastTwo, u.currentDay());
        u.Add(std::move(c));
        return;
      }
      r = UnpackWithCommand(command->second, CurrentHost().HostPath(path), o_.unpackTimeoutSeconds, o_.limit);
    } else {
      std::string bytes, error;
      if (!ReadText(path, &bytes, &error, o_.limit)) return u.RefuseFile(path + ": " + error);
      r = UnpackWithLibrary(bytes, o_.limit, name);
    }
    if (!r.ok) return u.RefuseFile(path + ": cannot unpack: " + r.error);
    const Member* member = ChooseMember(r, pattern, m.lastTwo);
    if (member == nullptr)
      return u.RefuseFile(path + ": cannot unpack: the archive holds no " + KindWord(kind) + " " + pattern);
    c.known = true;
    c.member = member->name;
    c.content = member->data;
    const PatternMatch inner = MatchPattern(pattern, BaseName(member->name));
    const std::string first = FirstLineOf(c.content);
    if (inner.matched && !inner.packed && inner.day != 0) {
      c.day = inner.day;
    } else {
      c.day = kind == FileKind::kList ? u.DayOfList(m.lastTwo, first, 0) : u.DayOfDiff(m.lastTwo, first);
    }
    u.Add(std::move(c));
  }

  // An inbound file under no network's name: when the library opens it as an archive (or a compressed
  // file), its members under a network's names are taken. Anything else is passed over: the inbound
  // directory holds mail too.
  void LookInto(const std::string& name) {
    const std::string path = o_.inboundDir + name;
    std::string bytes, error;
    if (!ReadText(path, &bytes, &error, o_.limit)) return;
    const size_t dot = name.find_last_of('.');
    const UnpackResult r =
        UnpackWithLibrary(bytes, o_.limit, dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    if (!r.ok) {
      // A member under a network's name that cannot be read (damaged, or larger than the limit) is a
      // refusal for that network; any other archive that cannot be read is passed over with a warning.
      bool refused = false;
      for (NetworkUpdater& u : updaters_) {
        for (const std::string& pattern : {u.network().listPattern, u.network().diffPattern}) {
          const PatternMatch m = pattern.empty() ? PatternMatch() : MatchPattern(pattern, BaseName(r.failedMember));
          if (m.matched && !m.packed && !refused) {
            u.RefuseFile(path + ": cannot unpack " + r.failedMember + ": " + r.error);
            refused = true;
          }
        }
      }
      if (!refused && r.opened) report_.Warn(path + ": passed over: cannot unpack: " + r.error);
      return;
    }
    for (const Member& member : r.members) {
      const std::string base = BaseName(member.name);
      for (NetworkUpdater& u : updaters_) {
        const Network& n = u.network();
        for (FileKind kind : {FileKind::kList, FileKind::kDiff}) {
          const std::string& pattern = kind == FileKind::kList ? n.listPattern : n.diffPattern;
          if (pattern.empty()) continue;
          const PatternMatch m = MatchPattern(pattern, base);
          if (!m.matched || m.packed) continue;
          Candidate c;
          c.name = name;
          c.kind = kind;
          c.packed = true;
          c.known = true;
          c.member = member.name;
          c.content = member.data;
          const std::string first = FirstLineOf(c.content);
          c.day = m.day != 0
                      ? m.day
                      : (kind == FileKind::kList ? u.DayOfList(m.lastTwo, first, 0) : u.DayOfDiff(m.lastTwo, first));
          u.Add(std::move(c));
        }
      }
    }
  }

  const UpdateOptions& o_;
  Reporter& report_;
  std::vector<Network> networks_;
  std::vector<NetworkUpdater> updaters_;
  UpdateResult result_;
};

}  // namespace

std::string TemporaryName(long processId) {
  char name[16];
  std::snprintf(name, sizeof name, "NL%06ld.TMP", (processId < 0 ? -processId : processId) % 1000000);
  return name;
}

UpdateResult UpdateNodelist(const UpdateOptions& options, Reporter& report) {
  Updater updater(options, report);
  return updater.Run();
}

void RemoveOldLists(const UpdateOptions& o, const UpdateResult& result, Reporter& report) {
  for (const NetworkResult& n : result.networks) {
    if (!n.updated) continue;
    const std::string& dir = n.network.dir;
    struct Kept {
      std::string name;
      ListDate date;
    };
    std::vector<Kept> all;
    for (const std::string& name : DirectoryFiles(dir)) {
      const PatternMatch m = MatchPattern(n.network.listPattern, name);
      if (!m.matched || m.packed) continue;
      const std::string first = FirstLineOfFile(dir + name);
      const int day = m.day != 0 ? m.day : HeaderDay(first);
      all.push_back({name, ListDate{day, HeaderYear(first)}});
    }
    auto mine = [&](const std::string& name) {
      return std::find(n.written.begin(), n.written.end(), name) != n.written.end();
    };
    if (o.dryRun) {
      // The lists the run would write count as the newest.
      for (const std::string& w : n.written)
        if (std::none_of(all.begin(), all.end(), [&](const Kept& k) { return k.name == w; }))
          all.push_back({w, ListDate{MatchPattern(n.network.listPattern, w).day, 0}});
    }
    std::vector<std::string> order;
    std::vector<bool> taken(all.size(), false);
    for (size_t round = 0; round < all.size(); ++round) {
      size_t best = all.size();
      for (size_t i = 0; i < all.size(); ++i) {
        if (taken[i]) continue;
        const bool isMine = mine(all[i].name);
        const bool bestMine = best < all.size() && mine(all[best].name);
        if (best == all.size() || (isMine && !bestMine) ||
            (isMine == bestMine && ListIsNewer(all[i].date, all[best].date)))
          best = i;
      }
      taken[best] = true;
      order.push_back(all[best].name);
    }
    for (size_t i = static_cast<size_t>(std::max(o.keep, 1)); i < order.size(); ++i) {
      if (mine(order[i])) continue;
      Updater::Remove(report, o, dir + order[i], "old list");
    }
  }
}

}  // namespace nlupdate
