// The Trayshift run: banner, conversion of FOLDER.OLD into a new FOLDER.SYS,
// and the messages and exit code of every way it can end.
#ifndef TRAYSHIFT_TRAYSHIFT_RUN_H
#define TRAYSHIFT_TRAYSHIFT_RUN_H

#include <cstdio>

// Exit codes.
constexpr int kTrayshiftConverted = 0;      // FOLDER.SYS written
constexpr int kTrayshiftCannotOpen = 1;     // FOLDER.OLD missing, locked or not a file
constexpr int kTrayshiftCannotCreate = 2;   // FOLDER.SYS read-only, locked or not creatable
constexpr int kTrayshiftReadError = 3;      // FOLDER.OLD could not be read; new FOLDER.SYS deleted
constexpr int kTrayshiftWriteError = 4;     // FOLDER.SYS could not be written; new FOLDER.SYS deleted

// Runs the conversion in the current directory, writing the messages to
// `out`, and returns the exit code.
int RunTrayshift(std::FILE* out);

#endif
