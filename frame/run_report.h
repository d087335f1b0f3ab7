// What a Linux user sees of a NODECOMP run besides its screen: the quiet mode for cron and the run log.
//
// Quiet (--quiet): the screen's text is held in memory instead of being written (dos/console), questions
// take their default answer, N, at once, and at the end the held text is written to standard output
// only when the run failed: an exit code other than 255, or an error reported to the log below. A good
// run prints nothing; a failed one shows everything it showed on the screen.
//
// Log (--log FILE): every event appends one line to FILE, in the usual FTN log style
//   + 14 Dec 21:03:05 [4711] Compiling NODELIST.362: the nodelist changed
// a mark, the day, the month, the time, the process id in brackets and the text. Marks: '+' an event of
// the run (start, what is compiled and why, the end), ':' a detail (entries stored, sort mode), '?' a
// warning, '!' an error. Errors are logged (and make a quiet run show its screen) whether or not a log
// file was named. A log that cannot be written is reported once on standard error and the run goes on.
//
// The stages report through RunLog alone; the file, the clock and the process id come from the host.
#pragma once

#include <string>

#include "dos/host.h"

enum class LogMark : char { kEvent = '+', kDetail = ':', kWarning = '?', kError = '!' };

struct RunReportOptions {
  bool quiet = false;
  std::string logPath;  // a host path; empty: no log file
};

// The start of a run: quiet mode and the log as the command line asked, then the start line.
void RunReportStart(const RunReportOptions& options, const std::string& startText);
// One event of the run (a text of one line; line ends inside it become blanks).
void RunLog(LogMark mark, const std::string& text);
// The end: the exit code and the duration; a quiet run that failed writes its held screen text.
void RunReportEnd(int exitCode);

bool QuietRun();
// True once an error was reported through RunLog in this run.
bool RunErrorReported();
// Forgets every setting and event (tests).
void RunReportReset();

// One log line, without the line end: "+ 14 Dec 21:03:05 [4711] text".
std::string LogLine(LogMark mark, const LocalDateTime& when, int processId, const std::string& text);
