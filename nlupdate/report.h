// What nlupdate tells the sysop: progress lines on standard output (none with --quiet), errors on
// standard error, and both appended to a log file when one is named, one line each in the usual FTN log
// style:
//   + 14 Dec 20:43:30 [4711] Applied NODEDIFF.003 to NODELIST.362: NODELIST.003 in place (CRC 02616)
//   ! 14 Dec 20:43:31 [4711] NODEDIFF.010: CRC mismatch: the first line says 12345, the list gives 54321
// ("+" a step, "?" a warning, "!" an error; date, time, process id, text). Control characters are shown as "?".
#pragma once

#include <cstdio>
#include <string>

namespace nlupdate {

class Reporter {
 public:
  Reporter() = default;
  ~Reporter() { CloseLog(); }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }
  // Names the log file; it is opened for appending at the first line. A log that cannot be written is
  // reported once on standard error and the run goes on.
  void SetLog(const std::string& path) { logPath_ = path; }
  const std::string& logPath() const { return logPath_; }

  void Info(const std::string& text);   // standard output and the log
  void Error(const std::string& text);  // standard error ("nlupdate: " first) and the log
  void LogOnly(const std::string& text);
  // A warning: on standard output (none with --quiet) and in the log with the mark "?".
  void Warn(const std::string& text);
  // Closes the log so that another program can append to it; the next line opens it again.
  void CloseLog();

  // The log line for a text (without the line end), for tests.
  static std::string LogLine(char mark, const std::string& text, long pid, int month, int day, int hour, int minute,
                             int second);

 private:
  void Log(char mark, const std::string& text);
  bool quiet_ = false;
  std::string logPath_;
  std::FILE* log_ = nullptr;
  bool logFailed_ = false;
};

}  // namespace nlupdate
