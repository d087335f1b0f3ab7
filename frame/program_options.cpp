/*
 * Holds NODECOMP's usage and version texts and reads its command line into ProgramOptions. The
 * shared parser runs with NODECOMP's rules, and each recognized option becomes a flag or the log
 * path. The dash forms of the DOS switches are passed through as operands, so the later switch
 * test still sees them. Operands and any problem are copied over unchanged.
 */
#include "frame/program_options.h"

#include "frame/version.h"

const char kNodecompUsage[] =
    "usage: nodecomp [F] [C] [-q|--quiet] [--log FILE]\n"
    "       nodecomp --check LIST...\n"
    "       nodecomp -h|--help|--version\n"
    "Compiles the newest nodelist of the nodelist directory named in Mg.Sys (with the private lists\n"
    "MGNET.PVT and MGPOINT.PVT) into the indexes NODELIST.MGX and USERLIST.MGX, when something changed.\n"
    "  F, /F, -F     compile even when everything is current\n"
    "  C, /C, -C     do not ask when everything is current (switch letters in any case)\n"
    "  -q, --quiet   nothing on standard output unless the run fails (then all it showed); every\n"
    "                question is answered N: for cron and systemd\n"
    "  --log FILE    append timestamped lines about the run to FILE\n"
    "  --check LIST...  check nodelists and point lists against the nodelist format, every problem\n"
    "                as FILE:LINE: error: TEXT; compiles nothing and needs no Mg.Sys\n"
    "  -h, --help    show this text\n"
    "  --version     show the program's version\n"
    "Environment: MG names the mail system's directory, where Mg.Sys is looked for;\n"
    "  MG_DRIVE_C (any drive letter) names the host directory that C:\\ stands for.\n"
    "Exit codes: 255 normal end (also when nothing needed compiling); 1 an error reported in words or a\n"
    "  file that could not be created or written; 2 a required file missing or invalid; 64 a usage error.\n"
    "  --check: 0 no problem, 1 problems reported, 2 a list that cannot be read.\n";

// The line ends in a newline, so callers print it as it is.
std::string NodecompVersionLine() { return std::string("nodecomp ") + kMgPackageVersion + "\n"; }

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  // Here --check takes no value, so its lists arrive as operands. Because --log is nonEmpty,
  // "--log=" is a usage error.
  static const std::vector<OptionRule> kOptions = {
      {"help", 'h'}, {"version"}, {"quiet", 'q'}, {"log", 0, "a file name", true}, {"check"}};
  // The DOS switches that begin with "-"; the others ("/F", "c") are no options at all.
  static const std::vector<std::string> kDashSwitches = {"-F", "-f", "-C", "-c"};
  const ParsedOptions parsed = ParseOptions(args, kOptions, kDashSwitches);
  ProgramOptions options;
  // A repeated --log keeps the last value. A repeated flag simply stays set.
  for (const ParsedOption& o : parsed.options) {
    if (o.name == "help") options.help = true;
    if (o.name == "version") options.version = true;
    if (o.name == "quiet") options.quiet = true;
    if (o.name == "check") options.check = true;
    if (o.name == "log") options.logPath = o.value;
  }
  options.parameters = parsed.operands;
  // The options read before the problem stay set, so a caller can honour --help or --version ahead
  // of the error.
  options.problem = parsed.problem;
  return options;
}
