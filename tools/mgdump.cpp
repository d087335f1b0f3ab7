#include "tools/mgdump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string_view>

#include "control/dial_entry.h"
#include "control/node_lookup.h"
#include "dos/file.h"
#include "frame/error_text.h"
#include "frame/option_parser.h"
#include "frame/run.h"
#include "frame/version.h"
#include "keyed/engine.h"
#include "keyed/index_file.h"
#include "keyed/soundness.h"
#include "text/text_util.h"
#include "tools/kind_name.h"
#include "tools/readonly_host.h"

namespace fs = std::filesystem;

namespace {

// Index file layout (all numbers little-endian), page size P = 32 x (L + 9) + 5 for key length L:
//
//   slot 0, bytes 0-3     first free slot (-1: none)
//   slot 0, bytes 4-7     free slot count
//   slot 0, bytes 8-11    root page (0: empty tree)
//   slot 0, bytes 12-13   P
//   slot 0, bytes 256-305 the database stamp (node index only, see PrintStamp)
//   slot n >= 1           page n: count (1 byte), leftmost child (4), then 32 items of
//                         reference (4), child (4), key length (1), key (L)
constexpr int kHeaderSize = 14;
constexpr size_t kNameLimit = kPathCapacity;

enum class IndexType { kNode, kUser, kPhone, kGeneric };

// What mgdump learned about the file before the engine opens it.
struct IndexFacts {
  int32_t firstFree = 0;
  int32_t freeCount = 0;
  int32_t root = 0;
  uint16_t recordSize = 0;
  int keyLength = 0;
  int32_t slots = 0;
  uint64_t fileSize = 0;
  std::vector<uint8_t> record0;
};

enum class Verdict { kOk, kCannotRead, kNotIndex };

int32_t Le32(const uint8_t* p) { return static_cast<int32_t>(GetLe32(p)); }

// Bytes as text: printable ASCII as it is, everything else (and the backslash, and the quote when quoted)
// as \xNN.
std::string Escaped(const uint8_t* p, size_t n, bool quoted) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(n + 2);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    if (c < 32 || c >= 127 || c == '\\' || (quoted && c == '"')) {
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

// zone:net/node.point from the eight high-byte-first address bytes of a key.
std::string AddressFromKey(const uint8_t* p) {
  return std::to_string(GetBe16(p)) + ":" + std::to_string(GetBe16(p + 2)) + "/" + std::to_string(GetBe16(p + 4)) +
         "." + std::to_string(GetBe16(p + 6));
}

std::string SourceRefText(int32_t ref) {
  char text[32];
  const uint32_t r = static_cast<uint32_t>(ref);
  std::snprintf(text, sizeof text, "ref %02Xh %u", r >> 24, r & 0xFFFFFFu);
  return text;
}

// --- Sources for --lines ---

// A file of the directory, found without regard to ASCII case (the exact name first, else the first match
// in byte order, as the compiler's file layer finds it). Empty when there is none.
std::string FindFileNoCase(const std::string& dir, const std::string& name) {
  std::error_code ec;
  const fs::path exact = fs::path(dir) / name;
  if (fs::is_regular_file(exact, ec)) return exact.string();
  std::string best;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = UpperChar(static_cast<uint8_t>(candidate[i])) == UpperChar(static_cast<uint8_t>(name[i]));
    if (!same || !it->is_regular_file(ec)) continue;
    if (best.empty() || candidate < fs::path(best).filename().string()) best = it->path().string();
  }
  return best;
}

struct SourceText {
  bool tried = false;
  std::string name;                    // as the note names it
  std::string note;                    // why there is no text
  const std::string* bytes = nullptr;  // the host's copy of the file
};

struct Sources {
  ReadOnlyHost* host = nullptr;
  std::string dir;
  std::string extension;  // of the numbered nodelist, from the stamp
  SourceText nodelist, privateList, pointList;
  SourceText dialData;  // PHONE.MGA, for the dial table index
};

void LoadSource(ReadOnlyHost& host, SourceText& s, const std::string& dir) {
  s.tried = true;
  const std::string path = FindFileNoCase(dir, s.name);
  if (path.empty()) {
    s.note = "(no " + s.name + " in " + dir + ")";
    return;
  }
  s.name = fs::path(path).filename().string();
  uint16_t error = 0;
  const std::string* bytes = host.Load(path, &error);
  if (!bytes) {
    s.note = "(cannot read " + path + ")";
    return;
  }
  s.bytes = bytes;
}

// The text after " | " for a dial table reference: the DialEntry record it names in PHONE.MGA.
std::string DialRecordOf(Sources& sources, int32_t record) {
  SourceText& s = sources.dialData;
  if (!s.tried) {
    s.name = "PHONE.MGA";
    LoadSource(*sources.host, s, sources.dir);
  }
  if (!s.note.empty()) return s.note;
  const uint64_t at = static_cast<uint64_t>(record) * kDialEntrySize;
  if (record < 1 || at + kDialEntrySize > s.bytes->size())
    return "(record " + std::to_string(record) + " outside " + s.name + ")";
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s.bytes->data()) + at;
  const DialEntry entry = DecodeDialEntry(bytes);
  std::string text = "text \"" + Escaped(bytes + 5, static_cast<size_t>(entry.DialText.length()), true) + "\" cost ";
  text += entry.Cost == kNoCost ? "none" : std::to_string(entry.Cost);
  return text + " speed " + std::to_string(entry.Speed);
}

