// Running a program as a user would: with its own environment and directory, standard input from text,
// /dev/null or closed, and its output through pipes or a pseudo-terminal.
#pragma once

#include <string>
#include <utility>
#include <vector>

enum class Input { DevNull, Closed, Text };

struct ProcessResult {
  int exitCode = -1;  // -1 when it ended by a signal
  int signal = 0;
  std::string out;  // standard output (with a pseudo-terminal: everything the terminal received)
  std::string err;
  bool terminalCanonicalAfter = false;  // pseudo-terminal only: input mode canonical and echoing again
  bool noTerminal = false;              // no pseudo-terminal could be had: nothing was run
};

struct ProcessSpec {
  ProcessSpec(std::vector<std::string> argv_, std::vector<std::string> env_ = {}, std::string cwd_ = "",
              Input input_ = Input::DevNull, std::string inputText_ = "")
      : argv(std::move(argv_)),
        env(std::move(env_)),
        cwd(std::move(cwd_)),
        input(input_),
        inputText(std::move(inputText_)) {}
  std::vector<std::string> argv;
  std::vector<std::string> env;  // added to a small base environment (PATH, sanitizer options)
  std::string cwd;
  Input input = Input::DevNull;
  std::string inputText;
  // The program is ended after this many seconds (packaging tools on a loaded machine need more).
  int limitSeconds = 60;
};

// Pipes for standard output and standard error. Ends the program after its limit (60 seconds).
ProcessResult RunProcess(const ProcessSpec& what_to_run);
// A 25 x 80 pseudo-terminal for standard input, output and error.
ProcessResult RunInTerminal(const ProcessSpec& what_to_run);

// A program started without waiting for it: standard input /dev/null, standard output and error together
// into outFile, so that nothing waits on a pipe. A fileSizeLimit above 0 bounds every file it writes
// (bytes), as a full disk would.
struct StartedProcess {
  int pid = -1;
  std::string outFile;
};
StartedProcess StartProcess(const ProcessSpec& what_to_run, const std::string& outFile, long long fileSizeLimit = 0);
// Waits for a started program: its exit code, or minus the signal that ended it.
int WaitForProcess(const StartedProcess& started);
