// How a path is shown to the operator on Linux. The mail system shows file names in a display form
// (each word capitalised); on DOS the whole path was upper case, so that form still named the file. A
// Linux directory is named by its exact spelling, so only the file name takes the display form: the
// directories stay as the user or the settings file wrote them, and a name the directory search
// reported (upper case) shows as it is.
#pragma once

#include "text/counted_string.h"

// The path with CapitaliseWords applied to its last component (after the last "\" or "/") alone.
CountedString DisplayPath(const CountedString& path);
