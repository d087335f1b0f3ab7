#include "tools/mglookup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "control/dial_entry.h"
#include "control/node_lookup.h"
#include "dos/console.h"
#include "dos/file.h"
#include "frame/error_text.h"
#include "frame/option_parser.h"
#include "frame/run.h"
#include "frame/system_file.h"
#include "frame/version.h"
#include "keyed/compiled_set.h"
#include "keyed/engine.h"
#include "keyed/file_set.h"
#include "keyed/soundness.h"
#include "text/text_util.h"
#include "tools/kind_name.h"
#include "tools/readonly_host.h"

namespace fs = std::filesystem;

namespace {

// What the run found out, for the output.
struct Entry {
  NodeRecord record;
  LookupHit hit;
  std::string sourceType;  // nodelist, private list, point list, internal database, phone override
  std::string sourceFile;
  long line = 0;          // 0: no line (a database record)
  long recordNumber = 0;  // of a database record
};

int SpeedOfCode(uint8_t code) {
  switch (code) {
    case 2:
      return 300;
    case 4:
      return 1200;
    case 5:
      return 2400;
    case 6:
      return 4800;
    case 7:
      return 9600;
    default:
      return 0;
  }
}

// The names of the flag bits set, in the order of the table.
std::vector<const char*> FlagNames(uint32_t bits) {
  static const std::pair<const char*, uint32_t> kNames[] = {
      {"CM", NodeFlag::kCM},   {"MO", NodeFlag::kMO},   {"HST", NodeFlag::kHST}, {"H96", NodeFlag::kH96},
      {"PEP", NodeFlag::kPEP}, {"MAX", NodeFlag::kMAX}, {"XA", NodeFlag::kXA},   {"XB", NodeFlag::kXB},
      {"XR", NodeFlag::kXR},   {"XP", NodeFlag::kXP},   {"XW", NodeFlag::kXW},   {"MNP", NodeFlag::kMNP},
      {"V29", NodeFlag::kV29}, {"V32", NodeFlag::kV32}, {"V33", NodeFlag::kV33}, {"V34", NodeFlag::kV34},
      {"V42", NodeFlag::kV42}};
  std::vector<const char*> names;
  for (const auto& [name, bit] : kNames)
    if (bits & bit) names.push_back(name);
  return names;
}

// The flag names joined with commas.
std::string FlagText(uint32_t bits) {
  std::string out;
  for (const char* name : FlagNames(bits)) out += (out.empty() ? "" : ",") + std::string(name);
  return out;
}

// Texts as the files hold them: printable bytes as they are, control bytes as \xNN.
std::string Plain(std::string_view text) {
  std::string s;
  for (unsigned char c : text) {
    if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

// A JSON string of code page 437 text.
std::string Json(std::string_view text) {
  std::string s = "\"";
  for (unsigned char c : text) {
    const uint16_t u = Cp437ToUnicode(c);
    if (u == '"' || u == '\\') {
      s += '\\';
      s += static_cast<char>(u);
    } else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      s += buf;
    } else {
      AppendUtf8(s, u);
    }
  }
  return s + "\"";
}

std::string AddressOf(const NodeRecord& r) { return AddressText(NetAddress{r.Zone, r.Net, r.Node, r.Point}); }

std::string CostText(int16_t cost) { return cost == kNoCost ? "none" : std::to_string(cost); }

// Where the lines of a text end, in order: every CR, and every LF not right after a CR, ends a line.
std::vector<size_t> LineEnds(const std::string& bytes) {
  std::vector<size_t> ends;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))) ends.push_back(i);
  return ends;
}

// The line of a byte position (the byte after the separator that ended the entry's number): one more than
// the line ends before the byte ahead of it.
long LineOf(const std::vector<size_t>& ends, size_t size, uint32_t position) {
  const size_t end = position > size ? size : position;
  if (end == 0) return 1;
  return 1 + static_cast<long>(std::lower_bound(ends.begin(), ends.end(), end - 1) - ends.begin());
}

class Lookup {
 public:
  Lookup(const MgLookupOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err), host_(&CurrentHost()), scope_(&host_) {}

