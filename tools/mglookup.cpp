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
#include "keyed/set_verdict.h"
#include "keyed/soundness.h"
#include "text/text_util.h"
#include "tools/charset.h"
#include "tools/kind_name.h"
#include "tools/readonly_host.h"

namespace fs = std::filesystem;

namespace {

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

// A JSON string of UTF-8 text (control characters escaped).
std::string JsonUtf8(std::string_view utf8) {
  std::string s = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

// A JSON string of stored text: every byte as the character of its set (the control bytes too, as code
// page 437 shows them).
std::string Json(std::string_view text, Charset charset = Charset::Cp437) {
  std::string s = "\"";
  for (unsigned char c : text) {
    const uint16_t u = CharsetToUnicode(charset, c);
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

// A text the user typed, for a JSON answer: as it is when it is UTF-8, else its bytes as code page 437.
std::string JsonQuery(const std::string& text) {
  std::vector<uint16_t> ignored;
  return DecodeUtf8(text, ignored) ? JsonUtf8(text) : Json(text);
}

// A CSV field: quoted when it holds a comma, a quote or a line break (quotes doubled).
std::string Csv(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string s = "\"";
  for (char c : text) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

std::string AddressOf(const NodeRecord& r) { return AddressText(NetAddress{r.Zone, r.Net, r.Node, r.Point}); }

std::string CostText(int16_t cost) { return cost == kNoCost ? "none" : std::to_string(cost); }

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// The flags of a nodelist line that starts with the name field: every field after the speed, up to the
// line end.
std::vector<std::string> LineFlags(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    fields.emplace_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields.size() <= 5) return {};
  fields.erase(fields.begin(), fields.begin() + 5);
  return fields;
}

// The name of a flag: its letters before the first colon, upper case.
std::string FlagName(const std::string& flag) { return UpperAscii(flag.substr(0, flag.find(':'))); }

bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > 253 || text.front() == '.' || text.front() == '-' || text.back() == '.' ||
      text.back() == '-')
    return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  return true;
}

// An IPv6 address in brackets, as a flag writes it: hexadecimal digits, colons and dots inside.
bool IsBracketedAddress(std::string_view text) {
  if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
  for (char c : text.substr(1, text.size() - 2))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'))
      return false;
  return true;
}

bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return std::stoi(std::string(text)) > 0 && std::stoi(std::string(text)) <= 65535;
}

// The host and port of an IBN, INA or ITN flag's value ("IBN", "IBN:24555", "IBN:host", "IBN:host:24555",
// "INA:[2001:db8::1]"); empty when it names none (or nothing usable).
void FlagHost(const std::string& flag, std::string& host, std::string& port) {
  host.clear();
  port.clear();
  const size_t colon = flag.find(':');
  if (colon == std::string::npos) return;
  std::string value = flag.substr(colon + 1);
  std::string hostPart = value;
  std::string portPart;
  if (!value.empty() && value[0] == '[') {
    const size_t close = value.find(']');
    if (close == std::string::npos) return;
    hostPart = value.substr(0, close + 1);
    if (close + 1 < value.size()) {
      if (value[close + 1] != ':') return;
      portPart = value.substr(close + 2);
    }
    if (!IsBracketedAddress(hostPart)) return;
  } else {
    const size_t second = value.find(':');
    if (second != std::string::npos) {
      hostPart = value.substr(0, second);
      portPart = value.substr(second + 1);
    }
    if (portPart.empty() && IsPort(hostPart)) {  // "IBN:24555": a port alone
      port = hostPart;
      return;
    }
    if (!IsHostName(hostPart)) return;
  }
  if (!portPart.empty() && !IsPort(portPart)) return;
  host = hostPart;
  port = portPart;
}

// Counts the lines of a source up to byte positions, going on from the last position counted (the
// entries of a walk come mostly in the order of their lists). The rule of the compiler's reader: every CR,
// and every LF not right after a CR, ends a line.
struct LineCounter {
  int handle = -1;
  uint32_t counted = 0;  // bytes looked at
  long ends = 0;         // line ends among them
  bool lastWasCr = false;
  std::vector<char> buffer;

