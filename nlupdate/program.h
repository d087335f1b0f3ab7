// The nlupdate program: its command line, where it finds the nodelist directory (the --dir option, else
// the settings file Mg.Sys found as NODECOMP finds it), the update itself and the NODECOMP run after it.
//
// Exit codes: 0 the list was brought up to date or nothing was to do (NODECOMP not run); 1 a nodediff,
// list or archive refused; 2 the settings file, a directory, the nodelist or the NODECOMP program
// missing; 64 a usage error; when NODECOMP ran, its exit code.
#pragma once

#include <string>
#include <vector>

namespace nlupdate {

// The program's usage text.
extern const char kUsage[];

// Runs nlupdate with the arguments after the program name.
int NlupdateMain(const std::vector<std::string>& args);

// The program letter of an --unpack key: a letter itself, or an archiver's name (ARC A, ARJ J, ZIP Z,
// LHA and LZH L, RAR R, PAK P, SQZ Q, HA H); 0 when the key is neither.
char UnpackKeyLetter(const std::string& key);

}  // namespace nlupdate
