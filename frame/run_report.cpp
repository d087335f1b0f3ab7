#include "frame/run_report.h"

#include <chrono>
#include <cstdio>

#include "dos/console.h"

namespace {

bool g_quiet = false;
std::string g_logPath;
bool g_logFailed = false;  // reported once; no further attempts
bool g_errorReported = false;
std::chrono::steady_clock::time_point g_started;

void ToStandardError(const std::string& text) { CurrentHost().WriteErrorOutput(text.data(), text.size()); }

}  // namespace

std::string LogLine(LogMark mark, const LocalDateTime& when, int processId, const std::string& text) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = when.month >= 1 && when.month <= 12 ? when.month : 1;
  char head[64];
  std::snprintf(head, sizeof head, "%c %02d %s %02d:%02d:%02d [%d] ", static_cast<char>(mark), when.day,
                kMonths[month - 1], when.hour, when.minute, when.second, processId);
  std::string line = head;
  // One line per event: line ends become blanks, other control bytes '?'.
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    line += (c == '\r' || c == '\n') ? ' ' : (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  return line;
}

void RunLog(LogMark mark, const std::string& text) {
  if (mark == LogMark::kError) g_errorReported = true;
  if (g_logPath.empty() || g_logFailed) return;
  Host& host = CurrentHost();
  std::string problem;
  if (!host.AppendToHostFile(g_logPath, LogLine(mark, host.Now(), host.ProcessId(), text) + "\n", &problem)) {
    g_logFailed = true;
    ToStandardError("nodecomp: cannot write the log " + g_logPath + ": " + problem + "; the run goes on\n");
  }
}

void RunReportStart(const RunReportOptions& options, const std::string& startText) {
  RunReportReset();
  g_quiet = options.quiet;
  g_logPath = options.logPath;
  g_started = std::chrono::steady_clock::now();
  ConHoldOutput(g_quiet);
  RunLog(LogMark::kEvent, startText);
}

void RunReportEnd(int exitCode) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_started).count();
  char text[96];
  std::snprintf(text, sizeof text, "End, exit code %d, %.2f s", exitCode, seconds);
  RunLog(LogMark::kEvent, text);
  if (g_quiet) {
    ConHoldOutput(false);
    const std::string held = ConTakeHeldOutput();
    if (exitCode != 255 || g_errorReported) CurrentHost().WriteOutput(held.data(), held.size());
  }
}

bool QuietRun() { return g_quiet; }
bool RunErrorReported() { return g_errorReported; }

void RunReportReset() {
  g_quiet = false;
  g_logPath.clear();
  g_logFailed = false;
  g_errorReported = false;
  g_started = std::chrono::steady_clock::now();
  ConHoldOutput(false);
  ConTakeHeldOutput();
}