  int Run() {
    const int settings = ReadSettings();
    if (settings != kLookupFound) return settings;
    // The members as one set, then the compiler's soundness check on those: a damaged member is refused,
    // never answered from.
    ReadOneSet();
    SetScope scope;
    scope.pcpList = false;  // the dialler's list, which no lookup reads
    const SetCheck check = CheckCompiledSet(scope);
    if (check.damaged()) return Fail(SystemConfig.NodelistDir.str() + check.Text(), kLookupFilesBad);
    int result = kLookupNotFound;
    ConsoleInit();
    ColourTable.fill(7);
    const bool wasOpen = DatabaseOpen;
    const int ended = RunCatchingEnd([&] {
      EngineInit();
      FileSetChooseNames(FileSetNames::InPlace);
      FileSetOpen();
      result = Work();
    });
    DatabaseOpen = wasOpen;
    PageStackReset();
    if (ended != -1) return Trouble();
    return result;
  }

 private:
  // Reads every member of the compiled set as one set: the commit record (keyed/compiled_set.h) is read
  // before and after the members, and the members are read again until it has not changed meanwhile.
  // While a compilation puts its set in place the record says so, and the reading waits for it; a
  // record left so by a stopped run is read through (each member where that commit left it).
  void ReadOneSet() {
    const std::string recordPath = WorkingPath(InNodelistDir(kCommitRecordName).str());
    auto readRecord = [&] {
      host_.Forget(recordPath);
      uint16_t error = 0;
      const std::string* bytes = host_.Load(recordPath, &error);
      return bytes != nullptr ? *bytes : std::string("none");
    };
    for (int attempt = 0; attempt < 200; ++attempt) {
      const std::string before = readRecord();
      const CommitRecord record = DecodeCommitRecord(before);
      const bool committing = record.present && (record.state == CommitState::Committing ||
                                                 record.state == CommitState::RollingBack);
      if (committing && attempt < 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      for (int i = 0; i < kCommitMembers; ++i) {
        const CountedString from = ResolvedMemberPath(CommitMember(i), record);
        if (from.empty()) continue;
        uint16_t error = 0;
        host_.LoadAs(WorkingPath(InNodelistDir(CommitMember(i).name).str()), WorkingPath(from.str()), &error);
      }
      if (readRecord() == before) return;
    }
  }

  int Fail(const std::string& message, int code) {
    err_ << "mglookup: " << message << '\n';
    return code;
  }

  // Mg.Sys and the nodelist directory.
  int ReadSettings() {
    SystemConfig = SystemConfigRecord();
    std::string sysPath = options_.sysPath;
    if (sysPath.empty()) {
      for (const std::string& e : host_.Environment())
        if (e.compare(0, 3, "MG=") == 0 && e.size() > 3) sysPath = e.substr(3) + "/Mg.Sys";
      if (sysPath.empty()) sysPath = "Mg.Sys";
    }
    uint16_t error = 0;
    const bool haveSys = host_.Load(sysPath, &error) != nullptr;
    if (!haveSys && (options_.dir.empty() || !options_.sysPath.empty()))
      return Fail(sysPath + ": cannot read the settings file (" + ErrorText(static_cast<uint8_t>(error)).str() +
                      "); set MG, or name it with --sys, or the nodelist directory with --dir",
                  kLookupFilesBad);
    if (haveSys) {
      SystemImage image;
      if (const char* problem = CheckSystemFile(sysPath.c_str(), image))
        return Fail(sysPath + ": " + problem, kLookupFilesBad);
      const SystemFields fields = DecodeSystemFields(image);
      SystemConfig.OwnAddress = fields.ownAddress;
      SystemConfig.CountryCode = fields.countryCode;
      std::string dir = NodelistDirOf(fields).str();
      // A relative nodelist directory lies in the directory holding Mg.Sys.
      const std::string sysDir = fs::path(host_.HostPath(sysPath)).parent_path().string();
      const bool absolute = !dir.empty() && (dir[0] == '/' || dir[0] == '\\' || (dir.size() > 1 && dir[1] == ':'));
      if (!absolute) dir = (sysDir.empty() ? std::string() : sysDir + "/") + dir;
      SystemConfig.NodelistDir = dir;
    }
    if (!options_.dir.empty()) SystemConfig.NodelistDir = options_.dir;
    if (!SystemConfig.NodelistDir.empty()) {
      const uint8_t last = SystemConfig.NodelistDir[SystemConfig.NodelistDir.length() - 1];
      if (last != '/' && last != '\\') SystemConfig.NodelistDir += "/";
    }
    if (SystemConfig.NodelistDir.length() >= SystemConfig.NodelistDir.capacity() - 12)
      return Fail("nodelist directory name too long", kLookupFilesBad);
    return kLookupFound;
  }

  // The set could not be opened or read: the file set's own message, or the engine's error.
  int Trouble() {
    const std::string screen = host_.TakeOutput();
    const size_t at = screen.find("Can't open");
    if (at != std::string::npos) {
      std::string message = screen.substr(at, screen.find_first_of("\r\n", at) - at);
      const std::string aborted = " Program aborted";
      if (message.size() >= aborted.size() &&
          message.compare(message.size() - aborted.size(), aborted.size(), aborted) == 0)
        message.erase(message.size() - aborted.size());
      return Fail(SystemConfig.NodelistDir.str() + ": " + message, kLookupFilesBad);
    }
    const std::string text = DbErrorText(DbError).str();
    return Fail(SystemConfig.NodelistDir.str() + ": the compiled files are damaged or cannot be read (error " +
                    std::to_string(DbError) + (text.empty() ? "" : ": " + text) + ")",
                kLookupFilesBad);
  }

  int Work() {
    switch (options_.mode) {
      case MgLookupOptions::Mode::Address:
        return ByAddress();
      case MgLookupOptions::Mode::Sysop:
        return BySysop();
      case MgLookupOptions::Mode::Cost:
        return ByCost();
    }
    return kExitUsage;
  }

  bool Find(const NetAddress& a, Entry& e) {
    if (!NodeLookup(a.zone, a.net, a.node, a.point, e.record, true, &e.hit)) return false;
    const uint32_t ref = static_cast<uint32_t>(e.hit.reference);
    const uint32_t position = ref & 0xFFFFFFu;
    const uint32_t tag = ref >> 24;
    if (tag == 0x01) {
      e.sourceType =
          e.record.Source.view().find('4') != std::string_view::npos ? "phone override" : "internal database";
      e.sourceFile = kInternalDatabaseFile.name;
      e.recordNumber = static_cast<long>(position);
      return true;
    }
    std::string name;
    if (tag == 0x00) {
      e.sourceType = "nodelist";
      name = "Nodelist." + FileSet.Stamp.SourceExtension.str();
    } else if (tag == 0x10) {
      e.sourceType = "private list";
      name = kPrivateListFile.name;
    } else {
      e.sourceType = "point list";
      name = kPointListFile.name;
    }
    const std::string path = SystemConfig.NodelistDir.str() + name;
    e.sourceFile = fs::path(host_.HostPath(path)).filename().string();
    uint16_t error = 0;
    // The copy the lookup itself read: the file is not read again.
    if (const std::string* bytes = host_.Load(path, &error)) {
      auto found = lineEnds_.find(bytes);
      if (found == lineEnds_.end()) found = lineEnds_.emplace(bytes, LineEnds(*bytes)).first;
      e.line = LineOf(found->second, bytes->size(), position);
    }
    return true;
  }

  std::string SourceText(const Entry& e) const {
    if (e.line == 0) return e.sourceType + " " + e.sourceFile + " record " + std::to_string(e.recordNumber);
    return e.sourceType + " " + e.sourceFile + " line " + std::to_string(e.line);
  }

  void ShowPlain(const Entry& e) {
    const NodeRecord& r = e.record;
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08X", static_cast<unsigned>(r.Flags));
    const int speed = SpeedOfCode(r.Speed);
    out_ << "address " << AddressOf(r) << '\n'
         << "source " << SourceText(e) << '\n'
         << "kind " << KindText(r.Kind) << '\n'
         << "name " << Plain(r.Name.view()) << '\n'
         << "location " << Plain(r.Location.view()) << '\n'
         << "sysop " << Plain(r.Sysop.view()) << '\n'
         << "phone " << Plain(r.Phone.view()) << '\n'
         << "cost " << CostText(r.Cost) << '\n'
         << "speed code " << int{r.Speed};
    if (speed != 0) out_ << " (" << speed << " bps)";
    out_ << '\n'
         << "flags " << FlagText(r.Flags) << (r.Flags ? " " : "") << flags << '\n'
         << "boss " << r.BossNet << '/' << r.BossNode << '\n';
  }

  std::string EntryJson(const Entry& e) {
    const NodeRecord& r = e.record;
    std::ostringstream j;
    const int speed = SpeedOfCode(r.Speed);
    j << "{\"address\":" << Json(AddressOf(r)) << ",\"zone\":" << r.Zone << ",\"net\":" << r.Net
      << ",\"node\":" << r.Node << ",\"point\":" << r.Point << ",\"source\":{\"type\":" << Json(e.sourceType)
      << ",\"file\":" << Json(e.sourceFile);
    if (e.line != 0) {
      j << ",\"line\":" << e.line;
    } else {
      j << ",\"record\":" << e.recordNumber;
    }
    j << ",\"tag\":" << Json(r.Source.view()) << "},\"kind\":" << Json(KindText(r.Kind))
      << ",\"name\":" << Json(r.Name.view()) << ",\"location\":" << Json(r.Location.view())
      << ",\"sysop\":" << Json(r.Sysop.view()) << ",\"phone\":" << Json(r.Phone.view()) << ",\"cost\":";
    if (r.Cost == kNoCost) {
      j << "null";
    } else {
      j << r.Cost;
    }
    j << ",\"speedCode\":" << int{r.Speed} << ",\"speed\":";
    if (speed == 0) {
      j << "null";
    } else {
      j << speed;
    }
    j << ",\"flags\":[";
    const std::vector<const char*> names = FlagNames(r.Flags);
    for (size_t i = 0; i < names.size(); ++i) j << (i ? "," : "") << Json(names[i]);
    j << "],\"flagBits\":" << r.Flags << ",\"boss\":{\"net\":" << r.BossNet << ",\"node\":" << r.BossNode << "}}";
    return j.str();
  }

  int ByAddress() {
    NetAddress a;
    if (!ParseAddress(CountedString(options_.query), a, SystemConfig.OwnAddress.zone)) {
      err_ << "mglookup: " << options_.query << ": not an address (zone:net/node.point)\n";
      return kExitUsage;
    }
    Entry e;
    const bool found = Find(a, e);
    if (options_.json) {
      if (found) {
        out_ << "{\"query\":" << Json(options_.query) << ",\"found\":true,\"entry\":" << EntryJson(e) << "}\n";
      } else {
        out_ << "{\"query\":" << Json(options_.query) << ",\"found\":false}\n";
      }
    } else if (found) {
      ShowPlain(e);
    }
    if (!found) err_ << "mglookup: " << AddressText(a) << ": not found\n";
    return found ? kLookupFound : kLookupNotFound;
  }

  int BySysop() {
    if (!FileSet.UserIndexOpen) return Fail(SystemConfig.NodelistDir.str() + ": no user index", kLookupFilesBad);
    // The name part of the user key: surname first, upper case, blank-padded to 15 characters.
    CountedString name(options_.query);
    BlankChar(name, '_');
    MakeUserKey(name, CountedString(std::string(14, '\0')));
    const std::string namePart = name.str().substr(0, 15);
    std::vector<NetAddress> addresses;
    std::set<std::string> seen;
    CountedString key(namePart);
    int32_t reference = 0;
    KeySearch(FileSet.UserIndex, reference, key);
    while (DbOk && key.length() >= 23 && key.str().compare(0, 15, namePart) == 0) {
      const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data()) + 15;
      const NetAddress a{GetBe16(k), GetBe16(k + 2), GetBe16(k + 4), GetBe16(k + 6)};
      if (seen.insert(AddressText(a)).second) addresses.push_back(a);
      KeyNext(FileSet.UserIndex, reference, key);
    }
    std::vector<Entry> entries;
    for (const NetAddress& a : addresses) {
      Entry e;
      if (Find(a, e)) entries.push_back(e);
    }
    if (options_.json) {
      out_ << "{\"query\":" << Json(options_.query) << ",\"found\":" << (entries.empty() ? "false" : "true")
           << ",\"entries\":[";
      for (size_t i = 0; i < entries.size(); ++i) out_ << (i ? "," : "") << EntryJson(entries[i]);
      out_ << "]}\n";
    } else {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i) out_ << '\n';
        ShowPlain(entries[i]);
      }
    }
    if (entries.empty()) err_ << "mglookup: " << options_.query << ": no entry of this system operator\n";
    return entries.empty() ? kLookupNotFound : kLookupFound;
  }

  int ByCost() {
    const CountedString number(options_.query, 40);
    int16_t cost = kNoCost;
    uint8_t speed = 0;
    CostLookup(number, cost, speed);
    const int bps = SpeedOfCode(speed);
    if (options_.json) {
      out_ << "{\"number\":" << Json(number.view()) << ",\"cost\":";
      if (cost == kNoCost) {
        out_ << "null";
      } else {
        out_ << cost;
      }
      out_ << ",\"speedCode\":";
      if (speed == 0) {
        out_ << "null,\"speed\":null}\n";
      } else {
        out_ << int{speed} << ",\"speed\":" << bps << "}\n";
      }
    } else {
      out_ << "number " << Plain(number.view()) << '\n' << "cost " << CostText(cost) << '\n';
      if (speed == 0) {
        out_ << "speed code none\n";
      } else {
        out_ << "speed code " << int{speed} << " (" << bps << " bps)\n";
      }
    }
    return cost == kNoCost ? kLookupNotFound : kLookupFound;
  }

  const MgLookupOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  ReadOnlyHost host_;
  HostScope scope_;
  // The line ends of each source text the host keeps, found on its first use.
  std::map<const std::string*, std::vector<size_t>> lineEnds_;
};

}  // namespace

