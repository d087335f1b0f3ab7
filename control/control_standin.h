// Stands in for the control file reader until it is part of the program: every compilation runs as with
// an empty MGNODE.CTL.
#pragma once

#include "control/control_settings.h"

// Fills settings as an empty control file would: no zone filter, the private nodelist in the own zone, the
// point list's points under the own zone, net and node, no phone overrides, SWEPULSE and MODEM 0.
void ProcessControlFile(ControlSettings& settings);