// The text after " | " for a reference.
std::string LineOf(Sources& sources, int32_t ref) {
  const uint32_t r = static_cast<uint32_t>(ref);
  const uint32_t tag = r >> 24;
  const uint32_t offset = r & 0xFFFFFFu;
  SourceText* s = nullptr;
  if (tag == 0x00) {
    if (sources.extension.empty()) return "(the stamp names no nodelist)";
    s = &sources.nodelist;
    if (!s->tried) s->name = "NODELIST." + sources.extension;
  } else if (tag == 0x10) {
    s = &sources.privateList;
    if (!s->tried) s->name = "MGNET.PVT";
  } else if (tag == 0x20) {
    s = &sources.pointList;
    if (!s->tried) s->name = "MGPOINT.PVT";
  } else if (tag == 0x01) {
    return "(internal database record)";
  } else {
    return "(unknown source tag)";
  }
  if (!s->tried) LoadSource(*sources.host, *s, sources.dir);
  if (!s->note.empty()) return s->note;
  // The reference is the byte after the separator that ended the entry's number: the line is the one that
  // separator belongs to.
  if (offset == 0 || offset > s->bytes->size()) return "(offset beyond the end of " + s->name + ")";
  const std::string& b = *s->bytes;
  size_t start = offset - 1;
  while (start > 0 && b[start - 1] != '\r' && b[start - 1] != '\n') --start;
  size_t end = start;
  while (end < b.size() && b[end] != '\r' && b[end] != '\n') ++end;
  constexpr size_t kShown = 1000;
  const bool cut = end - start > kShown;
  std::string text = Escaped(reinterpret_cast<const uint8_t*>(b.data()) + start, cut ? kShown : end - start, false);
  if (cut) text += "...";
  return text;
}

// --- The checks made before the engine opens the file ---

Verdict ReadFacts(const std::string& file, IndexFacts& facts, std::string& problem) {
  facts.fileSize = file.size();
  const uint8_t* h = reinterpret_cast<const uint8_t*>(file.data());
  if (facts.fileSize < kHeaderSize) {
    problem = "not an index file (" + std::to_string(facts.fileSize) + " bytes, shorter than a header)";
    return Verdict::kNotIndex;
  }
  facts.firstFree = Le32(h);
  facts.freeCount = Le32(h + 4);
  facts.root = Le32(h + 8);
  facts.recordSize = GetLe16(h + 12);
  const int p = facts.recordSize;
  if (p < 32 * 10 + 5 || (p - 5) % 32 != 0 || (p - 5) / 32 - 9 > kMaxKeyLen) {
    problem = "not an index file (record size " + std::to_string(p) + " is no index page size)";
    return Verdict::kNotIndex;
  }
  facts.keyLength = (p - 5) / 32 - 9;
  if (facts.fileSize < static_cast<uint64_t>(p)) {
    problem = "not an index file (" + std::to_string(facts.fileSize) + " bytes, shorter than its header record of " +
              std::to_string(p) + ")";
    return Verdict::kNotIndex;
  }
  const uint64_t slots = facts.fileSize / static_cast<uint64_t>(p);
  facts.slots = slots > INT32_MAX ? INT32_MAX : static_cast<int32_t>(slots);
  facts.record0.assign(h, h + p);
  return Verdict::kOk;
}