int MgLookup(const MgLookupOptions& options, std::ostream& out, std::ostream& err) {
  Lookup lookup(options, out, err);
  const int code = lookup.Run();
  out.flush();
  return code;
}

int MgLookupMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  static const char kUsage[] =
      "usage: mglookup [--json] [--sys MGSYS] [--dir DIR] ADDRESS\n"
      "       mglookup [--json] [--sys MGSYS] [--dir DIR] --sysop NAME\n"
      "       mglookup [--json] [--sys MGSYS] [--dir DIR] --cost NUMBER\n"
      "       mglookup -h|--help|--version\n"
      "Shows what the compiled nodelist files say: the entry at an address (zone:net/node.point; without a\n"
      "zone, the own zone of Mg.Sys), every entry of a system operator, or the cost of a phone number.\n"
      "  --json       one JSON object instead of plain lines\n"
      "  --sys MGSYS  the settings file (default: $MG/Mg.Sys, else ./Mg.Sys)\n"
      "  --dir DIR    the nodelist directory (default: the one Mg.Sys names)\n"
      "Exit codes: 0 found, 1 not found, 2 files missing or damaged, 64 bad arguments.\n"
      "The files are only read, each once; nothing is written.\n";
  static const std::vector<OptionSpec> kOptions = {{"json"},
                                                   {"sys", 0, "a file", true},
                                                   {"dir", 0, "a directory", true},
                                                   {"sysop", 0, "a value", true},
                                                   {"cost", 0, "a value", true},
                                                   {"help", 'h'},
                                                   {"version"}};
  const ParsedOptions parsed = ParseOptions(args, kOptions);
  auto usage = [&](const std::string& problem) { return UsageError(err, "mglookup", problem, kUsage); };
  MgLookupOptions options;
  bool haveQuery = false;
  for (const ParsedOption& o : parsed.options) {
    if (o.name == "json") {
      options.json = true;
    } else if (o.name == "sys") {
      options.sysPath = o.value;
    } else if (o.name == "dir") {
      options.dir = o.value;
    } else if (o.name == "sysop" || o.name == "cost") {
      if (haveQuery) return usage("one question at a time");
      options.mode = o.name == "sysop" ? MgLookupOptions::Mode::Sysop : MgLookupOptions::Mode::Cost;
      options.query = o.value;
      haveQuery = true;
    } else if (o.name == "help") {
      out << kUsage;
      return kLookupFound;
    } else if (o.name == "version") {
      out << "mglookup " << kMgPackageVersion << '\n';
      return kLookupFound;
    }
  }
  if (!parsed.problem.empty()) return usage(parsed.problem);
  for (const std::string& a : parsed.operands) {
    if (a.empty() || haveQuery) return usage("unexpected argument " + (a.empty() ? std::string("\"\"") : a));
    options.query = a;
    haveQuery = true;
  }
  if (!haveQuery) return usage("");
  return MgLookup(options, out, err);
}
