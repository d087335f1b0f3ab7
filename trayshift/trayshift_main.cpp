// Trayshift: converts the 1.99 folder file FOLDER.OLD of the current
// directory into a 1.99b FOLDER.SYS and removes every folder password.
// Run without arguments; --help and --version answer and end, any other
// word beginning with "-" is a usage error (exit code 64), and any other
// argument is ignored.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/option_parser.h"
#include "trayshift/trayshift_run.h"

#ifndef MG_PACKAGE_VERSION
#define MG_PACKAGE_VERSION "0.0.0"
#endif

namespace {

const char kUsage[] =
    "usage: trayshift [-h|--help] [--version]\n"
    "Converts the folder file FOLDER.OLD of the current directory (the 1.99 layout) into a new\n"
    "FOLDER.SYS (the 1.99b layout) and removes every folder password. Rename FOLDER.SYS to\n"
    "FOLDER.OLD first.\n"
    "Exit codes: 0 converted; 1 FOLDER.OLD cannot be opened; 2 FOLDER.SYS cannot be created;\n"
    "  3 read error; 4 write error; 64 a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed =
      ParseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), {{"help", 'h'}, {"version"}});
  for (const ParsedOption& o : parsed.options) {  // the first of --help and --version answers
    if (o.name == "help")
      std::fputs(kUsage, stdout);
    else
      std::printf("trayshift %s\n", MG_PACKAGE_VERSION);
    return 0;
  }
  if (!parsed.problem.empty()) return UsageError(stderr, "trayshift", parsed.problem, kUsage);
  // A file-size limit then shows as a short write, which is reported and
  // cleaned up like a full disk, instead of killing the program halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  return RunTrayshift(stdout);
}