void PrintStamp(const IndexFacts& facts, std::ostream& out) {
  // Database stamp, record 0 of the node index:
  //   256 4  source extension (length byte, 3 characters)   263 2  modem value
  //   260 1  version major   261 1 version minor             272 2  highest zone
  //   262 1  SwePulse flag                                    274 32 zone set, bit z mod 8 of byte z div 8
  const uint8_t* s = &facts.record0[256];
  bool any = false;
  for (int i = 0; i < 50; ++i) any |= s[i] != 0;
  if (!any) {
    out << "stamp none\n";
    return;
  }
  const size_t extLength = s[0] > 3 ? 3 : s[0];
  out << "stamp extension \"" << Escaped(s + 1, extLength, true) << "\" version " << int{s[4]} << '.' << int{s[5]}
      << " swepulse " << int{s[6]} << " modem " << GetLe16(s + 7) << " maxzone " << GetLe16(s + 16) << " zones ";
  bool first = true;
  for (int z = 0; z < 256; ++z) {
    if (!(s[18 + z / 8] & (1 << (z % 8)))) continue;
    out << (first ? "" : ",") << z;
    first = false;
  }
  out << (first ? "-\n" : "\n");
}

// The extension of the numbered nodelist from a stamp (lower case as the stamp keeps it).
std::string StampExtension(const std::vector<uint8_t>& record0) {
  if (record0.size() < 260) return "";
  const size_t n = record0[256] > 3 ? 3 : record0[256];
  std::string ext(reinterpret_cast<const char*>(&record0[257]), n);
  for (char c : ext)
    if (c == 0 || c == '/' || c == '\\') return "";
  return ext;
}

// The stamp of NODELIST.MGX in a directory (for the user index's --lines).
std::string NodeIndexExtension(ReadOnlyHost& host, const std::string& dir) {
  const std::string path = FindFileNoCase(dir, "NODELIST.MGX");
  if (path.empty()) return "";
  uint16_t error = 0;
  const std::string* bytes = host.Load(path, &error);
  if (!bytes) return "";
  IndexFacts facts;
  std::string problem;
  const Verdict v = ReadFacts(*bytes, facts, problem);
  return v == Verdict::kOk ? StampExtension(facts.record0) : "";
}

std::string EntryText(IndexType type, const CountedString& key, int32_t ref, int keyLength) {
  const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
  const size_t n = static_cast<size_t>(key.length());
  std::string line;
  switch (type) {
    case IndexType::kNode:
      if (n != 14) return "raw " + Hex(k, n) + " " + SourceRefText(ref);
      // Node key: zone, net, node, point high byte first; boss net and node low byte first; kind; 255.
      line = "node " + AddressFromKey(k) + " boss " + std::to_string(GetLe16(k + 8)) + "/" +
             std::to_string(GetLe16(k + 10)) + " kind " + KindText(k[12]);
      if (k[13] != 255) line += " end " + std::to_string(k[13]);
      return line + " " + SourceRefText(ref);
    case IndexType::kUser: {
      if (n != 24) return "raw " + Hex(k, n) + " " + SourceRefText(ref);
      // User key: name part (15, blank-padded), the eight address bytes of the node key, kind.
      size_t nameLength = 15;
      while (nameLength > 0 && k[nameLength - 1] == ' ') --nameLength;
      return "user \"" + Escaped(k, nameLength, true) + "\" " + AddressFromKey(k + 15) + " kind " + KindText(k[23]) +
             " " + SourceRefText(ref);
    }
    case IndexType::kPhone:
      return "phone \"" + Escaped(k, n, true) + "\" ref " + std::to_string(ref);
    case IndexType::kGeneric:
      break;
  }
  (void)keyLength;
  return "key " + Hex(k, n) + " ref " + std::to_string(ref);
}

