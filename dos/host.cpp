// The host in use (a LinuxHost unless a test sets another) and break handling.
#include "dos/host.h"

#include <exception>

#include "dos/linux_host.h"

namespace {
Host* g_host = nullptr;
void (*g_breakHandler)() = nullptr;
bool g_inBreak = false;
}  // namespace

Host& CurrentHost() {
  if (g_host == nullptr) {
    static LinuxHost linuxHost;
    g_host = &linuxHost;
  }
  return *g_host;
}

Host* SetHost(Host* host) {
  Host* previous = &CurrentHost();
  g_host = host;
  return previous;
}

void SetBreakHandler(void (*handler)()) { g_breakHandler = handler; }

namespace {
int g_breaksHeld = 0;
}  // namespace

BreaksHeld::BreaksHeld() { ++g_breaksHeld; }
BreaksHeld::~BreaksHeld() { --g_breaksHeld; }

void CheckBreak() {
  // Never while an end is unwinding: its clean-up (destructors) must not be cut short by a second end.
  if (g_breakHandler != nullptr && !g_inBreak && g_breaksHeld == 0 && std::uncaught_exceptions() == 0 &&
      CurrentHost().BreakPending()) {
    // The handler ends the run by unwinding; the guard must not stay set for a later run (tests).
    struct Guard {
      Guard() { g_inBreak = true; }
      ~Guard() { g_inBreak = false; }
    } guard;
    g_breakHandler();
  }
}
