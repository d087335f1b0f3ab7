// Error texts: the words for DOS, input/output, critical and run-time error numbers, and the common way
// for a part of NODECOMP to end the run with its own message and exit code.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/counted_string.h"

// The text of an error number (0 to 255), at most 80 characters; every number has one.
CountedString ErrorText(uint8_t number);

// Writes a bell and the message in the error colour, then ends the run quietly with the given exit code.
[[noreturn]] void FatalError(std::string_view message, uint8_t exitCode);
