/*
 * Drives one nlupdate run from the command line to its exit code. Parse turns the arguments into
 * Arguments and exits at once on help, version or a usage error. NlupdateMain then takes the
 * nodelist directory from --dir or from Mg.Sys, fills what the options left open from an optional
 * configuration file, locks the directories and runs UpdateNodelist. Unless compiling is off or
 * nothing new came, it runs nodecomp with the nodelist lock handed over, and it removes the old
 * lists only after nodecomp ends normally. Every return of NlupdateMain goes through finish, or
 * through release, which closes the locks first.
 */
#include "nlupdate/program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "dos/file.h"
#include "dos/host.h"
#include "frame/error_text.h"
#include "frame/option_parser.h"
#include "frame/system_file.h"
#include "frame/version.h"
#include "nlupdate/config.h"
#include "nlupdate/report.h"
#include "nlupdate/update.h"

// RunNodecomp copies the current environment from here to build nodecomp's own environment.
extern char** environ;

namespace nlupdate {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: nlupdate [OPTIONS]\n"
    "Brings the lists of every network (nlupdate.conf beside Mg.Sys; without it FidoNet's NODELIST.nnn)\n"
    "up to date from the nodediffs, lists and archives in the inbound directory, checks each new list's\n"
    "CRC, puts it in place and runs nodecomp.\n"
    "  --config FILE        the networks and settings (default: nlupdate.conf beside Mg.Sys, when there is one)\n"
    "  --dir DIR            the nodelist directory (default: the one Mg.Sys names; MG names Mg.Sys's directory)\n"
    "  --inbound DIR        where new nodediffs and lists arrive (default: the nodelist directory)\n"
    "  --unpack KEY=COMMAND unpack command for packed files the library does not read; KEY is the\n"
    "                       extension's letter or ARC, ARJ, ZIP, LHA, LZH, RAR, PAK, SQZ, HA; %f in\n"
    "                       COMMAND stands for the file (e.g. --unpack ARC='nomarch %f'); run without a shell\n"
    "  --keep N             keep the newest N lists (default 2)\n"
    "  --clean              remove the nodediffs, lists and archives that were used\n"
    "  --nodecomp PATH      the nodecomp program to run (default: the one beside nlupdate, else from PATH)\n"
    "  --no-compile         do not run nodecomp\n"
    "  --dry-run            say what would be done, change nothing\n"
    "  -q, --quiet          print nothing unless something failed (passed on to nodecomp)\n"
    "  --log FILE           append a line per step to FILE (passed on to nodecomp)\n"
    "  -h, --help           this text\n"
    "  --version            the program's version\n"
    "Exit codes: 0 every network up to date and nodecomp (if run) ended normally; 1 a nodediff, list or\n"
    "archive refused, a network not brought up to date, or another update running; 2 Mg.Sys, the\n"
    "configuration, a directory, the nodelist or nodecomp missing or invalid; 64 usage error; nodecomp's\n"
    "other exit codes are passed on.\n";

namespace {

// The optional strings stay unset when their option is absent, so the configuration file can fill
// them. keepGiven marks an explicit --keep, because update.keep holds a value either way.
struct Arguments {
  std::optional<std::string> config;
  std::optional<std::string> dir;
  std::optional<std::string> inbound;
  UpdateOptions update;
  bool keepGiven = false;
  std::string nodecomp;
  bool noCompile = false;
  bool quiet = false;
  std::string log;
};

// Never returns, so Parse can stop in the middle of its loop; the process ends with the code the
// frame's UsageError gives.
[[noreturn]] void UsageError(const std::string& message) {
  std::exit(::UsageError(stderr, "nlupdate", message, kUsage));
}

// Options take effect in the order given, and a repeated option overwrites the earlier value.
// --unpack keeps one command per key letter, so a later command for the same letter replaces the
// earlier one.
Arguments Parse(const std::vector<std::string>& args) {
  static const std::vector<OptionRule> kOptions = {{"help", 'h'},
                                                   {"version"},
                                                   {"config", 0, "a value"},
                                                   {"dir", 0, "a value"},
                                                   {"inbound", 0, "a value"},
                                                   {"unpack", 0, "a value"},
                                                   {"keep", 0, "a value"},
                                                   {"clean"},
                                                   {"nodecomp", 0, "a value"},
                                                   {"no-compile"},
                                                   {"dry-run"},
                                                   {"quiet", 'q'},
                                                   {"log", 0, "a value"}};
  const ParsedOptions parsed = ParseOptions(args, kOptions);
  Arguments a;
  for (const ParsedOption& o : parsed.options) {
    const std::string& name = o.name;
    const std::string& v = o.value;
    if (name == "help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (name == "version") {
      std::printf("nlupdate %s\n", kMgPackageVersion);
      std::exit(0);
    } else if (name == "config") {
      if (v.empty()) UsageError("--config needs a file");
      a.config = v;
    } else if (name == "dir") {
      if (v.empty()) UsageError("--dir needs a directory");
      a.dir = v;
    } else if (name == "inbound") {
      if (v.empty()) UsageError("--inbound needs a directory");
      a.inbound = v;
    } else if (name == "unpack") {
      const size_t eq = v.find('=');
      if (eq == std::string::npos) UsageError("--unpack wants KEY=COMMAND, got '" + v + "'");
      const char letter = UnpackKeyLetter(v.substr(0, eq));
      if (letter == 0) UsageError("--unpack: '" + v.substr(0, eq) + "' is no extension letter or archiver name");
      UnpackCommand command;
      std::string error;
      if (!ParseUnpackCommand(v.substr(eq + 1), &command, &error)) UsageError("--unpack " + v + ": " + error);
      // Set before the configuration file is read; the configuration's commands are only inserted
      // later, so this one stays.
      a.update.commands[letter] = command;
    } else if (name == "keep") {
      int n = 0;
      // At most three decimal digits, so n cannot overflow and is at most 999. "12" gives 12,
      // "1000" fails on its length, "1a" fails on the letter, and "0" or "00" gives 0, which the
      // next test refuses.
      bool ok = !v.empty() && v.size() <= 3;
      for (char c : v) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) n = n * 10 + (c - '0');
      }
      if (!ok || n < 1) UsageError("--keep wants a number from 1 to 999, got '" + v + "'");
      a.update.keep = n;
      a.keepGiven = true;
    } else if (name == "clean") {
      a.update.clean = true;
    } else if (name == "nodecomp") {
      if (v.empty()) UsageError("--nodecomp needs a program");
      a.nodecomp = v;
    } else if (name == "no-compile") {
      a.noCompile = true;
    } else if (name == "dry-run") {
      a.update.dryRun = true;
    } else if (name == "quiet") {
      a.quiet = true;
    } else if (name == "log") {
      if (v.empty()) UsageError("--log needs a file");
      a.log = v;
    }
  }
  // Problems and operands are checked only after the loop, so --help or --version anywhere ends
  // with 0 even when another argument is wrong.
  if (!parsed.problem.empty()) UsageError(parsed.problem);
  if (!parsed.operands.empty()) UsageError("unexpected argument '" + parsed.operands.front() + "'");
  return a;
}

