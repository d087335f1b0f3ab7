// The run frame of NODECOMP: start-up order, the single way out (Terminate and ExitHandler), the
// operator's abort key (F10, and Ctrl-C), the banner, the colour table and the screen layer every other
// part writes under.
//
// Terminate never returns. It runs ExitHandler (which reports an error number in words), the keyboard-rate
// hook and the console's end, and then unwinds to the main program by throwing RunEnded, which carries the
// exit code. Only RunFrame (and tests, through RunCatchingEnd) catch it; nothing else may catch it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "dos/console.h"
#include "frame/colours.h"

// Thrown by Terminate, caught by the main program: the run is over with this exit code.
struct RunEnded {
  int exitCode;
};

// Ends the run. A code with a non-zero high byte ends quietly with its low byte as exit code (256 + n);
// 0 ends quietly with 0; any other code is an error number reported by ExitHandler, exit code 1.
// Callers use the named ends below rather than building codes.
[[noreturn]] void Terminate(uint16_t code);

// A quiet end: nothing more is written, the program ends with exitCode.
[[noreturn]] void EndQuietly(uint8_t exitCode);
// An end with an error number (run-time, input/output, DOS or critical error): the exit handler writes
// its text and "Program aborted", and the program ends with exit code 1.
[[noreturn]] void EndWithError(uint8_t errorNumber);
// The one way to end with a message of the part that found the problem: the message in the error colour
// and a line end, then a quiet end with exitCode.
[[noreturn]] void EndWithMessage(std::string_view message, uint8_t exitCode);

// Runs body and returns the exit code it ended with, or -1 when it returned without ending the run.
// For tests and the main program; also maps C++ failures onto run-time errors (203 out of memory).
int RunCatchingEnd(const std::function<void()>& body);

// Test hook: installs (true) or removes the exit handler's report of error numbers, as RunNodecomp installs
// it after the DOS version test, so that tests of code ending the run see the texts the operator sees.
void InstallExitHandlerForTests(bool installed);

extern uint8_t StartAttribute;
extern uint16_t NormalCursor;
// DOS country information after the start-up's repair rules (byte 0 date order, 11 date separator,
// 13 time separator, 17 bit 0 24-hour clock).
extern std::array<uint8_t, 34> CountryInfo;

// True when the operator asked to stop: F10 pressed or Ctrl-C. Any other key waiting is read and dropped.
bool CheckAbort();
// The same, telling the two apart: F10 is the operator's stop (the run still ends normally), Ctrl-C a
// signal (the run ends as a failure).
enum class AbortKind { None, Key, Signal };
AbortKind CheckAbortKind();
void ShowBanner();

// Brings the screen up (the console, the normal cursor shape, the snow check); the screen operations
// themselves are the console's (dos/console.h).
void ScreenInit();

// Reads keys until Y or N (upper-cased) and returns 'Y' or 'N'; the end of input answers 'N'.
// The letter is not echoed here.
char ReadYesNo();

// The frame as at program start, the DOS layer included (ResetDosState): colours and attributes 7, the
// country information of DOS country 1 (month-day-year, "-", ":", 12-hour clock), no fast keys, no
// exit handler, an empty SystemConfig and program locations. For tests.
void ResetFrameState();

// Module initialisation: screen, country information with its repair rules, keyboard-rate hook.
void FrameInit();

// The whole run of NODECOMP: start-up (program files, system file, then engineInit: the keyed engine's
// start), the banner, then work (the compile driver), then the normal end (exit code 255).
// Returns the exit code. programName is the program file LocateProgramFiles looks for.
int RunNodecomp(const char* programName, const std::function<void()>& engineInit, const std::function<void()>& work);
