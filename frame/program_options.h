// NODECOMP's command line as a Linux user writes it. The options (-h/--help, --version, -q/--quiet,
// --log FILE or --log=FILE) are taken out here, before the run starts, the log's file name with them;
// every other parameter is left, in its order, for the switch test of the run (F and C, bare or after
// "/" or "-", in any case), which ignores what it does not know. "--" ends the options.
//
// Any other word beginning with "-" (-v, -quiet, --bogus, -Fx) is a usage error: the main program shows
// the problem and the usage on standard error and ends with exit code 64. Options given before the
// problem still count, so "--help --bogus" shows the help.
#pragma once

#include <string>
#include <vector>

#include "frame/option_parser.h"

struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool check = false;                   // --check: the parameters are nodelists to check, nothing is compiled
  std::string logPath;                  // empty: no log
  std::vector<std::string> parameters;  // what the switch test looks at
  std::string problem;                  // not empty: a usage error, described (after help and version)
};

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

// The text --help shows (also after a usage error).
extern const char kNodecompUsage[];
// The line --version shows: the program's name and the package version.
std::string NodecompVersionLine();
