#include "dos/file_worker.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace file_worker {
namespace {

int g_durableTaken = 0;

bool Same(FileId a, FileId b) { return a.device == b.device && a.inode == b.inode; }

struct Task {
  int fd = -1;
  bool commit = false;  // else a release
  unsigned long serial = 0;
};

struct Commit {
  FileId id;
  unsigned long serial = 0;
  bool done = false;
  bool changed = false;
  int error = 0;
};

// At most this many tasks wait for the thread, each holding a descriptor: beyond that the caller does the
// work itself, so that work handed on faster than the disk takes it never uses up the descriptors.
constexpr size_t kMostWaiting = 64;

// Never destroyed: a removal made while static objects are torn down still finds it.
class Worker {
 public:
  void Add(Task task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) Start();
      if (thread_.joinable() && pending_.size() < kMostWaiting) {
        pending_.push_back(task);
        wake_.notify_all();
        return;
      }
    }
    Do(task);  // no thread could be made, or enough work waits for it: the work is done here
  }

  void StartCommit(int fd, FileId id) {
    unsigned long serial = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A failed fsync of the file stands for the next one too: a later fsync does not report it again.
      const Commit* earlier = Find(id);
      const int error = earlier != nullptr && earlier->done ? earlier->error : 0;
      Forget(id);
      serial = ++lastSerial_;
      commits_.push_back(Commit{id, serial, false, false, error});
    }
    Add(Task{fd, true, serial});
  }

  bool CommitPending(FileId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Commit* c = Find(id);
    return c != nullptr && !c->changed;
  }

  void MarkChanged(FileId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Commit* c = Find(id)) c->changed = true;
  }

  void ForgetFile(FileId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    Forget(id);
  }

  EarlyCommit Take(FileId id, int* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    Commit* c = Find(id);
    if (c == nullptr) return EarlyCommit::kNone;
    const unsigned long serial = c->serial;
    wake_.wait(lock, [&] {
      const Commit* now = Find(id);
      return now == nullptr || now->serial != serial || now->done;
    });
    c = Find(id);
    if (c == nullptr || c->serial != serial) return EarlyCommit::kNone;
    const Commit done = *c;
    Forget(id);
    // An fsync that failed may have lost what was written before it: that stands even when the file
    // changed since, since a later fsync does not report it again.
    if (done.error != 0) {
      *error = done.error;
      return EarlyCommit::kFailed;
    }
    if (done.changed) return EarlyCommit::kNone;
    ++g_durableTaken;
    return EarlyCommit::kDurable;
  }

  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }

 private:
  void Start() {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;
      const Task task = pending_.front();
      pending_.pop_front();
      lock.unlock();
      Do(task);
      lock.lock();
    }
  }

  // Runs one task; for a commit, records the result. Called without the lock held.
  void Do(const Task& task) {
    if (!task.commit) {
      ::close(task.fd);
      return;
    }
    const int r = ::fsync(task.fd);
    const int error = r == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;  // no fsync there: not an error
    ::close(task.fd);
    std::lock_guard<std::mutex> lock(mutex_);
    for (Commit& c : commits_) {
      if (c.serial != task.serial) continue;
      c.done = true;
      if (c.error == 0) c.error = error;
    }
    wake_.notify_all();
  }

  Commit* Find(FileId id) {
    for (Commit& c : commits_)
      if (Same(c.id, id)) return &c;
    return nullptr;
  }

  void Forget(FileId id) {
    for (size_t i = 0; i < commits_.size(); ++i) {
      if (!Same(commits_[i].id, id)) continue;
      commits_.erase(commits_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> pending_;
  std::vector<Commit> commits_;
  unsigned long lastSerial_ = 0;
  std::thread thread_;
  bool stopping_ = false;
};

Worker& TheWorker() {
  static Worker* const worker = new Worker;
  return *worker;
}

}  // namespace

void Release(int fd) {
  if (fd >= 0) TheWorker().Add(Task{fd, false, 0});
}

void StartCommit(int fd, FileId id) {
  if (fd >= 0) TheWorker().StartCommit(fd, id);
}

bool CommitPending(FileId id) { return TheWorker().CommitPending(id); }

void MarkChanged(FileId id) { TheWorker().MarkChanged(id); }

void Forget(FileId id) { TheWorker().ForgetFile(id); }

EarlyCommit TakeEarlyCommit(FileId id, int* error) { return TheWorker().Take(id, error); }

void Finish() { TheWorker().Finish(); }

int DurableTakenForTests() { return g_durableTaken; }

}  // namespace file_worker