// The engine's open takes names of at most kPathCapacity characters. A longer path is shortened to a relative one,
// or else the directory is made current for the time of the dump (ScopedDirectory puts it back).
struct ScopedDirectory {
  int saved = -1;
  ~ScopedDirectory() {
    if (saved >= 0) {
      if (fchdir(saved) != 0) {
        // Nothing better to do: the dump is over.
      }
      close(saved);
    }
  }
};

bool EngineName(const std::string& path, std::string& name, ScopedDirectory& scope) {
  if (path.size() <= kNameLimit) {
    name = path;
    return true;
  }
  std::error_code ec;
  const std::string relative = fs::relative(path, ec).string();
  if (!ec && !relative.empty() && relative.size() <= kNameLimit) {
    name = relative;
    return true;
  }
  const fs::path p(path);
  name = p.filename().string();
  if (name.size() > kNameLimit || !p.has_parent_path()) return false;
  scope.saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scope.saved < 0 || chdir(p.parent_path().c_str()) != 0) return false;
  return true;
}

// Lets the index go without the header write of IndexClose (which would only change the copy).
void CloseWithoutWriting(IndexFile& index) {
  if (index.data.handle != kNoHandle) FileClose(index.data.handle);
  index.data.handle = kNoHandle;
  PageStackReset();
}

// The data files of the set, told by their names (any case) or else by the record size in their header.
uint16_t DataRecordSize(const std::string& path, const std::string& file) {
  std::string name = fs::path(path).filename().string();
  for (char& c : name) c = static_cast<char>(UpperChar(static_cast<uint8_t>(c)));
  if (name == "MGNODE.MGA") return kNodeRecordSize;
  if (name == "PHONE.MGA") return kDialEntrySize;
  if (file.size() < static_cast<size_t>(kHeaderSize)) return 0;
  const uint16_t size = GetLe16(reinterpret_cast<const uint8_t*>(file.data()) + 12);
  return size == kNodeRecordSize || size == kDialEntrySize ? size : 0;
}

// A data file of the set: its header, the soundness check, then every record that is not on the free
// chain (the internal database: the address, system operator, phone and source tag of each; the dial
// table: the dial text, cost and speed).
int DumpDataFile(const std::string& path, const std::string& engineName, const std::string& file, uint16_t size,
                 std::ostream& out, const std::function<int(const std::string&, int)>& fail) {
  const bool internal = size == kNodeRecordSize;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
  out << "file " << path << '\n';
  out << "data " << (internal ? "internal" : "dial") << " recordsize " << size << '\n';
  if (file.size() >= static_cast<size_t>(kHeaderSize))
    out << "header firstfree " << Le32(bytes) << " freecount " << Le32(bytes + 4) << " recordsize "
        << GetLe16(bytes + 12) << " slots " << file.size() / size << '\n';
  RecordRange records;
  const MemberCheck check = CheckDataFile(engineName.c_str(), size, !internal, &records);
  if (check.state == MemberState::kDamaged) return fail("damaged (" + check.why + ")", 2);
  if (check.state != MemberState::kSound) return fail("cannot open (" + check.why + ")", 1);
  int32_t shown = 0;
  for (int32_t r = 1; r < records.slots; ++r) {
    if (!records.Holds(r)) continue;
    const uint8_t* record = bytes + static_cast<size_t>(r) * size;
    out << "record " << r << ' ';
    if (internal) {
      const NodeRecord n = DecodeNodeRecord(record);
      out << AddressText(NetAddress{n.Zone, n.Net, n.Node, n.Point}) << " kind " << KindText(n.Kind) << " sysop \""
          << Escaped(reinterpret_cast<const uint8_t*>(n.Sysop.data()), static_cast<size_t>(n.Sysop.length()), true)
          << "\" phone \""
          << Escaped(reinterpret_cast<const uint8_t*>(n.Phone.data()), static_cast<size_t>(n.Phone.length()), true)
          << "\" source \""
          << Escaped(reinterpret_cast<const uint8_t*>(n.Source.data()), static_cast<size_t>(n.Source.length()), true)
          << "\"\n";
    } else {
      const DialEntry e = DecodeDialEntry(record);
      out << "text \""
          << Escaped(reinterpret_cast<const uint8_t*>(e.DialText.data()), static_cast<size_t>(e.DialText.length()), true)
          << "\" cost " << (e.Cost == kNoCost ? std::string("none") : std::to_string(e.Cost)) << " speed " << e.Speed
          << '\n';
    }
    ++shown;
  }
  out << "records " << shown << '\n';
  out.flush();
  return 0;
}