// Keeps the trailing separator so that a name can be appended directly: "/opt/mg/Mg.Sys" gives
// "/opt/mg/", and a bare name gives "".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A leading slash or backslash, or a drive letter and colon such as "C:", is absolute. An empty
// directory counts as relative, so prefixing it yields the base directory itself.
bool IsRelative(const std::string& dir) {
  if (dir.empty()) return true;
  if (dir[0] == '/' || dir[0] == '\\') return false;
  return !(dir.size() >= 2 && dir[1] == ':' && ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z')));
}

// The settings file as NODECOMP looks for it: in the directory MG names, else the program's own
// directory, else the current directory. Empty when there is none.
std::string FindSettingsFile(std::vector<std::string>* tried) {
  // When MG appears more than once, the last entry wins. Each place looked at is recorded in tried
  // for the error message, and the first place where FindFiles finds an ordinary file is returned.
  Host& host = CurrentHost();
  std::string mg;
  for (const std::string& e : host.Environment())
    if (e.compare(0, 3, "MG=") == 0) mg = e.substr(3);
  std::vector<std::string> places;
  if (!mg.empty()) places.push_back(WithSeparator(mg) + "Mg.Sys");
  const std::string programDir = DirectoryOf(host.ProgramPath());
  if (!programDir.empty()) places.push_back(programDir + "Mg.Sys");
  places.push_back("Mg.Sys");
  for (const std::string& p : places) {
    tried->push_back(p);
    if (!CurrentHost().FindFiles(p, DosAttr::kOrdinaryFiles).empty()) return p;
  }
  return "";
}

// Only a leading slash counts as absolute here. When fs::absolute fails, the path is returned
// unchanged.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::error_code ec;
  const fs::path p = fs::absolute(path, ec);
  return ec ? path : p.string();
}