  // The line of a byte position (the byte after the separator that ended the entry's number).
  long LineOf(uint32_t position) {
    const uint32_t end = position == 0 ? 0 : position - 1;
    if (end < counted) {
      counted = 0;
      ends = 0;
      lastWasCr = false;
    }
    if (buffer.empty()) buffer.resize(1 << 16);
    uint16_t error = 0;
    while (counted < end) {
      if (CurrentHost().Seek(handle, counted, 0, &error) < 0) break;
      const uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(buffer.size()), end - counted);
      const int32_t got = CurrentHost().Read(handle, buffer.data(), want, &error);
      if (got <= 0) break;
      for (int32_t i = 0; i < got; ++i) {
        const char c = buffer[i];
        if (c == '\r' || (c == '\n' && !lastWasCr)) ++ends;
        lastWasCr = c == '\r';
      }
      counted += static_cast<uint32_t>(got);
    }
    return 1 + ends;
  }
};

// The pattern a --sysop question gives, in the byte classes of one character set: the user key's name
// part must begin with `range` (class by class); with `checkGiven`, the given names after the key's surname
// must be `given` too (a surname prefix with given names).
struct NamePattern {
  std::vector<uint8_t> range;
  bool checkGiven = false;
  std::vector<uint8_t> given;
};

// The pattern of a name in one character set; false when the name holds a character the set cannot
// hold. The name: UTF-8 (else its bytes as they are), blanks or underscores between words, a trailing "*"
// for a prefix of the surname.
bool MakeNamePattern(std::string name, const NameFolding& folding, NamePattern& pattern) {
  for (char& c : name)
    if (c == '_') c = ' ';
  bool prefix = false;
  auto trim = [&name] {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  };
  trim();
  if (!name.empty() && name.back() == '*') {
    prefix = true;
    name.pop_back();
    trim();
  }
  std::vector<uint8_t> classes;
  std::vector<uint16_t> codePoints;
  if (DecodeUtf8(name, codePoints)) {
    for (uint16_t u : codePoints) {
      uint8_t c = 0;
      if (!folding.ClassOfCodePoint(u, c)) return false;
      classes.push_back(c);
    }
  } else {
    for (unsigned char b : name) classes.push_back(folding.ClassOf(b));
  }
  const uint8_t blank = folding.ClassOf(' ');
  // Surname and given names as the user key splits them: at the last blank, never the final character.
  size_t split = std::string::npos;
  for (size_t i = classes.size() >= 2 ? classes.size() - 1 : 0; i-- > 0;)
    if (classes[i] == blank) {
      split = i;
      break;
    }
  std::vector<uint8_t> surname(classes.begin() + static_cast<long>(split == std::string::npos ? 0 : split + 1),
                               classes.end());
  std::vector<uint8_t> given(classes.begin(),
                             classes.begin() + static_cast<long>(split == std::string::npos ? 0 : split));
  constexpr size_t kNamePart = 15;
  pattern = NamePattern();
  pattern.range.assign(surname.begin(), surname.begin() + static_cast<long>(std::min(surname.size(), kNamePart)));
  if (prefix) {
    pattern.checkGiven = !given.empty();
    pattern.given = given;
  } else if (given.empty()) {
    if (pattern.range.size() < kNamePart) pattern.range.push_back(blank);
  } else {
    if (surname.size() <= 13) {
      pattern.range.push_back(blank);
      for (uint8_t c : given)
        if (pattern.range.size() < kNamePart) pattern.range.push_back(c);
    }
    pattern.range.resize(kNamePart, blank);
  }
  return !pattern.range.empty();
}

// Whether the given names of a key's name part (after its surname and a blank) are those of the pattern.
bool GivenNamesMatch(std::string_view namePart, const NameFolding& folding, const NamePattern& pattern) {
  const size_t blank = namePart.find(' ');
  if (blank == std::string_view::npos || blank > 13) return true;  // the key keeps no given names
  std::string_view given = namePart.substr(blank + 1);
  while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
  const size_t room = namePart.size() - blank - 1;
  const size_t want = std::min(pattern.given.size(), room);
  if (given.size() != want) return false;
  for (size_t i = 0; i < want; ++i)
    if (folding.ClassOf(static_cast<uint8_t>(given[i])) != pattern.given[i]) return false;
  return true;
}

class Lookup {
 public:
  Lookup(const MgLookupOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err), host_(&CurrentHost()), scope_(&host_) {}

