/*
 * Keeps the run's reporting state in file-level variables: quiet mode, the log path, whether an
 * error or a file failure was seen, the start time and the per-file warning counts. RunReportStart
 * resets everything, takes the options and tells the console to hold its output in a quiet run.
 * During the run, RunLog, RunWarning and RunFileFailure report events; warnings and file failures
 * also pass through RunLog, so the log gets them in either mode. RunReportEnd flushes the leftover
 * warning counts and logs the end with the duration. In a quiet run that failed, it also releases
 * the held screen text and warnings.
 */
#include "frame/run_report.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "dos/console.h"

namespace {

bool g_quiet = false;
std::string g_logPath;
bool g_logFailed = false;  // reported once; no further attempts
bool g_errorReported = false;
bool g_fileFailed = false;
// Set by RunReportStart and RunReportReset; RunReportEnd measures the run's duration from it.
std::chrono::steady_clock::time_point g_started;

// Warnings: how many each file gave (the shown ones and the rest), and in a quiet run what is held back.
std::map<std::string, int> g_warnings;
// Counts only the warnings written or held, not those beyond the per-file limit.
int g_warningsWritten = 0;
std::string g_heldWarnings;

void ToStandardError(const std::string& text) { CurrentHost().WriteErrorOutput(text.data(), text.size()); }

// A warning line to standard error (or held, in a quiet run) and to the log.
void WarningLine(const std::string& text) {
  RunLog(LogMark::kWarning, text);
  if (g_quiet) {
    // Appending stops once the held text reaches 1,048,576 bytes; lines dropped here still reached
    // the log above.
    if (g_heldWarnings.size() < (1u << 20)) g_heldWarnings += text + "\n";
  } else {
    ToStandardError(text + "\n");
  }
}

// Control bytes of a file's text must not reach a terminal as such.
std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  return out;
}

}  // namespace

std::string LogLine(LogMark mark, const LocalDateTime& when, int processId, const std::string& text) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1..12 is shown as Jan instead of indexing past the table.
  const int month = when.month >= 1 && when.month <= 12 ? when.month : 1;
  char head[64];
  std::snprintf(head, sizeof head, "%c %02d %s %02d:%02d:%02d [%d] ", static_cast<char>(mark), when.day,
                kMonths[month - 1], when.hour, when.minute, when.second, processId);
  std::string line = head;
  // One line per event: line ends become blanks, other control bytes '?'.
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // For example "a\r\nb" becomes "a  b" with two blanks, while a tab becomes '?'.
    line += (c == '\r' || c == '\n') ? ' ' : (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  return line;
}

void RunLog(LogMark mark, const std::string& text) {
  // The flag is set before the log-path check, so an error makes a quiet run fail even without a
  // usable log.
  if (mark == LogMark::kError) g_errorReported = true;
  if (g_logPath.empty() || g_logFailed) return;
  Host& host = CurrentHost();
  std::string problem;
  // After the first failed append the log is given up for the rest of the run, so this message
  // appears once.
  if (!host.AppendToHostFile(g_logPath, LogLine(mark, host.Now(), host.ProcessId(), text) + "\n", &problem)) {
    g_logFailed = true;
    ToStandardError("nodecomp: cannot write the log " + g_logPath + ": " + problem + "; the run goes on\n");
  }
}

void RunWarning(const std::string& file, uint32_t line, const std::string& text) {
  // The count is raised before the check, so the 21st and later warnings of a file are only
  // counted, for RunWarningsDone.
  if (++g_warnings[file] > kWarningsPerFile) return;
  ++g_warningsWritten;
  std::string head = file;
  if (line != 0) head += ":" + std::to_string(line);
  WarningLine(Printable(head + ": warning: " + text));
}

void RunWarningsCounted(const std::string& file, uint32_t count) {
  // Adds to the same counter as RunWarning, so these show up only in the "more warnings" line; a
  // count of 0 creates no entry.
  if (count != 0) g_warnings[file] += static_cast<int>(count);
}

void RunWarningsDone(const std::string& file) {
  const auto it = g_warnings.find(file);
  if (it == g_warnings.end()) return;
  // Example: 23 reported plus 5 counted makes 28, so rest is 8 and the line says "8 more
  // warnings". Erasing the entry lets later warnings about the file count afresh.
  const int rest = it->second - kWarningsPerFile;
  g_warnings.erase(it);
  if (rest <= 0) return;
  WarningLine(Printable(file + ": warning: " + std::to_string(rest) + " more warning" + (rest == 1 ? "" : "s") +
                        " about this file not shown"));
}

int RunWarningCount() { return g_warningsWritten; }
bool RunFileFailed() { return g_fileFailed; }

void RunFileFailure(const std::string& verb, const std::string& path, const std::string& reason) {
  g_fileFailed = true;
  const std::string text = "cannot " + verb + " " + path + (reason.empty() ? "" : ": " + reason);
  RunLog(LogMark::kError, text);
  ToStandardError(Printable("nodecomp: " + text) + "\n");
}

void RunReportStart(const RunReportOptions& options, const std::string& startText) {
  // Starts from a full reset so nothing from an earlier run carries over.
  RunReportReset();
  g_quiet = options.quiet;
  g_logPath = options.logPath;
  g_started = std::chrono::steady_clock::now();
  ConHoldOutput(g_quiet);
  RunLog(LogMark::kEvent, startText);
}

void RunReportEnd(int exitCode) {
  while (!g_warnings.empty()) RunWarningsDone(g_warnings.begin()->first);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_started).count();
  char text[96];
  std::snprintf(text, sizeof text, "End, exit code %d, %.2f s", exitCode, seconds);
  RunLog(LogMark::kEvent, text);
  if (g_quiet) {
    ConHoldOutput(false);
    const std::string held = ConTakeHeldOutput();
    // 255 is the normal end. A good quiet run drops both the held screen text and the held
    // warnings.
    const bool failed = exitCode != 255 || g_errorReported;
    if (failed) CurrentHost().WriteOutput(held.data(), held.size());
    if (failed) ToStandardError(g_heldWarnings);
    g_heldWarnings.clear();
  }
}

bool QuietRun() { return g_quiet; }
bool RunErrorReported() { return g_errorReported; }

void RunReportReset() {
  g_quiet = false;
  g_logPath.clear();
  g_logFailed = false;
  g_errorReported = false;
  g_fileFailed = false;
  g_started = std::chrono::steady_clock::now();
  g_warnings.clear();
  g_warningsWritten = 0;
  g_heldWarnings.clear();
  ConHoldOutput(false);
  // Drops whatever the console still held.
  ConTakeHeldOutput();
}