// The nodecomp to run: the --nodecomp program, else "nodecomp" beside this program, else from PATH.
std::string NodecompProgram(const std::string& option) {
  // A name containing a slash is made absolute because the child changes to workDir before exec,
  // where a relative path would point elsewhere. A bare name is left to execvpe's PATH search.
  if (!option.empty()) return option.find('/') != std::string::npos ? Absolute(option) : option;
  const std::string beside = DirectoryOf(CurrentHost().ProgramPath()) + "nodecomp";
  // beside equals "nodecomp" only when the program path has no directory; then, or when that file
  // is not executable, PATH decides.
  if (beside != "nodecomp" && ::access(beside.c_str(), X_OK) == 0) return beside;
  return "nodecomp";
}

// Runs nodecomp with "/C" (say "up-to-date" instead of asking), --quiet and --log passed on, in the
// directory given (none: this one). Returns its exit code, or -1 (with the reason) when it did not run.
// The lock of the nodelist directory, held by this run, is handed to it (kHeldLockVariable): it compiles
// while this run still holds the directory, and no other update or compilation comes between.
int RunNodecomp(const std::string& program, const Arguments& a, const std::string& workDir, int heldLock,
                std::string* error) {
  // argv and envp point into args and env, so both vectors must live until the exec. Both are
  // built before fork, which leaves the child only a descriptor flag, a change of directory and
  // the exec.
  std::vector<std::string> args = {program, "/C"};
  if (a.quiet) args.push_back("--quiet");
  if (!a.log.empty()) {
    args.push_back("--log");
    args.push_back(Absolute(a.log));
  }
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  const std::string heldPrefix = std::string(kHeldLockVariable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::string(*e).compare(0, heldPrefix.size(), heldPrefix) != 0) env.emplace_back(*e);
  if (heldLock >= 0) env.push_back(heldPrefix + std::to_string(heldLock));
  std::vector<char*> envp;
  for (const std::string& s : env) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  int ready[2];
  // The pipe is close-on-exec. A successful exec therefore closes the write end and the parent
  // reads 0 bytes, while a failure in the child writes its errno through the pipe first.
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return -1;
  }
  // Lines still buffered are written before nodecomp's own output appears.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = std::strerror(errno);
    ::close(ready[0]);
    ::close(ready[1]);
    return -1;
  }
  if (pid == 0) {
    int e = 0;
    // Clearing close-on-exec keeps the lock handle open across the exec, so nodecomp inherits the
    // lock this run holds.
    if (heldLock >= 0 && ::fcntl(heldLock, F_SETFD, 0) != 0) {
      e = errno;
    } else if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) {
      e = errno;
    } else {
      ::execvpe(argv[0], argv.data(), envp.data());
      e = errno;
    }
    (void)!::write(ready[1], &e, sizeof e);
    _exit(127);
  }
  ::close(ready[1]);
  int childError = 0;
  ssize_t got;
  // The read ends at the child's exec or exit, so afterwards only waitpid is left. Both calls are
  // retried when a signal interrupts them.
  while ((got = ::read(ready[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A full errno means nodecomp never ran; the child's 127 is not used as a result.
  if (got == static_cast<ssize_t>(sizeof childError)) {
    *error = std::strerror(childError);
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  *error = "ended by signal " + std::to_string(WTERMSIG(status));
  // The caller treats only negative values as "did not run", so a nodecomp ended by a signal
  // becomes exit code 1 of the whole run.
  return 1;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  // Each argument is preceded by a space, so the result appends directly to the "started" log
  // line; no arguments give "".
  for (const std::string& a : args) s += " " + a;
  return s;
}

}  // namespace

// Reads the configuration file; false (the reason reported) when it cannot be read or is invalid.
bool LoadConfig(const std::string& path, Config* config, Reporter& report) {
  std::string text;
  // The whole file is read in one FileRead. A negative size, a size above kMaxConfigBytes or a
  // short read all fail, and the handle is closed on every path.
  const int h = FileOpen(path.c_str(), kOpenReadDenyWrite);
  if (h < 0) {
    report.Error(path + ": cannot open: " + ErrorText(static_cast<uint8_t>(LastDosError)).str());
    return false;
  }
  const int32_t size = FileSize(h);
  bool ok = size >= 0 && static_cast<size_t>(size) <= kMaxConfigBytes;
  if (ok) {
    text.resize(static_cast<size_t>(size));
    // An empty file skips the read, since text has no bytes to take it.
    const int32_t got = size == 0 ? 0 : FileRead(h, &text[0], static_cast<uint32_t>(size));
    ok = got == size;
  }
  FileClose(h);
  if (!ok) {
    report.Error(path + ": cannot read it, or it is larger than " + std::to_string(kMaxConfigBytes) + " bytes");
    return false;
  }
  std::string error;
  if (!ParseConfig(text, config, &error)) {
    report.Error(path + ": " + error);
    return false;
  }
  return true;
}

// A directory of the configuration file: relative ones are taken from the system directory.
std::string FromSystemDir(const std::string& systemDir, const std::string& dir) {
  // With systemDir "/etc/mg/", "in" becomes "/etc/mg/in" before WithSeparator, while "/var/in"
  // stays as it is.
  return WithSeparator(IsRelative(dir) ? systemDir + dir : dir);
}

// Locks every directory whose lists the run changes, the nodelist directory first, as NODECOMP locks
// it. Returns false when another update or compilation holds one; the handles taken are in `held`.
bool LockDirectories(const UpdateOptions& o, std::vector<int>* held, int* nodelistLock, std::string* busy) {
  // The nodelist directory is first in dirs, so its handle is the one handed to nodecomp.
  std::vector<std::string> dirs = {o.nodelistDir};
  for (const Network& n : o.networks) dirs.push_back(n.dir);
  for (const std::string& dir : dirs) {
    const std::string path = dir.empty() ? "." : dir;
    const int h = FileLock(path.c_str());
    if (h >= 0) {
      // Compared by address, not by text, because a network may name the same directory string as
      // the nodelist directory.
      if (&dir == &dirs[0]) *nodelistLock = h;
      held->push_back(h);
    } else if (LastDosError == DosErr::kLockViolation) {
      // The same directory named twice is locked once already; another process holds the others.
      bool mine = false;
      // Only earlier entries are compared. fs::equivalent gives false on an error, so a directory
      // that cannot be compared counts as held by another process.
      for (const std::string& d : dirs) {
        if (&d == &dir) break;
        std::error_code ec;
        mine = mine || fs::equivalent(CurrentHost().HostPath(d.empty() ? "." : d), CurrentHost().HostPath(path), ec);
      }
      if (!mine) {
        *busy = path;
        return false;
      }
    }
    // A directory that cannot be locked for another reason (it does not exist) is reported by the update.
  }
  return true;
}

// The log is named before the first line, so "started" goes to a --log file. A log named only in
// the configuration file begins later.
int NlupdateMain(const std::vector<std::string>& args) {
  Arguments a = Parse(args);
  Reporter report;
  report.SetQuiet(a.quiet);
  if (!a.log.empty()) report.SetLog(a.log);
  report.LogOnly(std::string("nlupdate ") + kMgPackageVersion + " started" + Joined(args));
  // Every exit after this point logs its code and closes the log.
  auto finish = [&](int code) {
    report.LogOnly("nlupdate ended, exit code " + std::to_string(code));
    report.CloseLog();
    return code;
  };

  std::string workDir;    // where nodecomp runs: the settings file's directory, when it was read
  std::string systemDir;  // relative names of the configuration file are taken from here
  std::string configPath = a.config ? *a.config : "";
  // With --dir, Mg.Sys is not looked for: workDir stays empty, so nodecomp runs in the current
  // directory, and relative names in the configuration file are taken from that file's own
  // directory.
  if (a.dir) {
    a.update.nodelistDir = WithSeparator(*a.dir);
    systemDir = DirectoryOf(configPath);
  } else {
    std::vector<std::string> tried;
    const std::string settings = FindSettingsFile(&tried);
    if (settings.empty()) {
      std::string places;
      for (const std::string& t : tried) places += (places.empty() ? "" : ", ") + t;
      report.Error("no settings file Mg.Sys (looked for " + places +
                   "); make one with 'mgsys create Mg.Sys --nodelist-dir DIR', or name the nodelist directory "
                   "with --dir");
      return finish(kExitMissing);
    }
    SystemImage image;
    if (const char* problem = CheckSystemFile(settings.c_str(), image)) {
      report.Error(settings + ": " + problem + "; repair it with 'mgsys set " + settings + " ...' or 'mgsys create'");
      return finish(kExitMissing);
    }
    const std::string settingsDir = DirectoryOf(settings);
    std::string dir = NodelistDirOf(DecodeSystemFields(image)).str();
    // Relative directories in the settings file are taken from the settings file's own directory.
    if (IsRelative(dir)) dir = settingsDir + dir;
    a.update.nodelistDir = dir;
    // The host form of the settings directory, for the chdir in RunNodecomp.
    workDir = settingsDir.empty() ? "" : CurrentHost().HostPath(settingsDir);
    systemDir = settingsDir;
    // The configuration file beside Mg.Sys, when there is one.
    // (Its name is no DOS name, so it is looked for directly.)
    std::error_code ec;
    // Looked for only when --config was not given; an explicit file is never replaced.
    if (!a.config &&
        fs::is_regular_file(CurrentHost().HostPath(settingsDir.empty() ? "." : settingsDir) + "/" + kConfigName, ec))
      configPath = settingsDir + kConfigName;
  }

  if (!configPath.empty()) {
    Config config;
    if (!LoadConfig(configPath, &config, report)) return finish(kExitMissing);
    // The configuration's log is used only without --log.
    if (a.log.empty() && config.log) {
      a.log = IsRelative(*config.log) ? systemDir + *config.log : *config.log;
      report.SetLog(a.log);
    }
    // Command-line values win: inbound and keep are taken only when not given. The limit has no
    // option, so the configuration always sets it.
    if (!a.inbound && config.inbound) a.inbound = FromSystemDir(systemDir, *config.inbound);
    if (!a.keepGiven && config.keep) a.update.keep = *config.keep;
    if (config.limit) a.update.limit = *config.limit;
    // insert leaves existing keys alone, which keeps the --unpack commands.
    for (const auto& c : config.commands) a.update.commands.insert(c);  // --unpack comes first
    for (Network n : config.networks) {
      // A network without a directory of its own uses the nodelist directory.
      n.dir = n.dir.empty() ? a.update.nodelistDir : FromSystemDir(systemDir, n.dir);
      a.update.networks.push_back(n);
    }
  }
  a.update.inboundDir = a.inbound ? WithSeparator(*a.inbound) : a.update.nodelistDir;

  // One run at a time, and none beside a compilation: the lists change only under the lock NODECOMP
  // takes, held until the old lists are removed after the compilation.
  std::vector<int> locks;
  int nodelistLock = -1;
  // A dry run takes no locks, so it can run beside another update.
  if (!a.update.dryRun) {
    std::string busy;
    if (!LockDirectories(a.update, &locks, &nodelistLock, &busy)) {
      report.Error("another update is running (or a compilation): " + busy + " is locked; nothing was changed");
      return finish(kExitRefused);
    }
  }
  auto release = [&](int code) {
    for (int h : locks) FileClose(h);
    return finish(code);
  };

  const bool compile = !a.noCompile;
  // When compiling, old lists stay in place until nodecomp ends normally, since it may still need
  // them as sources.
  a.update.keepOldLists = compile;
  const UpdateResult result = UpdateNodelist(a.update, report);
  // Nothing new and something refused or missing: there is nothing to compile.
  if (!compile || (result.exitCode != kExitDone && !result.updated)) return release(result.exitCode);

  const std::string program = NodecompProgram(a.nodecomp);
  if (a.update.dryRun) {
    report.Info("Would run " + program + " /C");
    // Called with dryRun set in the options.
    RemoveOldLists(a.update, result, report);
    return release(result.exitCode);
  }
  report.Info("Running " + program + " /C");
  // Closed so that nodecomp, given the same --log, can append; the next line reopens it.
  report.CloseLog();
  std::string error;
  const int code = RunNodecomp(program, a, workDir, nodelistLock, &error);
  if (code < 0) {
    report.Error("cannot run " + program + ": " + error);
    return release(kExitMissing);
  }
  report.LogOnly("nodecomp ended, exit code " + std::to_string(code));
  // Any code other than nodecomp's normal end is passed on as it is.
  if (code != kNodecompNormalEnd) return release(code);  // the old lists stay as sources
  RemoveOldLists(a.update, result, report);
  return release(result.exitCode);
}

}  // namespace nlupdate
