// mgnlgen: writes a generated nodelist for tests and benchmarks (see tools/nodelist_gen.h).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/option_parser.h"
#include "frame/version.h"
#include "tools/nodelist_gen.h"

namespace {

// The usage text that --help prints and that Usage sends to standard error after a command-line
// problem. Its exit codes are the ones main returns: 0 after writing, 1 when a file cannot be
// opened or written, and UsageError's code otherwise.
const char kUsage[] =
    "usage: mgnlgen [options] ENTRIES [OUTPUT]\n"
    "Writes a nodelist of ENTRIES entry lines to OUTPUT (standard output when missing or \"-\").\n"
    "  --seed N          random seed (default 1); the same options give the same file\n"
    "  --lf              LF line ends (default CR LF)\n"
    "  --points          Point lines after some nodes\n"
    "  --no-eof          no 0x1A byte at the end\n"
    "  --no-final-eol    no line end after the last line\n"
    "  --no-comments     no header and no comment lines\n"
    "  --duplicates      now and then a node listed twice\n"
    "  --odd             odd lines: entries before the first Zone, entries without a system operator,\n"
    "                    semicolons inside tokens, empty locations, keywords in other letter cases\n"
    "  --day N           day number of the header line (1 to 366, default 362)\n"
    "  --expected FILE   write the entries the compiler stores, as mgdump shows node index entries\n"
    "  --stats           write a summary to standard error\n"
    "  -h, --help        show this text; --version: the version\n"
    "Exit codes: 0 written; 1 the output could not be written; 64 a usage error.\n";

// Accepts only a whole decimal text with nothing after the digits, up to maximum. A leading '-' is
// refused because strtoull would wrap "-1" to a huge value. For example, "12" with maximum 366
// gives 12, while "400" and "12x" fail. Empty or null text fails.
bool ReadUnsigned(const char* text, uint64_t maximum, uint64_t& value) {
  if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
  // strtoull sets errno only on failure, so it is cleared first. ERANGE then marks a number beyond
  // unsigned long long.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > maximum) return false;
  value = v;
  return true;
}

// Returns the code UsageError gives after printing the problem and kUsage under the name mgnlgen.
int Usage(const std::string& problem) { return UsageError(stderr, "mgnlgen", problem, kUsage); }

}  // namespace

