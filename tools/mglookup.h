// mglookup: answers what the compiled nodelist files say, for sysops and scripts.
//
//   mglookup [--json] [--sys MGSYS] [--dir DIR] ADDRESS        the entry at zone:net/node[.point]
//   mglookup [--json] [--sys MGSYS] [--dir DIR] --sysop NAME   every entry of that system operator
//   mglookup [--json] [--sys MGSYS] [--dir DIR] --cost NUMBER  cost and speed code of a phone number
//   mglookup -h|--help|--version                                the usage, or the name and version
//
// The settings file Mg.Sys (--sys, else in the directory $MG names, else in the current directory) gives
// the nodelist directory (a relative one is taken in the directory holding Mg.Sys), the own zone (for an
// address written without one) and the country code (domestic or international numbers). --dir names the
// nodelist directory instead; without any Mg.Sys the own zone and the country code are 0 (an address
// without a zone is then looked for in every compiled zone).
//
// An entry is shown as the compiler's node lookup fills it, with the cost and speed code from the dial
// table, and where it came from: a line of the numbered nodelist, of the private nodelist MGNET.PVT or of
// the point list MGPOINT.PVT (file and line number), a record of the internal database mgnode.mga, or a
// record made there for a PHONE line of the control file (a "4" in its source tag).
//
// Plain text, one "field value" per line (entries of --sysop separated by an empty line):
//   address Z:N/N.P | source nodelist NODELIST.123 line 3 (or private list / point list / internal
//   database record R / phone override record R) | kind Node | name ... | location ... | sysop ... |
//   phone ... | cost C (or none) | speed code S (B bps) | flags CM,XA (0x00000082) | boss NET/NODE
// With --json one JSON object (texts from code page 437 to Unicode).
//
// Read-only: every file is read from disk once, without write access or locks (tools/readonly_host.h);
// no file, byte or file time changes, and no report file is written.
//
// Exit codes: 0 found (--cost: a cost is known); 1 not found; 2 Mg.Sys or the compiled files missing,
// invalid or damaged; 64 bad arguments (an unknown option: "mglookup: unknown option OPT" and the usage on
// standard error).
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct MgLookupOptions {
  enum class Mode { Address, Sysop, Cost };
  Mode mode = Mode::Address;
  std::string query;
  std::string sysPath;  // empty: $MG/Mg.Sys, else ./Mg.Sys
  std::string dir;      // empty: the nodelist directory of Mg.Sys
  bool json = false;
};

constexpr int kLookupFound = 0;
constexpr int kLookupNotFound = 1;
constexpr int kLookupFilesBad = 2;
// A usage error ends with kExitUsage of frame/option_parser.h.

int MgLookup(const MgLookupOptions& options, std::ostream& out, std::ostream& err);
// The command line (arguments after the program name). Returns the exit code.
int MgLookupMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
