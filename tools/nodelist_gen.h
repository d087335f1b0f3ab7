// Generator of realistic nodelists for tests and benchmarks.
//
// Writes a distribution nodelist in the usual shape: a ";A" header and ";S"/";U" comment lines, then per
// zone a Zone line, the zone's own nodes, Region lines with their independent nodes, Host lines with their
// nodes, Hub lines with the nodes they route, Pvt/Hold/Down entries among the nodes, and optionally Point
// lines right after their node (the "point" layout some lists use). Names, locations and system operator
// names carry underscores for blanks; phone numbers look like "1-555-555-1234" or "-Unpublished-".
//
// The output depends only on the options (seed included): the same options give the same bytes.
//
// Besides the text, the generator can give the list of entries the compiler's first pass stores for it, in
// source order, worked out by the compiler's own rules: the address and boss of every kind from the
// hierarchy context, nothing stored before the first Zone line or for an entry whose system operator token
// is empty (a semicolon in it), a Point belonging to the node of the last stored entry. Tests compare the
// compiler's key records and the indexes with that list.
//
// This unit depends on nothing but the standard library.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Entry kind codes as the compiler stores them in its keys.
namespace NlKind {
constexpr uint8_t kNode = 0;
constexpr uint8_t kZone = 1;
constexpr uint8_t kRegion = 2;
constexpr uint8_t kHost = 3;
constexpr uint8_t kHub = 4;
constexpr uint8_t kPvt = 5;
constexpr uint8_t kHold = 6;
constexpr uint8_t kDown = 7;
constexpr uint8_t kPoint = 9;
constexpr uint8_t kBoss = 10;
constexpr int kCodes = 11;
}  // namespace NlKind

// The kind's name ("Node", "Zone", ... "Boss"); "" for a code without a kind (8, above 10).
const char* NlKindName(uint8_t kind);

struct NodelistGenOptions {
  uint32_t entries = 1000;  // entry lines written (every line that is not a comment or blank)
  uint64_t seed = 1;
  bool crlf = true;          // CR LF line ends; false: LF only
  bool points = false;       // Point lines after some nodes
  bool finalEof = true;      // a 0x1A byte after the last line
  bool finalLineEnd = true;  // the last line ends with a line end
  bool comments = true;      // ";A" header, ";S" and ";U" comments, ";" lines between nets
  bool duplicates = false;   // now and then a node listed twice (same address, kind and boss)
  bool oddLines = false;     // entries before the first Zone, entries without a system operator, semicolons
                             // inside tokens, an empty location, keywords in other letter cases, blank lines
  uint16_t day = 362;        // day number of the header line
};

// One entry as the compiler's first pass stores it (the numbered nodelist, source tag 00h).
struct ExpectedEntry {
  uint8_t kind = 0;
  uint16_t zone = 0, net = 0, node = 0, point = 0;
  uint16_t bossNet = 0, bossNode = 0;
  std::string sysop;    // the system operator token as read, underscores kept
  uint32_t offset = 0;  // 0-based offset of the byte after the separator that ends the entry's number
};

struct NodelistGenStats {
  std::array<uint32_t, NlKind::kCodes> lines{};  // entry lines written per kind code (stored or not)
  uint32_t entryLines = 0;
  uint32_t commentLines = 0;
  uint32_t blankLines = 0;
  uint32_t stored = 0;  // entries the compiler stores (the size of the expected list)
  uint64_t bytes = 0;
  uint16_t headerCrc = 0;  // CRC-16/XMODEM of the bytes after the first line (0x1A excluded)
};

// Builds the nodelist in text (its old contents are replaced). When expected is given it receives the
// stored entries in source order.
NodelistGenStats GenerateNodelist(const NodelistGenOptions& options, std::string& text,
                                  std::vector<ExpectedEntry>* expected);

// The same, written to an open file in pieces of about a megabyte. The header's checksum is filled in
// when the file can be repositioned. Returns false when a write failed.
bool GenerateNodelistFile(const NodelistGenOptions& options, std::FILE* file, NodelistGenStats& stats,
                          std::vector<ExpectedEntry>* expected);

// An expected entry as the node line of the index dump shows it:
// "node Z:N/F.P boss N/F kind Kind ref 00h OFFSET".
std::string ExpectedNodeLine(const ExpectedEntry& entry);