  int Run() {
    const int settings = ReadSettings();
    if (settings != kLookupFound) return settings;
    // The members as one set, then the compiler's soundness check on those: a damaged member is refused,
    // never answered from. A member the verdict kept with the set vouches for (the compiler found it
    // whole or wrote it, and it is still that file, unchanged) is not read again.
    ReadOneSet();
    SetScope scope;
    scope.pcpList = false;  // the dialler's list, which no lookup reads
    scope.takenAsWhole = MembersStillWhole(ReadVerdict(), IdentifyCompiledSet());
    const SetCheck check = CheckCompiledSet(scope);
    if (check.damaged()) return Fail(SystemConfig.NodelistDir.str() + check.Text(), kLookupFilesBad);
    ReadCharsets();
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

  // What the run found out about one entry, for the output.
  struct Entry {
    NodeRecord record;
    LookupHit hit;
    std::string sourceType;  // nodelist, private list, point list, internal database, phone override
    std::string sourceFile;
    bool isRecord = false;  // a record of the internal database
    long line = 0;          // 0: not asked for (or a database record)
    long recordNumber = 0;  // of a database record
    Charset charset = Charset::Cp437;
    std::vector<std::string> flags;  // the flags of the line as written (--all only)
  };

  // One text source of the compiled set: where it lies and its character set.
  struct Source {
    std::string type;
    std::string path;  // DOS path
    std::string file;  // the name on disk
    Charset charset = Charset::Cp437;
    LineCounter lines;
    bool looked = false;
  };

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
    std::string dir;
    if (haveSys) {
      SystemImage image;
      if (const char* problem = CheckSystemFile(sysPath.c_str(), image))
        return Fail(sysPath + ": " + problem, kLookupFilesBad);
      const SystemFields fields = DecodeSystemFields(image);
      SystemConfig = SystemConfigOf(fields, false);
      dir = NodelistDirOf(fields).str();
      // A relative nodelist directory lies in the directory holding Mg.Sys.
      const std::string sysDir = fs::path(host_.HostPath(sysPath)).parent_path().string();
      const bool absolute = !dir.empty() && (dir[0] == '/' || dir[0] == '\\' || (dir.size() > 1 && dir[1] == ':'));
      if (!absolute) dir = (sysDir.empty() ? std::string() : sysDir + "/") + dir;
    }
    if (!options_.dir.empty()) dir = options_.dir;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += "/";
    // The settings file holds up to 64 characters, and the directory is kept with its separator.
    if (dir.size() > SysFile::kDirSize + 1) return Fail(dir + ": nodelist directory name too long", kLookupFilesBad);
    SystemConfig.NodelistDir = dir;
    return kLookupFound;
  }

  // The character sets of the sources: CHARSET lines of the control file, then --charset. The control
  // file is read a block at a time, whatever its size.
  void ReadCharsets() {
    uint16_t error = 0;
    const int handle = host_.Open(SystemConfig.NodelistDir.str() + "MGNODE.CTL", 0x40, &error);
    if (handle >= 0) {
      // Lines end at a CR, a LF, or both.
      std::string line;
      int number = 0;
      bool lastWasCr = false;
      char buffer[4096];
      for (;;) {
        const int32_t got = host_.Read(handle, buffer, sizeof buffer, &error);
        for (int32_t i = 0; i < got; ++i) {
          const char c = buffer[i];
          if (c == '\r' || (c == '\n' && !lastWasCr)) {
            CharsetLine(line, ++number);
            line.clear();
          } else if (c != '\n' && line.size() < 255) {
            line += c;
          }
          lastWasCr = c == '\r';
        }
        if (got <= 0) break;
      }
      if (!line.empty()) CharsetLine(line, ++number);
      host_.Close(handle, &error);
    }
    for (const auto& [name, charset] : options_.charsets) charsets_[name] = charset;
  }

