/*
 * Turns the text of nlupdate.conf into a Config. ParseConfig walks it line by line: settings
 * before any section go into the Config itself, and those after a [network NAME] line go into that
 * Network. It stops at the first line it cannot take, giving a "line N: ..." reason. The helpers
 * trim, lower-case and check single values, and UnpackKeyLetter and ValidPattern are also used on
 * their own. Each call starts from an empty Config, so a failed parse leaves what was set up to
 * the failing line.
 */
#include "nlupdate/config.h"

namespace nlupdate {

namespace {

// Drops blanks and tabs at both ends and a carriage return at the end, so the lines of a CR LF
// file compare the same as LF ones.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// ASCII-only lower-casing, used to compare setting names, the word network, network names and the
// crc words in any case.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Control characters are shown as '?' in messages.
std::string Shown(std::string_view s) {
  std::string out;
  // At most the first 60 characters are shown, so an overlong value cannot flood the error text.
  for (char c : s.substr(0, 60)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
  return out;
}

// One to three digits, no sign, with a value of at least 1: "2" gives 2 and "999" is the highest,
// while "0", "000" and "1000" fail.
bool ParseKeep(std::string_view v, int* keep) {
  if (v.empty() || v.size() > 3) return false;
  int n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1) return false;
  *keep = n;
  return true;
}

// A byte count, with K or M for KiB and MiB: from 1 KiB to 1 GiB.
bool ParseLimit(std::string_view v, size_t* limit) {
  // Takes a single K or M suffix in any case: "64M" gives 64 × 1048576 = 67108864, and "1024M" is
  // exactly 1 GiB and accepted, while "1023" and "1025M" fall outside.
  size_t unit = 1;
  if (!v.empty() && (v.back() == 'K' || v.back() == 'k')) unit = 1024;
  if (!v.empty() && (v.back() == 'M' || v.back() == 'm')) unit = 1024 * 1024;
  if (unit != 1) v.remove_suffix(1);
  // Up to 10 digits are read after the suffix is taken off, so "1073741824" fits as a plain byte
  // count.
  if (v.empty() || v.size() > 10) return false;
  size_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  n *= unit;
  if (n < 1024 || n > (size_t{1} << 30)) return false;
  *limit = n;
  return true;
}

// Takes 1 to 40 ASCII letters, digits, '-', '_' or '.'. Blanks are refused, so the whole rest of
// the brackets after the word network must be the name.
bool ValidNetworkName(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.'))
      return false;
  return true;
}

}  // namespace

// The other fields keep Network's defaults, NODELIST.### and NODEDIFF.###, with an empty dir.
Network DefaultNetwork() {
  Network n;
  n.name = "fidonet";
  return n;
}

char UnpackKeyLetter(const std::string& key) {
  std::string k;
  // The key is upper-cased first, so "zip", "Zip" and "ZIP" all give 'Z', and "a" gives 'A'.
  for (char c : key) k.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  if (k.size() == 1 && k[0] >= 'A' && k[0] <= 'Z') return k[0];
  static const struct {
    const char* name;
    char letter;
  } kNames[] = {{"ARC", 'A'}, {"ARJ", 'J'}, {"ZIP", 'Z'}, {"LHA", 'L'}, {"LZH", 'L'},
                {"RAR", 'R'}, {"PAK", 'P'}, {"SQZ", 'Q'}, {"HA", 'H'}};
  // Names not in the table, such as "7z", give 0, which ParseConfig reports as a bad unpack key.
  for (const auto& n : kNames)
    if (k == n.name) return n.letter;
  return 0;
}

bool ValidPattern(std::string_view pattern) {
  if (pattern.empty() || pattern.size() > 100) return false;
  // Only the first run of '#' is the day field: three wide when a third '#' follows, else two.
  const size_t at = pattern.find("##");
  if (at == std::string_view::npos) return false;
  const size_t width = pattern.compare(at, 3, "###") == 0 ? 3 : 2;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(pattern[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '*' || c == '?') return false;
    // Any '#' outside that field fails, so "NODELIST.####" and "NL##.D##" are refused. '/' and
    // '\\' keep the pattern a single file name, and '*' and '?' keep it free of wildcards.
    if (c == '#' && (i < at || i >= at + width)) return false;
  }
  return true;
}

bool ParseConfig(std::string_view text, Config* config, std::string* error) {
  *config = Config();
  Network* network = nullptr;
  std::vector<std::string> seen;  // the settings of the current section, to refuse one given twice
  size_t lineNumber = 0;
  // Every error carries the number of the line being read. lineNumber counts blank and comment
  // lines too, so it matches an editor's count.
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  size_t start = 0;
  while (start < text.size()) {
    ++lineNumber;
    // Lines end at '\n'; a last line with no newline still ends at the text's end.
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    // Comment markers count only at the start of a line, after leading blanks; a '#' later on
    // stays part of the value.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail("a section is written [network NAME]");
      // Inside the brackets, the first word must be network in any case, and the trimmed rest is
      // the name: "[Network  tqwnet]" names tqwnet.
      const std::string_view inside = Trimmed(line.substr(1, line.size() - 2));
      const size_t blank = inside.find_first_of(" \t");
      if (blank == std::string_view::npos || Lower(inside.substr(0, blank)) != "network")
        return fail("a section is written [network NAME]");
      const std::string_view name = Trimmed(inside.substr(blank));
      if (!ValidNetworkName(name)) return fail("'" + Shown(name) + "' is no network name (letters, digits, - _ .)");
      // Names are compared in any case, so "[network FidoNet]" after "[network fidonet]" fails.
      for (const Network& n : config->networks)
        if (Lower(n.name) == Lower(name)) return fail("network " + std::string(name) + " is named twice");
      Network n;
      n.name = std::string(name);
      // A section's network starts with no patterns, unlike DefaultNetwork. Its list must be
      // given, which is checked after the last line, and a missing diff means no nodediffs.
      n.listPattern.clear();
      n.diffPattern.clear();
      config->networks.push_back(n);
      // The pointer is taken again after every push_back, so growth of the vector never leaves it
      // on old storage.
      network = &config->networks.back();
      // A setting may appear once in each section, but not twice within one.
      seen.clear();
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("'" + Shown(line) + "': a setting is written NAME = VALUE");
    const std::string_view left = Trimmed(line.substr(0, eq));
    const std::string_view value = Trimmed(line.substr(eq + 1));
    std::string name = Lower(left);
    std::string argument;
    // A blank inside the left side splits off an argument; only unpack takes one.
    const size_t blank = left.find_first_of(" \t");
    if (blank != std::string_view::npos) {
      name = Lower(left.substr(0, blank));
      argument = std::string(Trimmed(left.substr(blank)));
    }
    if (!argument.empty() && name != "unpack") return fail("'" + Shown(left) + "' is no setting");
    // The unpack key keeps its argument, so "unpack ARC" and "unpack ZIP" are separate settings,
    // while a second "unpack arc" counts as given twice.
    const std::string key = name == "unpack" ? "unpack " + Lower(argument) : name;
    for (const std::string& s : seen)
      if (s == key) return fail(Shown(left) + " is given twice");
    seen.push_back(key);
    // Settings before the first section are global; after one, every setting goes to the last
    // network opened.
    if (network == nullptr) {
      if (name == "inbound") {
        if (value.empty()) return fail("inbound needs a directory");
        config->inbound = std::string(value);
      } else if (name == "keep") {
        int keep = 0;
        if (!ParseKeep(value, &keep)) return fail("keep wants a number from 1 to 999, got '" + Shown(value) + "'");
        config->keep = keep;
      } else if (name == "log") {
        if (value.empty()) return fail("log needs a file");
        config->log = std::string(value);
      } else if (name == "limit") {
        size_t limit = 0;
        if (!ParseLimit(value, &limit))
          return fail("limit wants a size from 1K to 1024M (bytes, or with K or M), got '" + Shown(value) + "'");
        config->limit = limit;
      } else if (name == "unpack") {
        const char letter = UnpackKeyLetter(argument);
        if (letter == 0)
          return fail("unpack " + Shown(argument) + ": give an extension letter or an archiver (unpack ARC = ...)");
        UnpackCommand command;
        std::string why;
        if (!ParseUnpackCommand(std::string(value), &command, &why))
          return fail("unpack " + Shown(argument) + ": " + why);
        config->commands[letter] = command;
      } else if (name == "list" || name == "diff" || name == "dir" || name == "crc") {
        return fail(name + " belongs in a [network NAME] section");
      } else {
        return fail("'" + Shown(left) + "' is no setting");
      }
    } else {
      if (name == "list" || name == "diff") {
        if (!ValidPattern(value))
          return fail(name + " wants a file name with ### (the day number) or ## (its last two digits), got '" +
                      Shown(value) + "'");
        (name == "list" ? network->listPattern : network->diffPattern) = std::string(value);
      } else if (name == "dir") {
        if (value.empty()) return fail("dir needs a directory");
        network->dir = std::string(value);
      } else if (name == "crc") {
        const std::string v = Lower(value);
        if (v != "check" && v != "warn") return fail("crc is check or warn, got '" + Shown(value) + "'");
        // Only the two words are taken: warn sets crcWarn and check clears it.
        network->crcWarn = v == "warn";
      } else {
        return fail("'" + Shown(left) + "' is no setting of a network");
      }
    }
  }
  // This check runs after every line is read, so its error carries no line number.
  for (const Network& n : config->networks) {
    if (n.listPattern.empty()) {
      *error = "network " + n.name + " has no list (list = NAME.###)";
      return false;
    }
  }
  return true;
}

}  // namespace nlupdate
