#include "nlupdate/update.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "dos/file.h"
#include "dos/host.h"
#include "frame/error_text.h"
#include "nlupdate/list_names.h"
#include "nlupdate/nodediff.h"

namespace nlupdate {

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

// Writes a new list under the temporary name and renames it to its own name once it is complete; on any
// failure the temporary file is removed and the error says why.
bool WriteListViaTemporaryFile(const std::string& dir, const std::string& name, const std::string& text,
                               std::string* error) {
  const std::string temp = dir + kTemporaryName;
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

// NODECOMP compiles the nodelist with the newest file time, in DOS's 2-second steps. A list put in place
// in the same step as an older one (two lists in one run, or a kept list copied in just before) would
// tie with it, and the tie goes to the first name found: the new list's time is then moved to the step
// after the newest other list's.
void MakeNewestList(const std::string& dir, const std::string& name) {
  uint32_t newTime = 0, otherTime = 0;
  std::string newest;
  for (const DirEntry& e : Search(dir + "NODELIST.*")) {
    if (e.name == name) {
      newTime = e.packedTime;
      continue;
    }
    const size_t dot = e.name.find('.');
    const char first = dot + 1 < e.name.size() ? e.name[dot + 1] : 0;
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

// One list or nodediff of the inbound directory.
struct Candidate {
  std::string name;  // as the directory search reports it
  FileName file;
  bool known = false;  // content holds the list or nodediff (plain files: read when needed)
  std::string content;
  std::string member;  // packed: the member's name ("" for a command's standard output)
  int day = 0;
  int year = 0;
  bool used = false;
};

// The member of an archive that holds the list or nodediff: the one named NODELIST.ddd / NODEDIFF.ddd
// whose day ends in the archive's two digits, else any so named, else the only member.
const Member* ChooseMember(const UnpackResult& r, const Candidate& c) {
  const Member* named = nullptr;
  for (const Member& m : r.members) {
    std::string base =
        m.name.substr(m.name.find_last_of("/\\") == std::string::npos ? 0 : m.name.find_last_of("/\\") + 1);
    for (char& ch : base)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    const FileName f = ClassifyName(base);
    if (f.kind != c.file.kind || f.packed) continue;
    if (f.day % 100 == c.file.lastTwo) return &m;
    if (named == nullptr) named = &m;
  }
  if (named != nullptr) return named;
  return r.members.size() == 1 ? &r.members[0] : nullptr;
}

int MemberDay(const std::string& memberName, FileKind kind) {
  std::string base =
      memberName.substr(memberName.find_last_of("/\\") == std::string::npos ? 0 : memberName.find_last_of("/\\") + 1);
  for (char& ch : base)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  const FileName f = ClassifyName(base);
  return f.kind == kind && !f.packed ? f.day : 0;
}

const char* KindWord(FileKind kind) { return kind == FileKind::kList ? "NODELIST" : "NODEDIFF"; }

std::string CommandText(const UnpackCommand& c) {
  std::string text;
  for (const std::string& w : c.words) text += (text.empty() ? "" : " ") + w;
  return text;
}

class Updater {
 public:
  Updater(const UpdateOptions& o, Reporter& r) : o_(o), report_(r) {}

  UpdateResult Run() {
    if (!IsDirectory(o_.nodelistDir))
      return Missing("the nodelist directory " + Shown(o_.nodelistDir) + " does not exist");
    if (!IsDirectory(o_.inboundDir))
      return Missing("the inbound directory " + Shown(o_.inboundDir) + " does not exist");
    if (!o_.dryRun && !Search(o_.nodelistDir + kTemporaryName).empty())
      FileDelete((o_.nodelistDir + kTemporaryName).c_str());
    FindCurrentList();
    if (!FindInbound()) return Finish();
    if (!haveCurrent_ && lists_.empty()) return Missing("no nodelist (NODELIST.nnn) in " + Shown(o_.nodelistDir));
    if (TakeCompleteList() && ApplyDiffs()) {
      if (!result_.updated) report_.Info("Nothing to do: " + Shown(o_.nodelistDir) + current_ + " is current");
    }
    return Finish();
  }

 private:
  static std::string Shown(const std::string& dir) { return dir.empty() ? "./" : dir; }

  UpdateResult Missing(const std::string& text) {
    report_.Error(text);
    result_.exitCode = kExitMissing;
    return result_;
  }

  bool Refuse(const std::string& text) {
    report_.Error(text);
    result_.exitCode = kExitRefused;
    return false;
  }

  void FindCurrentList() {
    for (const DirEntry& e : Search(o_.nodelistDir + "NODELIST.*")) {
      const FileName f = ClassifyName(e.name);
      if (f.kind != FileKind::kList || f.packed) continue;
      const ListDate date{f.day, HeaderYear(FirstLineOfFile(o_.nodelistDir + e.name))};
      if (!haveCurrent_ || ListIsNewer(date, currentDate_)) {
        haveCurrent_ = true;
        current_ = e.name;
        currentDate_ = date;
      }
    }
    result_.currentList = current_;
  }

  // Lists the inbound directory's lists and nodediffs and unpacks the packed ones.
  bool FindInbound() {
    const bool same = SameDirectory(o_.nodelistDir, o_.inboundDir);
    for (const DirEntry& e : Search(o_.inboundDir + "NODE*.*")) {
      Candidate c;
      c.name = e.name;
      c.file = ClassifyName(e.name);
      if (c.file.kind == FileKind::kOther) continue;
      if (c.file.kind == FileKind::kList && !c.file.packed && same) continue;
      if (!c.file.packed) {
        c.day = c.file.day;
        if (c.file.kind == FileKind::kList) c.year = HeaderYear(FirstLineOfFile(o_.inboundDir + e.name));
      } else if (!Unpack(c)) {
        return false;
      }
      (c.file.kind == FileKind::kList ? lists_ : diffs_).push_back(std::move(c));
    }
    return true;
  }

  bool Unpack(Candidate& c) {
    const std::string path = o_.inboundDir + c.name;
    const auto command = o_.commands.find(c.file.letter);
    UnpackResult r;
    if (command != o_.commands.end()) {
      if (o_.dryRun) {
        // A dry run starts no program: the day is taken from the name.
        c.day = DayEndingIn(c.file.lastTwo, currentDate_.day);
        return true;
      }
      r = UnpackWithCommand(command->second, CurrentHost().HostPath(path), o_.unpackTimeoutSeconds);
    } else {
      std::string bytes, error;
      if (!ReadText(path, &bytes, &error)) return Refuse(path + ": " + error);
      r = UnpackWithLibrary(bytes);
    }
    if (!r.ok) return Refuse(path + ": cannot unpack: " + r.error);
    const Member* m = ChooseMember(r, c);
    if (m == nullptr) return Refuse(path + ": cannot unpack: the archive holds no " + KindWord(c.file.kind) + ".nnn");
    c.known = true;
    c.member = m->name;
    c.content = m->data;
    const std::string first = FirstLineOf(c.content);
    c.day = MemberDay(m->name, c.file.kind);
    if (c.day == 0) {
      const int stated = HeaderDay(first);
      if (c.file.kind == FileKind::kList && stated % 100 == c.file.lastTwo && stated != 0) {
        c.day = stated;
      } else if (c.file.kind == FileKind::kDiff && stated != 0) {
        c.day = DayEndingIn(c.file.lastTwo, stated);  // the day after the old list the nodediff names
      } else {
        c.day = DayEndingIn(c.file.lastTwo, currentDate_.day);
      }
    }
    if (c.file.kind == FileKind::kList) c.year = HeaderYear(first);
    return true;
  }

  std::string UnpackedNote(const Candidate& c) const {
    if (!c.file.packed) return "";
    if (!c.known) {
      const auto command = o_.commands.find(c.file.letter);
      return " (to be unpacked with '" + CommandText(command->second) + "')";
    }
    return " (unpacked: " + (c.member.empty() ? std::string("the command's output") : c.member) + ")";
  }

  bool LoadCurrentText() {
    if (currentKnown_) return true;
    std::string error;
    if (!ReadText(o_.nodelistDir + current_, &currentText_, &error))
      return Refuse(o_.nodelistDir + current_ + ": " + error);
    currentKnown_ = true;
    return true;
  }

  // Checks a new list's CRC and puts it in place (or says it would); false when refused.
  // `what` names the source ("INBOUND/NODEDIFF.003 to NODELIST.362"); `done` and `would` are the verbs.
  bool Place(const Candidate& c, const std::string& text, const std::string& name, const char* done, const char* would,
             const std::string& what) {
    const std::string path = o_.inboundDir + c.name;
    const CrcCheck check = CheckListCrc(text);
    const std::string kept = haveCurrent_ ? "; " + current_ + " kept" : "";
    if (!check.stated) return Refuse(path + ": the new list's first line carries no CRC" + kept);
    if (!check.Matches())
      return Refuse(path + ": CRC mismatch: the first line says " + CrcText(check.statedValue) + ", the list gives " +
                    CrcText(check.computed) + kept);
    const std::string crc = " (CRC " + CrcText(check.computed) + ")";
    if (o_.dryRun) {
      report_.Info(std::string(would) + " " + what + ": " + Shown(o_.nodelistDir) + name + crc);
    } else {
      std::string error;
      if (!WriteListViaTemporaryFile(o_.nodelistDir, name, text, &error))
        return Refuse(error + kept);
      MakeNewestList(o_.nodelistDir, name);
      report_.Info(std::string(done) + " " + what + ": " + Shown(o_.nodelistDir) + name + " in place" + crc);
    }
    written_.push_back(name);
    return true;
  }

  void Advance(Candidate& c, const std::string& name, std::string text, bool known) {
    c.used = true;
    used_.push_back(c.name);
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
    const std::string name = ListName(c.day);
    const std::string path = o_.inboundDir + c.name;
    if (!c.known && c.file.packed) {
      report_.Info("Would take " + path + UnpackedNote(c) + ": " + Shown(o_.nodelistDir) + name);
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
      const std::string name = ListName(c.day);
      const std::string path = o_.inboundDir + c.name;
      if (currentUnchecked_ || (!c.known && c.file.packed)) {
        // Only in a dry run: a nodediff that would first be unpacked by a command, or a list that would
        // come from one, cannot be checked now.
        report_.Info("Would apply " + path + UnpackedNote(c) + " to " + current_ + ": " + Shown(o_.nodelistDir) + name);
        Advance(c, name, "", false);
        continue;
      }
      std::string diffText;
      if (!c.known) {
        std::string error;
        if (!ReadText(path, &diffText, &error)) return Refuse(path + ": " + error);
      }
      if (!LoadCurrentText()) return false;
      const DiffResult r = ApplyNodediff(currentText_, c.known ? c.content : diffText);
      if (!r.ok()) {
        std::string reason = DiffErrorText(r);
        if (r.error == DiffError::kFirstLineDiffers)
          reason = "its first line differs from the first line of " + current_;
        if (r.error == DiffError::kBeyondListEnd)
          reason =
              "command beyond the end of " + current_ + " (line " + std::to_string(r.diffLine) + ": " + r.command + ")";
        return Refuse(path + ": " + reason + "; " + current_ + " kept");
      }
      if (!Place(c, r.newList, name, "Applied", "Would apply", path + UnpackedNote(c) + " to " + current_))
        return false;
      Advance(c, name, r.newList, true);
    }
  }

  // The newest `keep` lists stay; lists put in place by this run always stay.
  void KeepNewest() {
    struct Kept {
      std::string name;
      ListDate date;
    };
    std::vector<Kept> all;
    for (const DirEntry& e : Search(o_.nodelistDir + "NODELIST.*")) {
      const FileName f = ClassifyName(e.name);
      if (f.kind == FileKind::kList && !f.packed)
        all.push_back({e.name, ListDate{f.day, HeaderYear(FirstLineOfFile(o_.nodelistDir + e.name))}});
    }
    if (o_.dryRun) {
      // The lists the run would write count as the newest.
      for (const std::string& w : written_)
        if (std::none_of(all.begin(), all.end(), [&](const Kept& k) { return k.name == w; }))
          all.push_back({w, ListDate{ClassifyName(w).day, 0}});
    }
    std::vector<std::string> order;
    std::vector<bool> taken(all.size(), false);
    for (size_t round = 0; round < all.size(); ++round) {
      size_t best = all.size();
      for (size_t i = 0; i < all.size(); ++i) {
        if (taken[i]) continue;
        const bool mine = std::find(written_.begin(), written_.end(), all[i].name) != written_.end();
        const bool bestMine =
            best < all.size() && std::find(written_.begin(), written_.end(), all[best].name) != written_.end();
        if (best == all.size() || (mine && !bestMine) || (mine == bestMine && ListIsNewer(all[i].date, all[best].date)))
          best = i;
      }
      taken[best] = true;
      order.push_back(all[best].name);
    }
    for (size_t i = static_cast<size_t>(std::max(o_.keep, 1)); i < order.size(); ++i) {
      if (std::find(written_.begin(), written_.end(), order[i]) != written_.end()) continue;
      Remove(o_.nodelistDir + order[i], "old list");
    }
  }

  void Remove(const std::string& path, const char* what) {
    if (o_.dryRun) {
      report_.Info(std::string("Would remove ") + what + " " + path);
    } else if (FileDelete(path.c_str()) < 0) {
      report_.Error("cannot remove " + path + ": " + DosErrorWords());
    } else {
      report_.Info(std::string("Removed ") + what + " " + path);
    }
  }

  UpdateResult Finish() {
    if (result_.updated) {
      KeepNewest();
      if (o_.clean)
        for (const std::string& name : used_) Remove(o_.inboundDir + name, "used file");
    }
    return result_;
  }

  const UpdateOptions& o_;
  Reporter& report_;
  UpdateResult result_;
  bool haveCurrent_ = false;
  std::string current_;
  ListDate currentDate_;
  std::string currentText_;
  bool currentKnown_ = false;      // currentText_ holds the current list
  bool currentUnchecked_ = false;  // dry run: the current list would come from an unpack command
  std::vector<Candidate> lists_, diffs_;
  std::vector<std::string> used_, written_;
};

}  // namespace

UpdateResult UpdateNodelist(const UpdateOptions& options, Reporter& report) {
  Updater updater(options, report);
  return updater.Run();
}

}  // namespace nlupdate