  // One line of the control file: "CHARSET LIST SET" names a list's character set; other lines are not
  // this program's.
  void CharsetLine(const std::string& line, int number) {
    std::istringstream words(line);
    std::string keyword, list, set, more;
    words >> keyword >> list >> set;
    if (UpperAscii(keyword) != "CHARSET") return;
    Charset charset = Charset::Cp437;
    const std::string name = CharsetListName(list);
    if (name.empty() || !ParseCharset(set, charset) || (words >> more)) {
      err_ << "mglookup: MGNODE.CTL:" << number << ": not CHARSET NODELIST|MGNET.PVT|MGPOINT.PVT CP437|CP866,"
           << " ignored\n";
      return;
    }
    charsets_[name] = charset;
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
      case MgLookupOptions::Mode::All:
        return All();
    }
    return kExitUsage;
  }

  // The source a reference's top byte names (0x00 the numbered nodelist, 0x10 MGNET.PVT, else MGPOINT.PVT).
  Source& SourceOf(uint32_t tag) {
    const int which = tag == 0x00 ? 0 : tag == 0x10 ? 1 : 2;
    Source& s = sources_[which];
    if (!s.looked) {
      s.looked = true;
      static const char* const kTypes[] = {"nodelist", "private list", "point list"};
      static const char* const kLists[] = {"NODELIST", "MGNET.PVT", "MGPOINT.PVT"};
      s.type = kTypes[which];
      const std::string name = which == 0   ? "Nodelist." + FileSet.Stamp.SourceExtension.str()
                               : which == 1 ? std::string(kPrivateListFile.name)
                                            : std::string(kPointListFile.name);
      s.path = SystemConfig.NodelistDir.str() + name;
      s.file = fs::path(host_.HostPath(s.path)).filename().string();
      auto set = charsets_.find(kLists[which]);
      if (set != charsets_.end()) s.charset = set->second;
      s.lines.handle = which == 0 ? FileSet.NodelistSource : which == 1 ? FileSet.PrivateList : FileSet.PointList;
    }
    return s;
  }

  // The character set of the entries a data reference leads to.
  Charset CharsetOfReference(uint32_t reference) {
    const uint32_t tag = reference >> 24;
    return tag == 0x01 ? Charset::Cp437 : SourceOf(tag).charset;
  }

  // The whole line (up to 512 bytes) at a position of a source, from the name field on.
  std::string LineAt(const Source& s, uint32_t position) {
    const int handle = s.lines.handle;
    if (handle < 0) return {};
    char buffer[512];
    uint16_t error = 0;
    if (host_.Seek(handle, position, 0, &error) < 0) return {};
    const int32_t got = host_.Read(handle, buffer, sizeof buffer, &error);
    if (got <= 0) return {};
    std::string line(buffer, static_cast<size_t>(got));
    return line.substr(0, line.find_first_of("\r\n\x1A"));
  }

  bool Find(const NetAddress& a, Entry& e, bool wantFlags = false) {
    if (!NodeLookup(a.zone, a.net, a.node, a.point, e.record, true, &e.hit)) return false;
    const uint32_t ref = static_cast<uint32_t>(e.hit.reference);
    const uint32_t position = ref & 0xFFFFFFu;
    const uint32_t tag = ref >> 24;
    if (tag == 0x01) {
      e.sourceType =
          e.record.Source.view().find('4') != std::string_view::npos ? "phone override" : "internal database";
      e.sourceFile = kInternalDatabaseFile.name;
      e.isRecord = true;
      e.recordNumber = static_cast<long>(position);
      if (wantFlags)
        for (const char* name : FlagNames(e.record.Flags)) e.flags.emplace_back(name);
      return true;
    }
    Source& s = SourceOf(tag);
    e.sourceType = s.type;
    e.sourceFile = s.file;
    e.charset = s.charset;
    if (options_.line && s.lines.handle >= 0) e.line = s.lines.LineOf(position);
    if (wantFlags) e.flags = LineFlags(LineAt(s, position));
    return true;
  }

  std::string SourceText(const Entry& e) const {
    if (e.isRecord) return e.sourceType + " " + e.sourceFile + " record " + std::to_string(e.recordNumber);
    if (e.line == 0) return e.sourceType + " " + e.sourceFile;
    return e.sourceType + " " + e.sourceFile + " line " + std::to_string(e.line);
  }

  std::string Text(const Entry& e, const CountedString& field) const { return ToUtf8(field.view(), e.charset, true); }

  void ShowPlain(const Entry& e) {
    const NodeRecord& r = e.record;
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08X", static_cast<unsigned>(r.Flags));
    const int speed = SpeedOfCode(r.Speed);
    out_ << "address " << AddressOf(r) << '\n'
         << "source " << SourceText(e) << '\n'
         << "kind " << KindText(r.Kind) << '\n'
         << "name " << Text(e, r.Name) << '\n'
         << "location " << Text(e, r.Location) << '\n'
         << "sysop " << Text(e, r.Sysop) << '\n'
         << "phone " << Text(e, r.Phone) << '\n'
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
      << ",\"file\":" << JsonQuery(e.sourceFile);
    if (e.isRecord) {
      j << ",\"record\":" << e.recordNumber;
    } else if (e.line != 0) {
      j << ",\"line\":" << e.line;
    }
    j << ",\"tag\":" << Json(r.Source.view()) << "},\"kind\":" << Json(KindText(r.Kind))
      << ",\"name\":" << Json(r.Name.view(), e.charset) << ",\"location\":" << Json(r.Location.view(), e.charset)
      << ",\"sysop\":" << Json(r.Sysop.view(), e.charset) << ",\"phone\":" << Json(r.Phone.view(), e.charset)
      << ",\"cost\":";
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
    if (options_.format == MgLookupOptions::Format::Json) {
      if (found) {
        out_ << "{\"query\":" << JsonQuery(options_.query) << ",\"found\":true,\"entry\":" << EntryJson(e) << "}\n";
      } else {
        out_ << "{\"query\":" << JsonQuery(options_.query) << ",\"found\":false}\n";
      }
    } else if (found) {
      ShowPlain(e);
    }
    if (!found) err_ << "mglookup: " << AddressText(a) << ": not found\n";
    return found ? kLookupFound : kLookupNotFound;
  }

  // The user index entries whose name part fits the pattern, in key order: every class of the pattern
  // stands for a few bytes, so the walk searches the index for the next key that can fit instead of
  // reading the keys between (a few searches per name found).
  void ScanUserIndex(const NameFolding& folding, const NamePattern& pattern,
                     const std::function<void(std::string_view, uint32_t)>& found) {
    const std::vector<uint8_t>& range = pattern.range;
    const std::string first(range.begin(), range.end());  // each class is its smallest byte
    CountedString key(first);
    int32_t reference = 0;
    KeySearch(FileSet.UserIndex, reference, key);
    while (DbOk) {
      const std::string_view k = key.view();
      size_t i = 0;
      while (i < range.size() && i < k.size() && folding.ClassOf(static_cast<uint8_t>(k[i])) == range[i]) ++i;
      if (i == range.size()) {
        if (!pattern.checkGiven || GivenNamesMatch(k.substr(0, std::min<size_t>(k.size(), 15)), folding, pattern))
          found(k, static_cast<uint32_t>(reference));
        KeyNext(FileSet.UserIndex, reference, key);
        continue;
      }
      // The smallest key above this one that can fit: a larger member of a class, at the first position
      // that does not fit or before it, the smallest members after it.
      std::string next;
      if (i >= k.size()) {
        next = std::string(k) + first.substr(i);
      } else {
        for (size_t j = i + 1; j-- > 0;) {
          const std::vector<uint8_t>& members = folding.Members(range[j]);
          auto up = std::upper_bound(members.begin(), members.end(), static_cast<uint8_t>(k[j]));
          if (up != members.end()) {
            next = std::string(k.substr(0, j)) + static_cast<char>(*up) + first.substr(j + 1);
            break;
          }
        }
        if (next.empty()) break;
      }
      key = CountedString(next);
      KeySearch(FileSet.UserIndex, reference, key);
    }
  }

  int BySysop() {
    if (!FileSet.UserIndexOpen) return Fail(SystemConfig.NodelistDir.str() + ": no user index", kLookupFilesBad);
    // Each character set in use gives its own pattern; an entry counts in the set of its source.
    std::vector<Charset> sets = {Charset::Cp437};
    for (const auto& [name, charset] : charsets_)
      if (std::find(sets.begin(), sets.end(), charset) == sets.end()) sets.push_back(charset);
    std::vector<NetAddress> addresses;
    std::set<std::string> seen;
    for (Charset charset : sets) {
      const NameFolding folding(charset);
      NamePattern pattern;
      if (!MakeNamePattern(options_.query, folding, pattern)) continue;
      ScanUserIndex(folding, pattern, [&](std::string_view k, uint32_t reference) {
        if (k.size() < 23 || CharsetOfReference(reference) != charset) return;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(k.data()) + 15;
        const NetAddress a{GetBe16(b), GetBe16(b + 2), GetBe16(b + 4), GetBe16(b + 6)};
        if (seen.insert(AddressText(a)).second) addresses.push_back(a);
      });
    }
    // Each entry is shown as soon as it is read: a common surname may have thousands.
    const bool json = options_.format == MgLookupOptions::Format::Json;
    long shown = 0;
    for (const NetAddress& a : addresses) {
      Entry e;
      if (!Find(a, e)) continue;
      if (json) {
        out_ << (shown ? "," : "{\"query\":" + JsonQuery(options_.query) + ",\"found\":true,\"entries\":[")
             << EntryJson(e);
      } else {
        if (shown) out_ << '\n';
        ShowPlain(e);
      }
      ++shown;
    }
    if (json)
      out_ << (shown ? "]}\n" : "{\"query\":" + JsonQuery(options_.query) + ",\"found\":false,\"entries\":[]}\n");
    if (shown == 0) err_ << "mglookup: " << options_.query << ": no entry of this system operator\n";
    return shown == 0 ? kLookupNotFound : kLookupFound;
  }

  int ByCost() {
    const CountedString number(options_.query, 40);
    int16_t cost = kNoCost;
    uint8_t speed = 0;
    CostLookup(number, cost, speed);
    const int bps = SpeedOfCode(speed);
    if (options_.format == MgLookupOptions::Format::Json) {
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
      out_ << "number " << ToUtf8(number.view(), Charset::Cp437, true) << '\n' << "cost " << CostText(cost) << '\n';
      if (speed == 0) {
        out_ << "speed code none\n";
      } else {
        out_ << "speed code " << int{speed} << " (" << bps << " bps)\n";
      }
    }
    return cost == kNoCost ? kLookupNotFound : kLookupFound;
  }

  // --all: whether an entry's flags hold the flag asked for (its name before any colon, or the whole flag).
  bool HasFlag(const Entry& e) const {
    if (options_.flag.empty()) return true;
    const std::string want = UpperAscii(options_.flag);
    for (const std::string& f : e.flags)
      if (UpperAscii(f) == want || FlagName(f) == want) return true;
    return false;
  }

  static const char* CsvHeader() {
    return "address,zone,net,node,point,type,file,line,record,tag,kind,name,location,sysop,phone,cost,speedCode,"
           "speed,flags,flagBits,bossNet,bossNode\n";
  }

  void ShowCsv(const Entry& e) {
    const NodeRecord& r = e.record;
    const int speed = SpeedOfCode(r.Speed);
    out_ << AddressOf(r) << ',' << r.Zone << ',' << r.Net << ',' << r.Node << ',' << r.Point << ',' << Csv(e.sourceType)
         << ',' << Csv(e.sourceFile) << ',' << (e.line ? std::to_string(e.line) : "") << ','
         << (e.isRecord ? std::to_string(e.recordNumber) : "") << ',' << Csv(Text(e, r.Source)) << ','
         << KindText(r.Kind) << ',' << Csv(Text(e, r.Name)) << ',' << Csv(Text(e, r.Location)) << ','
         << Csv(Text(e, r.Sysop)) << ',' << Csv(Text(e, r.Phone)) << ','
         << (r.Cost == kNoCost ? "" : std::to_string(r.Cost)) << ',' << int{r.Speed} << ','
         << (speed ? std::to_string(speed) : "") << ',' << Csv(FlagText(r.Flags)) << ',' << r.Flags << ',' << r.BossNet
         << ',' << r.BossNode << '\n';
  }

  // A binkd node line for an entry with an IBN, INA or ITN flag; false when the entry names no host.
  bool ShowBinkd(const Entry& e, bool& internet) {
    std::string host, port, inaHost, itnHost, h, p;
    internet = false;
    for (const std::string& f : e.flags) {
      const std::string name = FlagName(f);
      if (name != "IBN" && name != "INA" && name != "ITN") continue;
      internet = true;
      FlagHost(f, h, p);
      if (name == "IBN") {
        if (host.empty() && !h.empty()) host = h;
        if (port.empty() && !p.empty()) port = p;
      } else if (name == "INA") {
        if (inaHost.empty()) inaHost = h;
      } else if (itnHost.empty()) {
        itnHost = h;
      }
    }
    if (!internet) return true;
    if (host.empty()) host = !inaHost.empty() ? inaHost : itnHost;
    if (host.empty() && IsHostName(e.record.Name.view()) && e.record.Name.view().find('.') != std::string_view::npos)
      host = e.record.Name.str();
    if (host.empty()) return false;
    const NodeRecord& r = e.record;
    out_ << "node " << r.Zone << ':' << r.Net << '/' << r.Node;
    if (r.Point != 0) out_ << '.' << r.Point;
    out_ << ' ' << host << (port.empty() ? "" : ":" + port) << " -\n";
    return true;
  }

  int All() {
    using Format = MgLookupOptions::Format;
    // The walk starts at the zone (and net) asked for and ends after it.
    std::string start;
    if (options_.haveZone) {
      start += static_cast<char>(options_.zone >> 8);
      start += static_cast<char>(options_.zone & 0xFF);
      if (options_.haveNet) {
        start += static_cast<char>(options_.net >> 8);
        start += static_cast<char>(options_.net & 0xFF);
      }
    }
    if (options_.format == Format::Csv) out_ << CsvHeader();
    long shown = 0, noHost = 0;
    CountedString key(start);
    int32_t reference = 0;
    if (start.empty()) {
      KeyNext(FileSet.NodeIndex, reference, key);
    } else {
      KeySearch(FileSet.NodeIndex, reference, key);
    }
    while (DbOk) {
      const std::string current = key.str();
      if (current.size() < 8 || current.compare(0, start.size(), start) != 0) break;
      const uint8_t* b = reinterpret_cast<const uint8_t*>(current.data());
      const NetAddress a{GetBe16(b), GetBe16(b + 2), GetBe16(b + 4), GetBe16(b + 6)};
      Entry e;
      if ((!options_.haveNet || a.net == options_.net) && Find(a, e, true) && HasFlag(e)) {
        switch (options_.format) {
          case Format::Text:
            if (shown) out_ << '\n';
            ShowPlain(e);
            break;
          case Format::Json:
            out_ << EntryJson(e) << '\n';
            break;
          case Format::Csv:
            ShowCsv(e);
            break;
          case Format::Binkd: {
            bool internet = false;
            if (!ShowBinkd(e, internet)) ++noHost;
            break;
          }
        }
        ++shown;
      }
      // The lookup searched the index itself: go on from this entry.
      key = CountedString(current);
      KeySearch(FileSet.NodeIndex, reference, key);
      if (DbOk && key.str() == current) KeyNext(FileSet.NodeIndex, reference, key);
    }
    if (noHost != 0)
      err_ << "mglookup: " << noHost << (noHost == 1 ? " entry" : " entries")
           << " with an IBN, INA or ITN flag but no host name left out\n";
    return kLookupFound;
  }

  const MgLookupOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  ReadOnlyHost host_;
  HostScope scope_;
  std::map<std::string, Charset> charsets_;  // by list: NODELIST, MGNET.PVT, MGPOINT.PVT
  Source sources_[3];
};

}  // namespace

