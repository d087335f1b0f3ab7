#include "nlupdate/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace nlupdate {

namespace fs = std::filesystem;

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string LibraryError(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text && *text ? text : fallback;
}

}  // namespace

namespace {

using FilterSupport = int (*)(archive*);

// The decompression filters the library may run: only those it decodes itself. Asked for a filter it
// was built without, the library falls back to starting the outside program of that name, found
// through PATH, on the archive's bytes (it says so with ARCHIVE_WARN); such a filter is left out. lzop,
// lrzip and grzip are never asked for: the library decodes them only by starting those programs.
const std::vector<FilterSupport>& OwnFilters() {
  static const std::vector<FilterSupport> filters = [] {
    const FilterSupport candidates[] = {
        archive_read_support_filter_gzip, archive_read_support_filter_bzip2,    archive_read_support_filter_xz,
        archive_read_support_filter_lzma, archive_read_support_filter_lzip,     archive_read_support_filter_zstd,
        archive_read_support_filter_lz4,  archive_read_support_filter_compress, archive_read_support_filter_uu};
    std::vector<FilterSupport> own;
    for (FilterSupport f : candidates) {
      std::unique_ptr<archive, ArchiveCloser> probe(archive_read_new());
      if (probe && f(probe.get()) == ARCHIVE_OK) own.push_back(f);
    }
    return own;
  }();
  return filters;
}

}  // namespace

UnpackResult UnpackWithLibrary(const std::string& bytes, size_t maxBytes, const std::string& bareName) {
  UnpackResult result;
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) {
    result.error = "out of memory";
    return result;
  }
  // Only archive formats: the text-based formats (mtree among them) could name files of this machine
  // as members. "raw" takes a compressed file that is no archive (a bare .gz) as its one member; an
  // uncompressed file it would take for one too, and that is refused below.
  for (FilterSupport f : OwnFilters()) f(a.get());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_lha(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  archive_read_support_format_cab(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_raw(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    result.error = LibraryError(a.get(), "not an archive this program reads");
    return result;
  }
  result.opened = true;
  size_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      result.error = LibraryError(a.get(), "damaged archive");
      return result;
    }
    const bool bare = archive_format(a.get()) == ARCHIVE_FORMAT_RAW;
    if (bare && archive_filter_count(a.get()) < 2) {
      result.opened = false;
      result.error = "not an archive this program reads";
      return result;
    }
    if (!bare && archive_entry_filetype(entry) != AE_IFREG) continue;
    Member m;
    const char* name = archive_entry_pathname(entry);
    // A bare compressed file is named by the name its header stores (gzip keeps the original file's),
    // else by the name the caller gives ("data" is the library's name for none).
    m.name = !bare ? (name ? name : "") : (name && *name && std::strcmp(name, "data") != 0) ? name : bareName;
    result.failedMember = m.name;
    char buffer[16384];
    for (;;) {
      const la_ssize_t got = archive_read_data(a.get(), buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        result.error = LibraryError(a.get(), "damaged archive");
        return result;
      }
      total += static_cast<size_t>(got);
      if (total > maxBytes) {
        result.error = "unpacks to more than " + std::to_string(maxBytes) + " bytes (the limit)";
        return result;
      }
      m.data.append(buffer, static_cast<size_t>(got));
    }
    result.members.push_back(std::move(m));
    result.failedMember.clear();
  }
  result.ok = true;
  return result;
}

bool ParseUnpackCommand(const std::string& text, UnpackCommand* command, std::string* error) {
  command->words.clear();
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        word.push_back(c);
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) command->words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (quote) {
    *error = "a quote is not closed";
    return false;
  }
  if (inWord) command->words.push_back(word);
  if (command->words.empty() || command->words[0].empty()) {
    *error = "no program named";
    return false;
  }
  return true;
}

std::vector<std::string> UnpackArguments(const UnpackCommand& command, const std::string& archivePath) {
  std::vector<std::string> args;
  bool placed = false;
  for (const std::string& w : command.words) {
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
      if (w[i] == '%' && i + 1 < w.size() && (w[i + 1] == 'f' || w[i + 1] == '%')) {
        if (w[i + 1] == 'f') {
          out += archivePath;
          placed = true;
        } else {
          out.push_back('%');
        }
        ++i;
      } else {
        out.push_back(w[i]);
      }
    }
    args.push_back(out);
  }
  if (!placed) args.push_back(archivePath);
  return args;
}

namespace {

// A private temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nlupdate-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // A command may leave directories without search permission: open them up before removing.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads a regular file without following a symbolic link; false when it is none or larger than room.
bool ReadRegularFile(const std::string& path, size_t room, std::string* out, bool* tooLarge) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (static_cast<size_t>(got) > room - std::min(room, out->size())) {
      *tooLarge = true;
      ::close(fd);
      return false;
    }
    out->append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return true;
}

