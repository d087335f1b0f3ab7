// LinuxHost: Ctrl-C, SIGTERM, SIGHUP and SIGQUIT as abort requests and breaks; a crash restores the terminal.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "dos/linux_host.h"
#include "dos/linux_host_parts.h"

using linux_host_parts::RestoreTerminalNow;

namespace {

volatile sig_atomic_t g_interruptCount = 0;  // Ctrl-C presses not yet taken as abort requests
volatile sig_atomic_t g_interruptsSeen = 0;  // Ctrl-C presses in all
volatile sig_atomic_t g_breakPending = 0;    // second Ctrl-C, SIGTERM or SIGHUP

// A break was asked for and the program has not reached a host call since: the operator insists.
void EmergencyExit() {
  RestoreTerminalNow();
  _exit(1);
}

// Ctrl-C: the first is an abort request, the second a break; a further one while the break is still
// waiting for the next host call ends the process at once (terminal restored).
void OnInterrupt(int) {
  if (g_breakPending) EmergencyExit();
  g_interruptsSeen = g_interruptsSeen + 1;
  if (g_interruptsSeen >= 2) {
    g_breakPending = 1;
  } else {
    g_interruptCount = g_interruptCount + 1;
  }
}

void OnTerminate(int) {
  if (g_breakPending) EmergencyExit();
  g_breakPending = 1;
}

#if !defined(__SANITIZE_ADDRESS__)
// A crash: the terminal is restored, then the signal takes its normal course (core dump).
void OnCrash(int sig) {
  RestoreTerminalNow();
  signal(sig, SIG_DFL);
  raise(sig);
}
#endif

}  // namespace

void linux_host_parts::InstallSignalHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = OnTerminate;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit shows as a short write, as a full disk does
#if !defined(__SANITIZE_ADDRESS__)
  // (A sanitized build keeps the sanitizer's own crash report.)
  sa.sa_handler = OnCrash;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
#endif
}

bool linux_host_parts::BreakRequested() { return g_breakPending != 0; }

bool LinuxHost::TakeInterrupt() {
  if (g_interruptCount > 0) {
    g_interruptCount = g_interruptCount - 1;
    return true;
  }
  return false;
}

bool LinuxHost::BreakPending() { return g_breakPending != 0; }
