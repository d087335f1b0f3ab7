// The file worker of the Linux host: one thread that does the file work a run need not wait for.
//  - Release: the last descriptor of a file whose name is gone is closed here, so that freeing the
//    file's storage (its blocks and cached pages; on a file system mounted with discard, a wait for the
//    device) goes on beside the run.
//  - Early commit: a file that is complete is made durable (fsync) here, ahead of the commit that needs
//    it. The host's Commit of that file, when nothing has changed it since, waits for that fsync and
//    takes its result instead of doing it again.
// The thread starts at the first task, with every signal blocked (signals stay with the program), and
// takes the tasks in the order given. Without a thread, or while 64 tasks already wait for it (each holding
// a descriptor), the caller does the work at once.
#pragma once

#include <sys/types.h>

namespace file_worker {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

// Takes the descriptor and closes it.
void Release(int fd);

// Takes the descriptor (one of the file `id`) and makes the file durable with it.
void StartCommit(int fd, FileId id);
// True while the file has an early commit that counts (started, and the file not changed since).
bool CommitPending(FileId id);
// The file was written or truncated after its early commit started: that commit no longer counts.
void MarkChanged(FileId id);
// The file's last name is gone: its early commit is forgotten, so that a file that later gets its inode
// number is not taken for it.
void Forget(FileId id);

enum class EarlyCommit {
  kNone,     // none counts: none was started, or the file changed since (its own commit is needed)
  kDurable,  // the early commit made the file durable, and nothing changed it since
  kFailed,   // the early commit failed (the error number in *error): what was written may be lost
};
// Waits for the file's early commit and forgets it.
EarlyCommit TakeEarlyCommit(FileId id, int* error);

// Waits until every task given is done and ends the thread.
void Finish();

// Test hook: how many early commits TakeEarlyCommit has found durable so far.
int DurableTakenForTests();

}  // namespace file_worker