// The archive's absolute path, so that a name beginning with "-" is never read as an option.
std::string AbsoluteArchivePath(const std::string& archiveHostPath) {
  std::string path = archiveHostPath;
  if (!path.empty() && path[0] != '/') {
    std::error_code ec;
    path = fs::absolute(path, ec).string();
  }
  return path;
}

// An unpack command on its way: its process, the leader of a process group of its own.
struct StartedCommand {
  pid_t pid = -1;     // -1: the command did not start (error says why)
  int execError = 0;  // the errno of the child's failed change of directory or exec, else 0
  std::string error;
};

// Starts the command in workDir with standard input from /dev/null and standard output into outPath.
StartedCommand StartCommand(const std::vector<std::string>& args, const std::string& workDir,
                            const std::string& outPath) {
  StartedCommand started;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    started.error = std::string("cannot capture the command's output: ") + std::strerror(errno);
    return started;
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ::close(out);
    started.error = std::string("cannot start the command: ") + std::strerror(errno);
    return started;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out);
    ::close(ready[0]);
    ::close(ready[1]);
    started.error = std::string("cannot start the command: ") + std::strerror(errno);
    return started;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(out, 1);
    if (::chdir(workDir.c_str()) != 0) {
      const int e = errno;
      (void)!::write(ready[1], &e, sizeof e);
      _exit(127);
    }
    ::execvp(argv[0], argv.data());
    const int e = errno;
    (void)!::write(ready[1], &e, sizeof e);
    _exit(127);
  }
  ::setpgid(pid, pid);
  ::close(out);
  ::close(ready[1]);
  int execError = 0;
  ssize_t got;
  while ((got = ::read(ready[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  if (got != static_cast<ssize_t>(sizeof execError)) execError = 0;
  started.pid = pid;
  started.execError = execError;
  return started;
}

// Waits for the command to end, killing it at the deadline (true then), and then whatever it left
// running in its group.
bool WaitForCommand(pid_t pid, int timeoutSeconds, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool timedOut = false;
  for (;;) {
    const pid_t w = ::waitpid(pid, status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
      }
      timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Whatever the command left running in its group goes with it.
  ::kill(-pid, SIGKILL);
  return timedOut;
}

// Why the command that ran did not end well, or "" when it did.
std::string CommandFailure(const std::string& program, int execError, bool timedOut, int status, int timeoutSeconds) {
  if (execError != 0) return "cannot run " + program + ": " + std::strerror(execError);
  if (timedOut) return "the unpack command ran longer than " + std::to_string(timeoutSeconds) + " seconds";
  if (WIFSIGNALED(status)) return "the unpack command ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the unpack command failed (exit code " + std::to_string(WEXITSTATUS(status)) + ")";
  return std::string();
}

// The members the command produced: the regular files it left in workDir (by name, symbolic links
// left out), else what it wrote to its standard output (outPath) as one member. False with
// result->error when they come to more than maxBytes, or to nothing.
bool CollectMembers(const std::string& workDir, const std::string& outPath, size_t maxBytes, UnpackResult* result) {
  size_t total = 0;
  bool tooLarge = false;
  std::error_code ec;
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(workDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    Member m;
    m.name = fs::relative(f, workDir, ec).string();
    if (!ReadRegularFile(f, maxBytes - total, &m.data, &tooLarge)) {
      if (tooLarge) break;
      continue;
    }
    total += m.data.size();
    result->members.push_back(std::move(m));
  }
  if (!tooLarge && result->members.empty()) {
    Member m;
    if (ReadRegularFile(outPath, maxBytes, &m.data, &tooLarge) && !m.data.empty())
      result->members.push_back(std::move(m));
  }
  if (tooLarge) {
    result->members.clear();
    result->error = "unpacks to more than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  if (result->members.empty()) {
    result->error = "the unpack command produced nothing";
    return false;
  }
  return true;
}

}  // namespace

UnpackResult UnpackWithCommand(const UnpackCommand& command, const std::string& archiveHostPath, int timeoutSeconds,
                               size_t maxBytes) {
  UnpackResult result;
  TempDir temp;
  if (temp.path().empty()) {
    result.error = std::string("cannot make a temporary directory: ") + std::strerror(errno);
    return result;
  }
  const std::string workDir = temp.path() + "/unpacked";
  const std::string outPath = temp.path() + "/stdout";
  if (::mkdir(workDir.c_str(), 0700) != 0) {
    result.error = std::string("cannot make a temporary directory: ") + std::strerror(errno);
    return result;
  }
  const std::vector<std::string> args = UnpackArguments(command, AbsoluteArchivePath(archiveHostPath));
  const StartedCommand started = StartCommand(args, workDir, outPath);
  if (started.pid < 0) {
    result.error = started.error;
    return result;
  }
  int status = 0;
  const bool timedOut = WaitForCommand(started.pid, timeoutSeconds, &status);
  result.error = CommandFailure(args[0], started.execError, timedOut, status, timeoutSeconds);
  if (!result.error.empty()) return result;
  result.ok = CollectMembers(workDir, outPath, maxBytes, &result);
  return result;
}

}  // namespace nlupdate