// The kind of index its key length tells: the node, user or dial table index of the set, else generic.
struct IndexKind {
  IndexType type = IndexType::kGeneric;
  bool duplicates = false;
  const char* name = "generic";
};

IndexKind KindOfIndex(int keyLength) {
  IndexKind kind;
  if (keyLength == 14) {
    kind.type = IndexType::kNode;
    kind.name = "node";
  } else if (keyLength == 24) {
    kind.type = IndexType::kUser;
    kind.name = "user";
    kind.duplicates = true;
  } else if (keyLength == 20) {
    kind.type = IndexType::kPhone;
    kind.name = "phone";
  }
  return kind;
}

// The lines before the entries: the file, the kind of index, its header and its stamp.
void PrintIndexHeader(const std::string& path, const IndexKind& kind, const IndexFacts& facts, std::ostream& out) {
  out << "file " << path << '\n';
  out << "index " << kind.name << " keylength " << facts.keyLength << " duplicates " << (kind.duplicates ? "yes" : "no")
      << '\n';
  out << "header firstfree " << facts.firstFree << " freecount " << facts.freeCount << " root " << facts.root
      << " recordsize " << facts.recordSize << " slots " << facts.slots << '\n';
  PrintStamp(facts, out);
}

// Where the text after " | " comes from: the directory of the index (or the one the options name), and
// for a node or user index the extension of the numbered nodelist.
Sources LineSources(ReadOnlyHost& host, const MgDumpOptions& options, IndexType type, const IndexFacts& facts,
                    bool withLines) {
  const std::string& path = options.indexPath;
  Sources sources;
  sources.host = &host;
  const std::string indexDir = fs::path(path).has_parent_path() ? fs::path(path).parent_path().string() : ".";
  sources.dir = options.sourceDir.empty() ? indexDir : options.sourceDir;
  if (withLines && type != IndexType::kPhone) {
    sources.extension = type == IndexType::kNode ? StampExtension(facts.record0) : NodeIndexExtension(host, indexDir);
    if (sources.extension.empty() && type == IndexType::kUser && sources.dir != indexDir)
      sources.extension = NodeIndexExtension(host, sources.dir);
  }
  return sources;
}

// The entries in key order, through the keyed engine, then their count. The engine ending the walk with
// an error is a damaged index.
int DumpEntries(const std::string& engineName, const IndexKind& kind, const IndexFacts& facts, bool withLines,
                Sources& sources, std::ostream& out, const std::function<int(const std::string&, int)>& fail) {
  const IndexType type = kind.type;
  IndexFile index;
  uint32_t count = 0;
  bool opened = false;
  const bool wasOpen = DatabaseOpen;
  const int ended = RunCatchingEnd([&] {
    EngineInit();
    DatabaseOpen = true;
    IndexOpen(index, CountedString(engineName), static_cast<uint8_t>(facts.keyLength), kind.duplicates);
    if (!DbOk) return;
    opened = true;
    int32_t ref = 0;
    CountedString key;
    for (;;) {
      KeyNext(index, ref, key);
      if (!DbOk) break;
      ++count;
      out << EntryText(type, key, ref, facts.keyLength);
      if (withLines) out << " | " << (type == IndexType::kPhone ? DialRecordOf(sources, ref) : LineOf(sources, ref));
      out << '\n';
    }
  });
  DatabaseOpen = wasOpen;
  CloseWithoutWriting(index);
  if (ended != -1) {
    std::string what = DbErrorText(DbError).str();
    return fail("damaged index (engine error " + std::to_string(DbError) + (what.empty() ? "" : ": " + what) + ")", 2);
  }
  if (!opened) return fail("cannot open (" + ErrorText(static_cast<uint8_t>(LastDosError)).str() + ")", 1);
  out << "entries " << count << '\n';
  out.flush();
  return 0;
}

}  // namespace

