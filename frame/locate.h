// Locating the program's files: the directory of the program itself (ProgramDir) and the mail system's
// directory (SystemDir, named by the MG variable, else the program's directory), and the PROMPT mark
// that keeps the system file reader from changing the key repeat.
#pragma once

#include "text/counted_string.h"

extern CountedString ProgramDir;  // at most 255 characters, ends in a separator once set
extern CountedString SystemDir;   // at most 255 characters, ends in a separator
extern bool PromptMark;

// Ends the run with exit code 2 when the program file is neither where the program runs from nor in the
// directory the environment value names.
void LocateProgramFiles(const char* programName, const char* environmentPrefix);

// True when the text ends in a directory separator ("\" or "/").
bool EndsInSeparator(const CountedString& path);
// Adds "/" when the text is not empty and does not end in a separator.
void AddSeparator(CountedString& path);
