/*
 * Reporter sends each message to the terminal according to its kind and through Log to the log
 * file. The log opens in append mode at its first line and is flushed after every line. It can be
 * closed between lines so that another program can append, and the next line reopens it. After any
 * open or write failure, one message goes to standard error and logging stops for the rest of the
 * run.
 */
#include "nlupdate/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace nlupdate {

std::string Reporter::LogLine(char mark, const std::string& text, long pid, int month, int day, int hour, int minute,
                              int second) {
  // A month outside 1 to 12 shows as "Jan" instead of indexing past the table.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char head[64];
  // For mark '+', month 12, day 14, 20:43:30 and pid 4711, the head is "+ 14 Dec 20:43:30 [4711]
  // ".
  std::snprintf(head, sizeof head, "%c %02d %s %02d:%02d:%02d [%ld] ", mark, day,
                kMonths[(month >= 1 && month <= 12) ? month - 1 : 0], hour, minute, second, pid);
  return head + text;
}

void Reporter::Log(char mark, const std::string& text) {
  // logFailed_ keeps the failure report to a single message.
  if (logPath_.empty() || logFailed_) return;
  if (log_ == nullptr) {
    log_ = std::fopen(logPath_.c_str(), "a");
    if (log_ == nullptr) {
      logFailed_ = true;
      std::fprintf(stderr, "nlupdate: cannot write the log %s: %s\n", logPath_.c_str(), std::strerror(errno));
      return;
    }
  }
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  const std::string line =
      LogLine(mark, text, static_cast<long>(::getpid()), t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  // Each line is flushed, so it reaches the file before the next step or before another program
  // appends.
  if (std::fprintf(log_, "%s\n", line.c_str()) < 0 || std::fflush(log_) != 0) {
    logFailed_ = true;
    std::fprintf(stderr, "nlupdate: cannot write the log %s: %s\n", logPath_.c_str(), std::strerror(errno));
    CloseLog();
  }
}

namespace {
// Control characters (from names inside archives, say) are shown as "?": a message never moves the
// cursor or changes a terminal's state.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}
}  // namespace

void Reporter::Info(const std::string& raw) {
  const std::string text = Printable(raw);
  if (!quiet_) {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
  }
  Log('+', text);
}

void Reporter::Error(const std::string& raw) {
  const std::string text = Printable(raw);
  // Flushing stdout first keeps the error after the progress lines already printed.
  std::fflush(stdout);
  std::fprintf(stderr, "nlupdate: %s\n", text.c_str());
  Log('!', text);
}

void Reporter::Warn(const std::string& raw) {
  const std::string text = Printable(raw);
  if (!quiet_) {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
  }
  Log('?', text);
}

void Reporter::LogOnly(const std::string& text) { Log('+', Printable(text)); }

void Reporter::CloseLog() {
  // Resetting log_ makes the next Log open the file again.
  if (log_ != nullptr) std::fclose(log_);
  log_ = nullptr;
}

}  // namespace nlupdate
