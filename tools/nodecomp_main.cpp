// NODECOMP: the Marrowgate nodelist compiler.
// The program's locale stays the C one; the host asks the user's locale only for the country information
// and the terminal's character set.
#include <string>
#include <vector>

#include "compile/compile_driver.h"
#include "dos/linux_host.h"
#include "frame/run.h"
#include "keyed/engine.h"
#include "text/command_line.h"
#include "text/text_util.h"

int main(int argc, char** argv) {
  std::vector<std::string> parameters(argv + (argc > 0 ? 1 : 0), argv + argc);
  SetCommandLine(parameters);
  LinuxHost::StartConsole();
  const int code = RunNodecomp("nodecomp", EngineInit, CompileNodelists);
  LinuxHost::RestoreConsole();
  return code < 0 ? 255 : code;
}