// The option loop runs before parsed.problem is checked. So a --help or --version that
// ParseOptions returned is answered first, and a bad --seed or --day value is reported ahead of
// any parser problem.
int main(int argc, char** argv) {
  static const std::vector<OptionRule> kOptions = {{"seed", 0, "a number"},
                                                   {"day", 0, "1 to 366"},
                                                   {"expected", 0, "a file name"},
                                                   {"lf"},
                                                   {"points"},
                                                   {"no-eof"},
                                                   {"no-final-eol"},
                                                   {"no-comments"},
                                                   {"duplicates"},
                                                   {"odd"},
                                                   {"stats"},
                                                   {"help", 'h'},
                                                   {"version"}};
  // "-" as OUTPUT is standard output.
  const ParsedOptions parsed =
      ParseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), kOptions, {"-"});
  // Starts from NodelistGenOptions' defaults. Each flag switches one setting away from its
  // default.
  NodelistGenOptions options;
  const char* expectedPath = nullptr;
  bool showStats = false;
  for (const ParsedOption& o : parsed.options) {
    const std::string& a = o.name;
    uint64_t v = 0;
    if (a == "seed") {
      // UINT64_MAX as the limit lets any 64-bit seed through; only non-numbers fail.
      if (!ReadUnsigned(o.value.c_str(), UINT64_MAX, v)) return Usage("--seed needs a number");
      options.seed = v;
    } else if (a == "day") {
      // ReadUnsigned caps the day at 366 and the v == 0 test removes the bottom, leaving 1 to 366.
      if (!ReadUnsigned(o.value.c_str(), 366, v) || v == 0) return Usage("--day needs 1 to 366");
      options.day = static_cast<uint16_t>(v);
    } else if (a == "expected") {
      // Points into o.value, which belongs to parsed. parsed lives until main returns, so the
      // pointer stays valid while the expected file is written.
      expectedPath = o.value.c_str();
    } else if (a == "lf") {
      options.crlf = false;
    } else if (a == "points") {
      options.points = true;
    } else if (a == "no-eof") {
      options.finalEof = false;
    } else if (a == "no-final-eol") {
      options.finalLineEnd = false;
    } else if (a == "no-comments") {
      options.comments = false;
    } else if (a == "duplicates") {
      options.duplicates = true;
    } else if (a == "odd") {
      options.oddLines = true;
    } else if (a == "stats") {
      showStats = true;
    } else if (a == "help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "version") {
      std::printf("mgnlgen %s\n", kMgPackageVersion);
      return 0;
    }
  }
  if (!parsed.problem.empty()) return Usage(parsed.problem);
  std::vector<const char*> positional;
  // These pointers also point into parsed.operands and rely on parsed outliving them.
  for (const std::string& operand : parsed.operands) positional.push_back(operand.c_str());
  if (positional.empty()) return Usage("ENTRIES missing");
  if (positional.size() > 2) return Usage("more than ENTRIES and OUTPUT given");
  uint64_t entries = 0;
  // The 50000000 cap fits in 32 bits, so the cast below loses nothing.
  if (!ReadUnsigned(positional[0], 50000000, entries)) return Usage("ENTRIES must be a number up to 50000000");
  options.entries = static_cast<uint32_t>(entries);

  // ParseOptions was given "-" as an operand word, so "-" arrives here as OUTPUT rather than as an
  // option.
  const bool toStdout = positional.size() < 2 || std::strcmp(positional[1], "-") == 0;
  // Binary mode writes the generated CR LF or LF line ends byte for byte.
  std::FILE* out = toStdout ? stdout : std::fopen(positional[1], "wb");
  if (out == nullptr) {
    // Only a failed fopen reaches this point, and that happens only when OUTPUT was given, so
    // positional[1] exists.
    std::fprintf(stderr, "mgnlgen: %s: %s\n", positional[1], std::strerror(errno));
    return 1;
  }
  std::vector<ExpectedEntry> expected;
  NodelistGenStats stats;
  // Entries are collected only when --expected named a file; otherwise the generator gets nullptr.
  bool ok = GenerateNodelistFile(options, out, stats, expectedPath ? &expected : nullptr);
  // fclose flushes buffered output, so a write error may first show here. Standard output is left
  // open.
  if (!toStdout && std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "mgnlgen: %s: write failed\n", toStdout ? "standard output" : positional[1]);
    return 1;
  }
  // The expected file is written only after the nodelist itself succeeded. A failure here still
  // exits 1, with the nodelist already on disk.
  if (expectedPath) {
    std::FILE* ex = std::fopen(expectedPath, "wb");
    if (ex == nullptr) {
      std::fprintf(stderr, "mgnlgen: %s: %s\n", expectedPath, std::strerror(errno));
      return 1;
    }
    for (const ExpectedEntry& e : expected) {
      const std::string line = ExpectedNodeLine(e) + "\n";
      std::fwrite(line.data(), 1, line.size(), ex);
    }
    if (std::fclose(ex) != 0) {
      std::fprintf(stderr, "mgnlgen: %s: write failed\n", expectedPath);
      return 1;
    }
  }
  // %05u pads the header CRC to five digits, for example 00042.
  if (showStats) {
    std::fprintf(stderr, "entries %u stored %u comments %u blank %u bytes %llu crc %05u\n", stats.entryLines,
                 stats.stored, stats.commentLines, stats.blankLines, static_cast<unsigned long long>(stats.bytes),
                 stats.headerCrc);
    // Writes one "name count" pair per kind code that has a name, separated by spaces. The kBoss
    // code ends the line.
    for (int k = 0; k < NlKind::kCodes; ++k) {
      if (NlKindName(static_cast<uint8_t>(k))[0] == '\0') continue;
      std::fprintf(stderr, "%s %u%s", NlKindName(static_cast<uint8_t>(k)), stats.lines[static_cast<size_t>(k)],
                   k == NlKind::kBoss ? "\n" : " ");
    }
  }
  return 0;
}
