// mglookup: answers what the compiled nodelist files say, for sysops and scripts.
//
//   mglookup [OPTIONS] ADDRESS        the entry at zone:net/node[.point]
//   mglookup [OPTIONS] --sysop NAME   every entry of that system operator ("Jo Sysop", a surname alone, or
//                                     the beginning of a surname followed by "*")
//   mglookup [OPTIONS] --cost NUMBER  cost and speed code of a phone number (digits and hyphens only)
//   mglookup [OPTIONS] --all [--zone Z] [--net N] [--flag FLAG] [--format text|json|csv|binkd]
//                                     every entry of the compiled set, in address order
//   mglookup -h|--help|--version      the usage, or the name and version
// OPTIONS: --json, --line, --sys MGSYS, --dir DIR, --charset LIST=SET (repeatable).
//
// The settings file Mg.Sys (--sys, else in the directory $MG names, else in the current directory) gives
// the nodelist directory (a relative one is taken in the directory holding Mg.Sys), the own zone (for an
// address written without one) and the country code (domestic or international numbers). --dir names the
// nodelist directory instead; without any Mg.Sys the own zone and the country code are 0 (an address
// without a zone is then looked for in every compiled zone).
//
// An entry is shown as the compiler's node lookup fills it, with the cost and speed code from the dial
// table, and where it came from: the numbered nodelist, the private nodelist MGNET.PVT or the point list
// MGPOINT.PVT (with --line also the line number, which takes reading the list up to the entry), a record
// of the internal database mgnode.mga, or a record made there for a PHONE line of the control file (a "4"
// in its source tag).
//
// Texts are shown in UTF-8: the lists' bytes are code page 437, or code page 866 for a list named so with
// --charset (NODELIST for the numbered nodelist, MGNET.PVT, MGPOINT.PVT) or by a line "CHARSET LIST SET" of
// the control file MGNODE.CTL. A sysop's name is typed in UTF-8 and matched without regard to case or
// accents.
//
// Plain text, one "field value" per line (entries separated by an empty line):
//   address Z:N/N.P | source nodelist NODELIST.123 [line 3] (or private list / point list / internal
//   database record R / phone override record R) | kind Node | name ... | location ... | sysop ... |
//   phone ... | cost C (or none) | speed code S (B bps) | flags CM,XA (0x00000082) | boss NET/NODE
// With --json one JSON object. --all writes text, JSON (an object per line), CSV (a header line, then a
// row per entry) or binkd "node ADDRESS HOST[:PORT] -" lines for the entries with an IBN, INA or ITN flag.
//
// Read-only: every file is opened once, without write access or locks, and only the parts a question
// needs are read (tools/readonly_host.h); no file, byte or file time changes, and no report file is
// written.
//
// Exit codes: 0 found (--cost: a cost is known; --all: always); 1 not found; 2 Mg.Sys or the compiled
// files missing, invalid or damaged; 64 bad arguments ("mglookup: PROBLEM" and the usage on standard
// error).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/charset.h"

struct MgLookupOptions {
  enum class Mode { Address, Sysop, Cost, All };
  enum class Format { Text, Json, Csv, Binkd };
  Mode mode = Mode::Address;
  std::string query;
  std::string sysPath;  // empty: $MG/Mg.Sys, else ./Mg.Sys
  std::string dir;      // empty: the nodelist directory of Mg.Sys
  Format format = Format::Text;
  bool line = false;  // the source's line number of each entry
  // The character set of a source list: NODELIST, MGNET.PVT or MGPOINT.PVT (upper case).
  std::vector<std::pair<std::string, Charset>> charsets;
  // Filters of --all.
  bool haveZone = false;
  uint16_t zone = 0;
  bool haveNet = false;
  uint16_t net = 0;
  std::string flag;  // empty: any
};

constexpr int kLookupFound = 0;
constexpr int kLookupNotFound = 1;
constexpr int kLookupFilesBad = 2;
// A usage error ends with kExitUsage of frame/option_parser.h.

int MgLookup(const MgLookupOptions& options, std::ostream& out, std::ostream& err);
// The command line (arguments after the program name). Returns the exit code.
int MgLookupMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The source list a --charset or CHARSET names: "NODELIST" (also NODELIST.nnn), "MGNET.PVT" or
// "MGPOINT.PVT"; empty for any other name.
std::string CharsetListName(const std::string& name);
// Whether a text is a phone number --cost takes: not empty, digits and hyphens only.
bool IsPhoneNumberText(const std::string& text);
