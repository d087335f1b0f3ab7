// mgsys: writes, changes and shows the mail system's settings file "Mg.Sys" for sysops who have no Setup
// program on Linux. It touches only the fields NODECOMP reads (nodelist directory, first directory, own
// address, telephone country code, option bits) and keeps every other byte; both CRC values are
// recomputed on every write. "show" runs NODECOMP's own checks, with its messages.
//
// Exit codes: 0 done; 1 the file could not be written; 2 the settings file is missing or invalid (as
// NODECOMP ends); 64 a usage error.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dos/file.h"
#include "dos/host.h"
#include "frame/error_text.h"
#include "frame/option_parser.h"
#include "frame/system_file.h"
#include "frame/version.h"
#include "text/text_util.h"

namespace {

// Returned when create finds an existing file without --force, and for every create, open, write
// or close failure.
constexpr int kExitWriteFailed = 1;
// Used by InvalidFile when the settings file fails its checks.
constexpr int kExitInvalidFile = 2;

// Printed by --help and after every malformed command line.
const char kUsage[] =
    "usage: mgsys create FILE --address Z:N/N --nodelist-dir DIR [--force] [OPTIONS]\n"
    "                                               write a new settings file\n"
    "       mgsys set FILE OPTIONS                  change fields of a settings file in place\n"
    "       mgsys show FILE                         check a settings file and show its fields\n"
    "       mgsys -h|--help|--version\n"
    "OPTIONS:\n"
    "  --nodelist-dir DIR   where the nodelists and compiled files lie (empty: the first directory)\n"
    "  --first-dir DIR      the mail system's first directory\n"
    "  --address Z:N/N[.P]  the system's own address\n"
    "  --country N          telephone country code (0 to 65535)\n"
    "  --fast-keys, --no-fast-keys   option bit 0: fast key repeat\n"
    "  --snow, --no-snow             option bit 1: wait for retrace on video access\n"
    "  --force              create: replace an existing file\n"
    "Directory texts take at most 63 characters.\n"
    "Exit codes: 0 done; 1 not written; 2 the file is missing or invalid; 64 a usage error.\n";

// An option that appears fills its field; an empty field leaves the file's value as it is.
struct Changes {
  std::optional<std::string> nodelistDir;
  std::optional<std::string> firstDir;
  std::optional<NetAddress> address;
  std::optional<uint16_t> country;
  std::optional<bool> fastKeys;
  std::optional<bool> snow;
  bool force = false;
  // force is not counted, so "set FILE --force" still needs a field, and force never makes show's
  // "no options" check fail.
  bool Any() const { return nodelistDir || firstDir || address || country || fastKeys || snow; }
};

// A malformed command line: the message and the usage.
[[noreturn]] void UsageError(const std::string& message) { std::exit(::UsageError(stderr, "mgsys", message, kUsage)); }

// A well-formed option with a value it cannot take: the message only.
[[noreturn]] void ValueError(const std::string& message) {
  std::fprintf(stderr, "mgsys: %s\n", message.c_str());
  // Exits with the usage code but without the usage text.
  std::exit(kExitUsage);
}

// A decimal number of 1 to 5 digits, 0 to 65535.
bool ReadWord(const std::string& text, uint16_t* out) {
  // The five-digit cap keeps v at most 99999 before the range test. For example, "65536" fails and
  // "00080" gives 80.
  if (text.empty() || text.size() > 5) return false;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  if (v > 0xFFFF) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

// Z:N/N or Z:N/N.P, every part a number from 0 to 65535.
bool ReadAddress(const std::string& text, NetAddress* out) {
  // The colon must come before the slash, and the dot is searched only after the slash. For
  // "2:5020/1.7" the colon is at 1, the slash at 6 and the dot at 8, which gives node "1" and
  // point "7". Without a dot, point keeps a's initial value.
  const size_t colon = text.find(':');
  const size_t slash = text.find('/');
  if (colon == std::string::npos || slash == std::string::npos || slash < colon) return false;
  const size_t dot = text.find('.', slash);
  const std::string node = text.substr(slash + 1, dot == std::string::npos ? std::string::npos : dot - slash - 1);
  NetAddress a;
  // Extra separators fail here as non-digits, for example net "2:3" in "1:2:3/4".
  if (!ReadWord(text.substr(0, colon), &a.zone) || !ReadWord(text.substr(colon + 1, slash - colon - 1), &a.net) ||
      !ReadWord(node, &a.node))
    return false;
  if (dot != std::string::npos && !ReadWord(text.substr(dot + 1), &a.point)) return false;
  *out = a;
  return true;
}

// Exits through ValueError when the text exceeds kMaxDirText bytes. An empty text passes, which
// the usage defines as the first directory.
std::string DirOption(const std::string& option, const std::string& value) {
  if (value.size() > kMaxDirText)
    ValueError(option + " takes at most " + std::to_string(kMaxDirText) + " characters (the field holds " +
               std::to_string(SysFile::kDirSize) + " bytes with its closing zero); got " +
               std::to_string(value.size()));
  return value;
}

// Parses the arguments after the command: the file name and the options.
std::string ParseArguments(const std::string& command, const std::vector<std::string>& args, Changes* changes) {
  static const std::vector<OptionRule> kOptions = {{"nodelist-dir", 0, "a value"},
                                                   {"first-dir", 0, "a value"},
                                                   {"address", 0, "a value"},
                                                   {"country", 0, "a value"},
                                                   {"fast-keys"},
                                                   {"no-fast-keys"},
                                                   {"snow"},
                                                   {"no-snow"},
                                                   {"force"}};
  // "-" is a file name here, as any other word.
  const ParsedOptions parsed = ParseOptions(args, kOptions, {"-"});
  // ValueError and UsageError exit at once, so the first bad value ends the run before parser
  // problems or operand checks.
  for (const ParsedOption& o : parsed.options) {
    const std::string option = "--" + o.name;
    if (o.name == "nodelist-dir") {
      changes->nodelistDir = DirOption(option, o.value);
    } else if (o.name == "first-dir") {
      changes->firstDir = DirOption(option, o.value);
    } else if (o.name == "address") {
      NetAddress a;
      if (!ReadAddress(o.value, &a))
        ValueError("--address wants zone:net/node or zone:net/node.point, got '" + o.value + "'");
      changes->address = a;
    } else if (o.name == "country") {
      uint16_t c = 0;
      if (!ReadWord(o.value, &c)) ValueError("--country wants a number from 0 to 65535, got '" + o.value + "'");
      changes->country = c;
    } else if (o.name == "fast-keys" || o.name == "no-fast-keys") {
      changes->fastKeys = o.name == "fast-keys";
    } else if (o.name == "snow" || o.name == "no-snow") {
      changes->snow = o.name == "snow";
    } else if (o.name == "force") {
      // Only create takes --force; other commands get the same wording as an unknown option.
      if (command != "create") UsageError("unknown option --force for " + command);
      changes->force = true;
    }
  }
  // rfind at position 0 is a prefix test. The parser's unknown-option message gets the command
  // appended, for example "unknown option --force for show".
  if (parsed.problem.rfind("unknown option --", 0) == 0) UsageError(parsed.problem + " for " + command);
  if (!parsed.problem.empty()) UsageError(parsed.problem);
  std::string file;
  // A second operand is refused, and the message names both.
  for (const std::string& operand : parsed.operands) {
    if (!file.empty()) UsageError("more than one file named (" + file + ", " + operand + ")");
    file = operand;
  }
  // Also reached when the only operand is an empty text, because file stays empty.
  if (file.empty()) UsageError(command + " needs the settings file's name");
  if (command == "show" && changes->Any()) UsageError("show takes no options");
  if (command == "set" && !changes->Any()) UsageError("set needs at least one field to change");
  // A settings file without these would send NODECOMP to 0:0/0 and the first directory: refused.
  if (command == "create" && (!changes->address || !changes->nodelistDir))
    UsageError("create needs --address and --nodelist-dir");
  return file;
}

// Only fields set in c change. The option bits are switched with OR or AND NOT on one mask each,
// so every other bit of f->options is kept.
void Apply(const Changes& c, SystemFields* f) {
  if (c.nodelistDir) f->nodelistDir = *c.nodelistDir;
  if (c.firstDir) f->firstDir = *c.firstDir;
  if (c.address) f->ownAddress = *c.address;
  if (c.country) f->countryCode = *c.country;
  if (c.fastKeys) f->options = *c.fastKeys ? (f->options | kOptionFastKeys) : (f->options & ~kOptionFastKeys);
  if (c.snow) f->options = *c.snow ? (f->options | kOptionSnowCheck) : (f->options & ~kOptionSnowCheck);
}

// The text for LastDosError, read right after the failing file call.
std::string DosErrorWords() { return ErrorText(static_cast<uint8_t>(LastDosError)).str(); }

[[noreturn]] void InvalidFile(const std::string& file, const char* problem) {
  std::fprintf(stderr, "mgsys: %s: %s\n", file.c_str(), problem);
  // Ends the program with exit code 2 after naming the file and the checker's message.
  std::exit(kExitInvalidFile);
}

// Writes the first 14,699 bytes of an open file; false (with the reason on stderr) on failure.
bool WriteImage(int handle, const SystemImage& image, const std::string& file) {
  // In Set the handle has just read kSize bytes, so without seeking back to 0 the image would be
  // written after the old contents.
  if (FileSeek(handle, 0, 0) < 0) {
    std::fprintf(stderr, "mgsys: %s: cannot position: %s\n", file.c_str(), DosErrorWords().c_str());
    return false;
  }
  const int32_t written = FileWrite(handle, image.data(), SysFile::kSize);
  if (written < 0) {
    std::fprintf(stderr, "mgsys: %s: cannot write: %s\n", file.c_str(), DosErrorWords().c_str());
    return false;
  }
  // A short but non-negative count is reported as a full disk and makes the write fail.
  if (written != static_cast<int32_t>(SysFile::kSize)) {
    std::fprintf(stderr, "mgsys: %s: disk full: only %d of %zu bytes written\n", file.c_str(), written, SysFile::kSize);
    return false;
  }
  // Pushes the data to disk before close, so a commit failure is reported as a write failure.
  if (FileCommit(handle) < 0) {
    std::fprintf(stderr, "mgsys: %s: cannot write to disk: %s\n", file.c_str(), DosErrorWords().c_str());
    return false;
  }
  return true;
}

// A nodelist directory that does not exist yet is no error (it may be made later), but worth a word: NODECOMP
// would end with "Can't find" there. A relative one lies in the directory that holds the settings file.
void WarnMissingNodelistDir(const std::string& file, const std::string& dir) {
  // An empty directory means the first directory, so there is nothing to check.
  if (dir.empty()) return;
  std::string path = dir;
  // A leading '/' or '\\', or a drive letter such as "C:", counts as absolute.
  const bool absolute = dir[0] == '/' || dir[0] == '\\' || (dir.size() >= 2 && dir[1] == ':');
  if (!absolute) {
    const size_t slash = file.find_last_of("/\\");
    // For example, file "cfg/Mg.Sys" and dir "NODELIST" give "cfg/NODELIST". A file name without a
    // slash leaves the path relative to the current directory.
    if (slash != std::string::npos) path = file.substr(0, slash + 1) + dir;
  }
  struct stat st;
  // HostPath maps the DOS-style path to a host path before stat. Only an existing directory
  // silences the warning.
  if (stat(CurrentHost().HostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  std::fprintf(stderr, "mgsys: warning: the nodelist directory %s does not exist; make it before running nodecomp\n",
               dir.c_str());
}

int Create(const std::string& file, const Changes& changes) {
  struct stat st;
  // Any existing entry under that name is refused unless --force is given. The refusal uses exit
  // code 1, not the usage code.
  if (!changes.force && stat(CurrentHost().HostPath(file).c_str(), &st) == 0) {
    std::fprintf(stderr,
                 "mgsys: %s already exists; it may hold the rest of the mail system's settings.\n"
                 "Use 'mgsys set' to change its fields, or 'mgsys create --force' to replace it.\n",
                 file.c_str());
    return kExitWriteFailed;
  }
  // Starts from a fresh image, so fields no option sets keep NewSystemImage's values.
  // SealSystemFile must come after EncodeSystemFields so that the CRCs cover the new field bytes.
  SystemImage image = NewSystemImage();
  SystemFields fields = DecodeSystemFields(image);
  Apply(changes, &fields);
  EncodeSystemFields(image, fields);
  SealSystemFile(image.data());
  const int handle = FileCreate(file.c_str(), 0);
  if (handle == kNoHandle) {
    std::fprintf(stderr, "mgsys: cannot create %s: %s\n", file.c_str(), DosErrorWords().c_str());
    return kExitWriteFailed;
  }
  const bool ok = WriteImage(handle, image, file);
  // A close failure is reported only when the write succeeded, so a failed write gives one
  // message.
  if (FileClose(handle) < 0 && ok) {
    std::fprintf(stderr, "mgsys: %s: cannot close: %s\n", file.c_str(), DosErrorWords().c_str());
    return kExitWriteFailed;
  }
  // The warning comes only after a successful write and only when --nodelist-dir was given.
  if (ok && changes.nodelistDir) WarnMissingNodelistDir(file, *changes.nodelistDir);
  return ok ? 0 : kExitWriteFailed;
}

int Set(const std::string& file, const Changes& changes) {
  SystemImage image;
  // The first check gives NODECOMP's messages for a missing or invalid file before any write
  // access is tried.
  if (const char* problem = CheckSystemFile(file.c_str(), image)) InvalidFile(file, problem);
  // Read again under the exclusive open, so that nothing changes between the check and the write.
  const int handle = FileOpen(file.c_str(), kOpenReadWriteExclusive);
  if (handle == kNoHandle) {
    std::fprintf(stderr, "mgsys: cannot open %s for writing: %s\n", file.c_str(), DosErrorWords().c_str());
    return kExitWriteFailed;
  }
  // A short read gets the checker's wording for a read error, so both checks report alike.
  const int32_t got = FileRead(handle, image.data(), SysFile::kSize);
  const char* problem =
      got == static_cast<int32_t>(SysFile::kSize) ? SystemImageProblem(image) : "Read error in control file";
  if (problem != nullptr) {
    // The handle is closed before InvalidFile exits.
    FileClose(handle);
    InvalidFile(file, problem);
  }
  // The changes are applied to the bytes read under the exclusive open, and every other byte is
  // written back as read.
  SystemFields fields = DecodeSystemFields(image);
  Apply(changes, &fields);
  EncodeSystemFields(image, fields);
  SealSystemFile(image.data());
  const bool ok = WriteImage(handle, image, file);
  if (FileClose(handle) < 0 && ok) {
    std::fprintf(stderr, "mgsys: %s: cannot close: %s\n", file.c_str(), DosErrorWords().c_str());
    return kExitWriteFailed;
  }
  if (ok && changes.nodelistDir) WarnMissingNodelistDir(file, *changes.nodelistDir);
  return ok ? 0 : kExitWriteFailed;
}

// Prints only the fields and ends with 0 once CheckSystemFile accepts the file.
int Show(const std::string& file) {
  SystemImage image;
  if (const char* problem = CheckSystemFile(file.c_str(), image)) InvalidFile(file, problem);
  const SystemFields f = DecodeSystemFields(image);
  std::printf("Settings file:    %s\n", file.c_str());
  std::printf("Nodelist dir:     %s\n", f.nodelistDir.c_str());
  std::printf("First dir:        %s\n", f.firstDir.c_str());
  // NodelistDirOf gives the directory NODECOMP would use; an empty result means the current
  // directory.
  std::printf("NODECOMP reads:   %s\n",
              NodelistDirOf(f).empty() ? "(the current directory)" : NodelistDirOf(f).str().c_str());
  std::printf("Own address:      %s\n", AddressText(f.ownAddress).c_str());
  std::printf("Country code:     %u\n", f.countryCode);
  std::printf("Fast key repeat:  %s\n", (f.options & kOptionFastKeys) ? "on" : "off");
  std::printf("Snow check:       %s\n", (f.options & kOptionSnowCheck) ? "on" : "off");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The command must be the first argument, so "--force create" is rejected below as an unknown
  // option.
  if (args.empty()) UsageError("no command given");
  const std::string command = args[0];
  // The word "help" is accepted as well as -h and --help.
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("mgsys %s\n", kMgPackageVersion);
    return 0;
  }
  if (command.compare(0, 2, "--") == 0) UsageError("unknown option " + command);
  if (command != "create" && command != "set" && command != "show") UsageError("unknown command '" + command + "'");
  Changes changes;
  const std::string file = ParseArguments(command, std::vector<std::string>(args.begin() + 1, args.end()), &changes);
  if (command == "create") return Create(file, changes);
  if (command == "set") return Set(file, changes);
  // Only show is left after the command check above.
  return Show(file);
}
