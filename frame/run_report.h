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
// Warnings about the operator's files (a nodelist line the compiler reads only in part, a control-file
// line that matches no keyword, ...) go to standard error and to the log ('?'), one line each, in the
// form compilers use: "FILE:LINE: warning: TEXT" ("FILE: warning: TEXT" for the file as a whole). They
// are observations beside the run: the screen and the files written are what they would be without
// them. At most kWarningsPerFile of one file are written, then one line with the count of the rest. A
// quiet run holds them back from standard error and writes them there only when it failed; the log
// always has them.
//
// The stages report through RunLog alone; the file, the clock and the process id come from the host.
#pragma once

#include <cstdint>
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

// A warning about a file (its host path, as the sysop named the file); line 0: about the file as a whole.
void RunWarning(const std::string& file, uint32_t line, const std::string& text);
// Warnings about the file that are only counted (beyond what is ever shown), for the count of the rest.
void RunWarningsCounted(const std::string& file, uint32_t count);
// The warnings of the file are complete: when some were held back by the limit, one line with their count.
// (The end of the run does this for every file left.)
void RunWarningsDone(const std::string& file);
constexpr int kWarningsPerFile = 20;
// The warnings written (or held) so far, held-back ones not counted; for tests.
int RunWarningCount();

// A file the run could not create or write: "nodecomp: cannot create PATH: REASON" on standard error
// and as an error in the log. The screen keeps the message the program shows for it. A run that goes on
// after such a failure (a list that could not be incorporated, a PCP list not written) does not end as a
// success: RunFileFailed() tells the main program to end it with exit code 1 instead of 255.
void RunFileFailure(const std::string& verb, const std::string& path, const std::string& reason);
bool RunFileFailed();

bool QuietRun();
// True once an error was reported through RunLog in this run.
bool RunErrorReported();
// Forgets every setting and event (tests).
void RunReportReset();

// One log line, without the line end: "+ 14 Dec 21:03:05 [4711] text".
std::string LogLine(LogMark mark, const LocalDateTime& when, int processId, const std::string& text);
