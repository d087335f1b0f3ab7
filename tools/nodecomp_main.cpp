// NODECOMP: the Marrowgate nodelist compiler.
// The program's locale stays the C one; the host asks the user's locale only for the country information
// and the terminal's character set.
#include <cstdio>
#include <string>
#include <vector>

#include "compile/compile_driver.h"
#include "dos/linux_host.h"
#include "frame/program_options.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "frame/version.h"
#include "keyed/engine.h"
#include "text/command_line.h"
#include "text/text_util.h"
#include "tools/nodelist_check_run.h"

int main(int argc, char** argv) {
  const ProgramOptions options = ParseProgramOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (options.help) {
    std::fputs(kNodecompUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(NodecompVersionLine().c_str(), stdout);
    return 0;
  }
  if (!options.problem.empty()) return UsageError(stderr, "nodecomp", options.problem, kNodecompUsage);
  if (options.check) {
    if (options.parameters.empty())
      return UsageError(stderr, "nodecomp", "--check needs the nodelists to check", kNodecompUsage);
    return RunNodelistCheck(options.parameters, stdout, stderr);
  }
  SetCommandLine(options.parameters);
  std::string start = std::string("Start, nodecomp ") + kMgPackageVersion;
  for (const std::string& p : options.parameters) start += " " + p;
  RunReportStart(RunReportOptions{options.quiet, options.logPath}, start);
  LinuxHost::StartConsole();
  int code = RunNodecomp("nodecomp", EngineInit, CompileNodelists);
  if (code < 0) code = 255;
  // A file that could not be created or written, in a run that went on (a list not incorporated, a PCP
  // list not written): the run did not do all it was asked to.
  if (code == 255 && RunFileFailed()) code = 1;
  LinuxHost::FinishReleases();
  LinuxHost::RestoreConsole();
  RunReportEnd(code);
  return code;
}
