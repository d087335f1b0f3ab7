// LinuxHost: the screen and the keyboard, and the terminal's input mode while the program runs.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos/linux_host.h"
#include "dos/linux_host_parts.h"

using linux_host_parts::BreakRequested;
using linux_host_parts::LocaleName;
using linux_host_parts::RestoreTerminalNow;

namespace {

bool g_stdinAtEnd = false;

volatile sig_atomic_t g_termiosSaved = 0;
struct termios g_savedTermios;
volatile sig_atomic_t g_outputTerminal = 0;  // standard output was a terminal when the console started

constexpr char kTerminalReset[] = "\x1b[0m\x1b[?25h";  // default colours, cursor shown

}  // namespace

void linux_host_parts::RestoreTerminalNow() {
  if (g_outputTerminal) {
    ssize_t ignored = ::write(1, kTerminalReset, sizeof kTerminalReset - 1);
    (void)ignored;
  }
  if (g_termiosSaved) tcsetattr(0, TCSANOW, &g_savedTermios);
}

namespace {
void WriteAll(int fd, const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // output gone (closed pipe): nothing more to show
    done += static_cast<size_t>(n);
  }
}
}  // namespace

void LinuxHost::WriteOutput(const char* bytes, size_t count) { WriteAll(1, bytes, count); }
void LinuxHost::WriteErrorOutput(const char* bytes, size_t count) { WriteAll(2, bytes, count); }

bool LinuxHost::OutputIsTerminal() { return isatty(1) == 1; }

bool LinuxHost::OutputIsUtf8() {
  if (!OutputIsTerminal()) return false;
  const std::string name = LocaleName("LC_CTYPE");
  if (name == "C" || name == "POSIX") return false;
  locale_t loc = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  const std::string cs = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return cs == "UTF-8" || cs == "utf8";
}

void LinuxHost::ScreenSize(int* rows, int* columns) {
  *rows = 25;
  *columns = 80;
  struct winsize ws;
  if (isatty(1) == 1 && ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = std::min<int>(std::max<int>(ws.ws_row, 1), 250);
    *columns = std::min<int>(std::max<int>(ws.ws_col, 20), 400);
  }
}

int LinuxHost::ReadKeyByte(bool wait) {
  if (g_stdinAtEnd) return kEndOfInput;
  for (;;) {
    struct pollfd pfd;
    pfd.fd = 0;
    pfd.events = POLLIN;
    pfd.revents = 0;
    const int r = poll(&pfd, 1, wait ? 200 : 0);
    if (r < 0) {
      if (errno == EINTR) {
        if (BreakRequested()) return kEndOfInput;
        if (!wait) return kNoKey;
        continue;
      }
      g_stdinAtEnd = true;
      return kEndOfInput;
    }
    if (r == 0) {
      if (BreakRequested()) return kEndOfInput;
      if (!wait) return kNoKey;
      continue;
    }
    if (pfd.revents & POLLNVAL) {
      g_stdinAtEnd = true;
      return kEndOfInput;
    }
    unsigned char c;
    const ssize_t n = ::read(0, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (!wait) return kNoKey;
      continue;
    }
    g_stdinAtEnd = true;  // end of input, or input that cannot be read
    return kEndOfInput;
  }
}

void LinuxHost::StartConsole() {
  linux_host_parts::InstallSignalHandlers();
  // A standard handle the program was started without is opened on /dev/null: otherwise the first file
  // opened would get its number, and the keyboard (handle 0) or the screen would read or write that file.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        ::close(null);
      }
    }
  }
  g_outputTerminal = isatty(1) == 1 ? 1 : 0;
  if (isatty(0) == 1 && tcgetattr(0, &g_savedTermios) == 0) {
    struct termios raw = g_savedTermios;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_termiosSaved = 1;
    tcsetattr(0, TCSANOW, &raw);
  }
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    atExitInstalled = true;
    std::atexit(RestoreConsole);  // also an end that bypasses the main program's return
  }
}

void LinuxHost::RestoreConsole() {
  RestoreTerminalNow();
  g_termiosSaved = 0;
  g_outputTerminal = 0;
}
