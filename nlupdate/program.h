// The nlupdate program: its command line, where it finds the nodelist directory (the --dir option, else
// the settings file Mg.Sys found as NODECOMP finds it), the update itself and the NODECOMP run after it.
//
// Exit codes, for scripts: 0 every network up to date and NODECOMP (when it ran) ended normally (its
// 255); 1 a nodediff, list or archive refused, a network that could not be brought up to date, or
// another update running; 2 the settings file, the configuration file, a directory, a network's list or
// the NODECOMP program missing or invalid; 64 a usage error; NODECOMP's other exit codes are passed on.
#pragma once

#include <string>
#include <vector>

namespace nlupdate {

// NODECOMP's exit code for a normal end (compiled, or nothing needed compiling).
constexpr int kNodecompNormalEnd = 255;

// The program's usage text.
extern const char kUsage[];

// Runs nlupdate with the arguments after the program name.
int NlupdateMain(const std::vector<std::string>& args);

}  // namespace nlupdate
