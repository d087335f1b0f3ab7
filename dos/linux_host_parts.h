// What the parts of LinuxHost share, inside mg_dos only: linux_host.cpp holds the files and the
// process services, linux_console.cpp the screen and keyboard, linux_signals.cpp Ctrl-C and the other
// signals.
#pragma once

#include <string>

namespace linux_host_parts {

// Puts the terminal back as it was: colours, cursor, input mode. Async-signal-safe. (Console.)
void RestoreTerminalNow();

// Installs the handlers of Ctrl-C, SIGTERM, SIGHUP and SIGQUIT (and of a crash, outside a sanitized
// build) and ignores SIGPIPE and SIGXFSZ. (Signals.)
void InstallSignalHandlers();

// A break was asked for (second Ctrl-C, SIGTERM or SIGHUP). (Signals.)
bool BreakRequested();

// The locale the environment names for a category (LC_ALL, then the category's variable, then LANG).
std::string LocaleName(const char* categoryVariable);

}  // namespace linux_host_parts