int MgDump(const MgDumpOptions& options, std::ostream& out, std::ostream& err) {
  const std::string& path = options.indexPath;
  const std::function<int(const std::string&, int)> fail = [&err, &path](const std::string& problem, int code) {
    err << "mgdump: " << path << ": " << problem << '\n';
    return code;
  };

  // Every file is read once, without write access; the engine then works on that copy.
  ReadOnlyHost host(&CurrentHost());
  const HostScope scope(&host);

  // 1. The header and the tree, read directly.
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fail("is a directory", 1);
  uint16_t error = 0;
  const std::string* file = host.Load(path, &error);
  if (!file) return fail("cannot open (" + ErrorText(static_cast<uint8_t>(error)).str() + ")", 1);
  if (const uint16_t size = DataRecordSize(path, *file)) {
    ScopedDirectory directory;
    std::string engineName;
    if (!EngineName(path, engineName, directory)) return fail("path too long for the index engine", 1);
    return DumpDataFile(path, engineName, *file, size, out, fail);
  }

  IndexFacts facts;
  std::string problem;
  const Verdict verdict = ReadFacts(*file, facts, problem);
  if (verdict == Verdict::kNotIndex) return fail(problem, 2);
  if (verdict == Verdict::kCannotRead) return fail(problem, 1);

  const IndexKind kind = KindOfIndex(facts.keyLength);
  PrintIndexHeader(path, kind, facts, out);

  ScopedDirectory directory;
  std::string engineName;
  if (!EngineName(path, engineName, directory)) return fail("path too long for the index engine", 1);

  // 2. The soundness check the compiler makes before it takes an index as current: a damaged index is
  // refused, never shown in part.
  const MemberCheck check = CheckIndexFile(engineName.c_str(), facts.keyLength, kind.duplicates);
  if (check.state == MemberState::kDamaged) return fail("damaged index (" + check.why + ")", 2);
  if (check.state != MemberState::kSound) return fail("cannot open (" + check.why + ")", 1);

  // 3. The entries in key order, through the keyed engine.
  const bool withLines = options.lines && (kind.type == IndexType::kNode || kind.type == IndexType::kUser ||
                                           kind.type == IndexType::kPhone);
  Sources sources = LineSources(host, options, kind.type, facts, withLines);
  return DumpEntries(engineName, kind, facts, withLines, sources, out, fail);
}

int MgDumpMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  static const char kUsage[] =
      "usage: mgdump [--lines] [--dir DIR] INDEXFILE\n"
      "       mgdump -h|--help|--version\n"
      "Prints a node, user or phone index (NODELIST.MGX, USERLIST.MGX, PHONE.MGX): header, stamp and every\n"
      "entry in key order; or the records of the internal database mgnode.mga or the dial table PHONE.MGA.\n"
      "A damaged file is refused with what is wrong and where.\n"
      "  --lines    show the nodelist line each reference points into (for PHONE.MGX: the PHONE.MGA record)\n"
      "  --dir DIR  the directory of the nodelist sources (default: the index file's directory)\n"
      "Every file is read once and never changed; no write permission is needed.\n"
      "Exit codes: 0 shown; 1 cannot be opened; 2 not an index file, or damaged; 64 a usage error.\n";
  static const std::vector<OptionRule> kOptions = {
      {"lines"}, {"dir", 0, "a directory", true}, {"help", 'h'}, {"version"}};
  // "-" is a file name here, as any other word.
  const ParsedOptions parsed = ParseOptions(args, kOptions, {"-"});
  MgDumpOptions options;
  for (const ParsedOption& o : parsed.options) {
    if (o.name == "lines") {
      options.lines = true;
    } else if (o.name == "dir") {
      options.sourceDir = o.value;
    } else if (o.name == "help") {
      out << kUsage;
      return 0;
    } else if (o.name == "version") {
      out << "mgdump " << kMgPackageVersion << '\n';
      return 0;
    }
  }
  if (!parsed.problem.empty()) return UsageError(err, "mgdump", parsed.problem, kUsage);
  for (const std::string& a : parsed.operands) {
    if (!options.indexPath.empty() || a.empty())
      return UsageError(err, "mgdump", "unexpected argument " + (a.empty() ? std::string("\"\"") : a), kUsage);
    options.indexPath = a;
  }
  if (options.indexPath.empty()) return UsageError(err, "mgdump", "no index file named", kUsage);
  return MgDump(options, out, err);
}
