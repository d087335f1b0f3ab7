// The control-file step of a compilation, as far as the compile driver needs it.
#pragma once

#include "compile/compile_state.h"

// Reads the operator's control file into the compile state.
//
// Until the control file reader is part of the program, this behaves exactly as an empty control file
// would: no zone filter (every zone is compiled), the private nodelist in the own zone, the point list's
// points under the own zone, net and node, and no SWEPULSE or MODEM setting for the stamp. The control
// file reader replaces this file when it arrives.
void ProcessControlFile(CompileState& state);
