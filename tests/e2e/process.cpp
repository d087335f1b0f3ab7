/*
 * Starts test programs as child processes in three ways. RunProcess collects standard output and
 * error through pipes. RunInTerminal runs the program on a 25-by-80 pseudo-terminal and reports
 * whether canonical input with echo is on afterwards. StartProcess runs it in the background with
 * all output in a file, and WaitForProcess later reaps it. Every child goes through Exec, which
 * changes directory, builds a fresh environment and calls execve; the two collecting runs kill the
 * child with SIGKILL if it outlives the spec's time limit.
 */
#include "e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// PATH is fixed, only sanitizer settings and TMPDIR are inherited, and the spec's entries follow,
// so a test names every other variable the program sees, such as MG.
std::vector<std::string> Environment(const ProcessSpec& what_to_run) {
  std::vector<std::string> env{"PATH=/usr/bin:/bin"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"})
    if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
  env.insert(env.end(), what_to_run.env.begin(), what_to_run.env.end());
  return env;
}

// Runs in the forked child; _exit skips the test process's atexit handlers. 126 means the
// directory change failed, 127 that execve did.
[[noreturn]] void Exec(const ProcessSpec& what_to_run) {
  if (!what_to_run.cwd.empty() && chdir(what_to_run.cwd.c_str()) != 0) _exit(126);
  std::vector<std::string> env = Environment(what_to_run);
  std::vector<char*> argv, envp;
  for (const std::string& a : what_to_run.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // execve does no PATH search, so argv[0] must be a path to the program.
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

void Finish(pid_t pid, ProcessResult* r) {
  int status = 0;
  // Retries when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal leaves exitCode at its default and sets signal instead.
  if (WIFEXITED(status)) r->exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r->signal = WTERMSIG(status);
}

using Clock = std::chrono::steady_clock;

}  // namespace

ProcessResult RunProcess(const ProcessSpec& what_to_run) {
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Text reads from the pipe, DevNull gives immediate end of file, and any other choice closes
    // descriptor 0 so the program starts without standard input.
    if (what_to_run.input == Input::Text) {
      dup2(in[0], 0);
    } else if (what_to_run.input == Input::DevNull) {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    } else {
      close(0);
    }
    for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]})
      if (fd > 2) close(fd);
    Exec(what_to_run);
  }
  // The parent drops the write ends so a read returns 0 once the child closes its own.
  close(out[1]);
  close(err[1]);
  close(in[0]);
  if (what_to_run.input == Input::Text) {
    // A child that exits without reading its input would otherwise end the test with SIGPIPE; the
    // setting stays for the rest of the test process.
    signal(SIGPIPE, SIG_IGN);
    ssize_t ignored = write(in[1], what_to_run.inputText.data(), what_to_run.inputText.size());
    (void)ignored;
  }
  close(in[1]);
  ProcessResult r;
  const auto deadline = Clock::now() + std::chrono::seconds(what_to_run.limitSeconds);
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && Clock::now() < deadline) {
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too, so a closed stream is read once more, returns 0 and is retired.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Only a run that outlived its deadline is killed; Finish then reaps it.
  if (open > 0) kill(pid, SIGKILL);
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  Finish(pid, &r);
  return r;
}

ProcessResult RunInTerminal(const ProcessSpec& what_to_run) {
  int master = -1;
  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  ws.ws_row = 25;
  ws.ws_col = 80;
  ProcessResult r;
  // With no pseudo-terminal no child exists, and the caller skips its test.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    r.noTerminal = true;
    return r;
  }
  if (pid == 0) Exec(what_to_run);
  if (!what_to_run.inputText.empty()) {
    ssize_t ignored = write(master, what_to_run.inputText.data(), what_to_run.inputText.size());
    (void)ignored;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(what_to_run.limitSeconds);
  bool exited = false;
  int status = 0;
  while (Clock::now() < deadline) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        r.out.append(buf, static_cast<size_t>(n));
        continue;
      }
      // On Linux a read of the master fails with EIO once the child has closed the terminal; that
      // falls through to the exit check.
      if (n < 0 && errno == EINTR) continue;
    }
    // Once the program has ended and everything it wrote has been read, the terminal is checked.
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    // Stops only after the child has exited and a zero-timeout poll shows nothing left, so output
    // written just before the exit is kept.
    if (exited && poll(&p, 1, 0) <= 0) break;
    if (exited && !(p.revents & POLLIN)) break;
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  struct termios t;
  // Read on the master after the child ended: the input mode counts as restored only with both
  // ICANON and ECHO set.
  if (tcgetattr(master, &t) == 0) r.terminalCanonicalAfter = (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
  close(master);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

StartedProcess StartProcess(const ProcessSpec& what_to_run, const std::string& outFile, long long fileSizeLimit) {
  StartedProcess started;
  started.outFile = outFile;
  started.pid = fork();
  if (started.pid == 0) {
    // Opened in the child, so a failure ends only the child, with 126; standard output and error
    // share the truncated file.
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // With a limit, a write past fileSizeLimit bytes sends the child SIGXFSZ, which ends it by
    // default.
    if (fileSizeLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    Exec(what_to_run);
  }
  return started;
}

int WaitForProcess(const StartedProcess& started) {
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit code, or the negated signal number for a killed child, e.g. -9 after SIGKILL.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
