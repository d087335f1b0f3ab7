// The command line of the run: the parameters the main program hands over once, and the switch test the
// freshness check uses. This unit holds the parameters for the whole run.
#pragma once

#include <string>
#include <vector>

// The command-line parameters SwitchGiven looks at (set once by the main program, after argv[0]).
void SetCommandLine(const std::vector<std::string>& parameters);
// True when the letter is given as a parameter of its own, bare or after "/" or "-", in any case.
bool SwitchGiven(char letter);
