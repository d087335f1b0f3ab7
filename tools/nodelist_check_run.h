// nodecomp --check: reads each named list (a Linux path, as given) and writes every problem the nodelist
// check finds as "FILE:LINE: error: TEXT" to out. A list that cannot be read is named on err.
// Returns 0 when nothing was found, 1 when a problem was reported, 2 when a list could not be read.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

int RunNodelistCheck(const std::vector<std::string>& files, std::FILE* out, std::FILE* err);
