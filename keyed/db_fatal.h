// Database fatal errors: the engine never hands an I/O error or a format mismatch back to its caller. It
// writes the report TACCESS.ERR into the current directory and ends the run with error 137, which the
// exit handler shows as "Database error - see file TACCESS.ERR" and "Program aborted" (exit code 1).
//
// TACCESS.ERR, lines ending in CR LF:
//   "Vodiv Idazod Fatal Error generated at    " time "  " date        (country formats)
//   "Error " code [": " text]
//   (empty line)
//   "File: " name           \  only when a file name is given
//   "Record: " record       /
#pragma once

#include <cstdint>

#include "text/counted_string.h"

// The engine's own error codes; every other code is a DOS or run-time error number (its low byte).
namespace DbErr {
constexpr uint16_t kRecordTooLarge = 1000;
constexpr uint16_t kRecordTooSmall = 1001;
constexpr uint16_t kKeyTooLong = 1002;
constexpr uint16_t kDataRecordSize = 1003;
constexpr uint16_t kIndexPageSize = 1004;
constexpr uint16_t kNoMemory = 1005;
constexpr uint16_t kIncompatible = 1006;
// Added to the engine's set: a page or chain of a file that breaks the file format, and a file that would
// grow beyond the 2 GiB the file layer can address.
constexpr uint16_t kDamaged = 1007;
constexpr uint16_t kTooLarge = 1008;
}  // namespace DbErr

constexpr uint8_t kDatabaseErrorNumber = 137;

// The text of an engine error code, at most 80 characters; empty for 0.
CountedString DbErrorText(uint16_t code);
// Writes TACCESS.ERR (replacing an older one); false when it cannot be created. Write faults are ignored.
bool ErrorFileWrite(const CountedString& name, int32_t record, const CountedString& message);
// Ends the run with the engine error code for the file and record: DbError takes the code (callers that
// catch the end read it there), TACCESS.ERR reports it, and the exit handler shows error 137. An empty
// name leaves the file and record out of the report; code 0 reports no text. Nothing is closed or flushed.
[[noreturn]] void DatabaseFatal(uint16_t code, const CountedString& name, int32_t record);