std::string CharsetListName(const std::string& name) {
  std::string upper = UpperAscii(fs::path(name).filename().string());
  if (upper == "NODELIST" || upper.rfind("NODELIST.", 0) == 0) return "NODELIST";
  if (upper == "MGNET.PVT" || upper == "MGPOINT.PVT") return upper;
  return {};
}

bool IsPhoneNumberText(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789-") == std::string::npos;
}

int MgLookup(const MgLookupOptions& options, std::ostream& out, std::ostream& err) {
  Lookup lookup(options, out, err);
  const int code = lookup.Run();
  out.flush();
  return code;
}

int MgLookupMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  static const char kUsage[] =
      "usage: mglookup [OPTIONS] ADDRESS\n"
      "       mglookup [OPTIONS] --sysop NAME\n"
      "       mglookup [OPTIONS] --cost NUMBER\n"
      "       mglookup [OPTIONS] --all [--zone Z] [--net N] [--flag FLAG] [--format text|json|csv|binkd]\n"
      "       mglookup -h|--help|--version\n"
      "Shows what the compiled nodelist files say: the entry at an address (zone:net/node.point; without a\n"
      "zone, the own zone of Mg.Sys), every entry of a system operator (a full name, a surname alone, or the\n"
      "beginning of a surname and *; case and accents do not matter), the cost of a phone number (digits and\n"
      "hyphens), or every entry of the compiled set.\n"
      "  --json             one JSON object instead of plain lines (--all: --format json)\n"
      "  --line             the line number of each entry in its list (reads the list up to the entry)\n"
      "  --sys MGSYS        the settings file (default: $MG/Mg.Sys, else ./Mg.Sys)\n"
      "  --dir DIR          the nodelist directory (default: the one Mg.Sys names)\n"
      "  --charset LIST=SET the character set of NODELIST, MGNET.PVT or MGPOINT.PVT: cp437 (default) or cp866\n"
      "Exit codes: 0 found, 1 not found, 2 files missing or damaged, 64 bad arguments.\n"
      "The files are only read; nothing is written.\n";
  static const std::vector<OptionRule> kOptions = {{"json"},
                                                   {"line"},
                                                   {"sys", 0, "a file", true},
                                                   {"dir", 0, "a directory", true},
                                                   {"charset", 0, "LIST=SET", true},
                                                   {"sysop", 0, "a value", true},
                                                   {"cost", 0, "a value", true},
                                                   {"all"},
                                                   {"zone", 0, "a number", true},
                                                   {"net", 0, "a number", true},
                                                   {"flag", 0, "a flag", true},
                                                   {"format", 0, "text, json, csv or binkd", true},
                                                   {"help", 'h'},
                                                   {"version"}};
  const ParsedOptions parsed = ParseOptions(args, kOptions);
  auto usage = [&](const std::string& problem) { return UsageError(err, "mglookup", problem, kUsage); };
  auto number16 = [](const std::string& text, uint16_t& value) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long v = std::stol(text);
    if (v > 65535) return false;
    value = static_cast<uint16_t>(v);
    return true;
  };
  MgLookupOptions options;
  bool haveQuery = false;
  bool json = false;
  bool haveFormat = false;
  for (const ParsedOption& o : parsed.options) {
    if (o.name == "json") {
      json = true;
    } else if (o.name == "line") {
      options.line = true;
    } else if (o.name == "sys") {
      options.sysPath = o.value;
    } else if (o.name == "dir") {
      options.dir = o.value;
    } else if (o.name == "charset") {
      const size_t eq = o.value.find('=');
      Charset charset = Charset::Cp437;
      const std::string list = CharsetListName(o.value.substr(0, eq == std::string::npos ? o.value.size() : eq));
      if (eq == std::string::npos || list.empty() || !ParseCharset(o.value.substr(eq + 1), charset))
        return usage("--charset " + o.value + ": not NODELIST, MGNET.PVT or MGPOINT.PVT = cp437 or cp866");
      options.charsets.push_back({list, charset});
    } else if (o.name == "sysop" || o.name == "cost" || o.name == "all") {
      if (haveQuery) return usage("one question at a time");
      options.mode = o.name == "sysop"  ? MgLookupOptions::Mode::Sysop
                     : o.name == "cost" ? MgLookupOptions::Mode::Cost
                                        : MgLookupOptions::Mode::All;
      options.query = o.value;
      if (o.name == "cost" && !IsPhoneNumberText(o.value))
        return usage(o.value + ": not a phone number (digits and hyphens only)");
      if (o.name == "sysop" && o.value.find_first_not_of(" _*") == std::string::npos)
        return usage("--sysop needs a name");
      haveQuery = true;
    } else if (o.name == "zone" || o.name == "net") {
      uint16_t n = 0;
      if (!number16(o.value, n)) return usage("--" + o.name + " " + o.value + ": not a number from 0 to 65535");
      if (o.name == "zone") {
        options.haveZone = true;
        options.zone = n;
      } else {
        options.haveNet = true;
        options.net = n;
      }
    } else if (o.name == "flag") {
      options.flag = o.value;
    } else if (o.name == "format") {
      if (o.value == "text") {
        options.format = MgLookupOptions::Format::Text;
      } else if (o.value == "json") {
        options.format = MgLookupOptions::Format::Json;
      } else if (o.value == "csv") {
        options.format = MgLookupOptions::Format::Csv;
      } else if (o.value == "binkd") {
        options.format = MgLookupOptions::Format::Binkd;
      } else {
        return usage("--format " + o.value + ": not text, json, csv or binkd");
      }
      haveFormat = true;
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
  const bool all = options.mode == MgLookupOptions::Mode::All;
  if (!all && (haveFormat || options.haveZone || options.haveNet || !options.flag.empty()))
    return usage("--format, --zone, --net and --flag go with --all");
  if (json) {
    if (haveFormat && options.format != MgLookupOptions::Format::Json) return usage("--json and --format differ");
    options.format = MgLookupOptions::Format::Json;
  }
  return MgLookup(options, out, err);
}
