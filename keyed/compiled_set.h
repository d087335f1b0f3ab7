// The compiled file set as a unit: one compilation at a time per nodelist directory, every member the run
// writes put in place by one commit, and the cheap soundness test that the freshness check asks before it
// takes the compiled indexes as current.
//
// The members: NODELIST.MGX, USERLIST.MGX, PHONE.MGA, PHONE.MGX, Pcp.MGa, MGNET.PVT, MGPOINT.PVT and
// mgnode.mga. A run writes each one it makes under its staged name (StagedPath); the passes and the
// internal database rebuild read the staged lists. CommitCompiledSet then puts every staged member in
// place:
//   1. every staged member is made durable (written out and synced);
//   2. each old member that is there gets a second name, its aside name (a hard link: the old file keeps
//      its own name too, so readers never miss it);
//   3. the commit record MGCOMMIT.JNL says "committing", with the members and which had an old file: it
//      is written under a work name, synced and renamed over the record, and the directory is synced.
//      From here the new set is decided;
//   4. each staged member is renamed to its own name, the node index last (each rename replaces the old
//      file in one step);
//   5. the directory is synced, the record says "done" and the aside names go.
// A failure in step 4 (a read-only member, a folder in a member's place, an I/O error) puts the old set
// back: the record says "rolling back", the aside names are renamed back over the new members (a member
// that had no old file is deleted), and the record says "failed"; the run then ends with exit code 1 and
// the next run compiles without asking. A failure before step 3 leaves every old member untouched.
// A stop at any moment (kill, power loss) is finished by the next run before anything else: a record that
// says "committing" is rolled forward (the staged members that are still there are renamed; they are
// durable since step 1, their names since step 3); one that says "rolling back" is rolled back. Without
// such a record the staged members and aside names are leftovers and go. A power loss can only undo
// renames that no directory sync covered: the record's own rename is covered before any member is renamed.
//
// Readers (mglookup, mgdump) read the generation and state of the record before and after they read the
// members (ReadCommitRecord): the same generation in the "done" state both times means the members they
// read are one set. While a commit is running they wait and read again.
#pragma once

#include <cstdint>
#include <string>

#include "keyed/compiled_files.h"
#include "text/counted_string.h"

// Takes the run lock of the nodelist directory (a lock on the directory itself: nothing is created, and
// readers of the compiled files never meet it) without waiting. False when another process holds it.
// A directory that cannot be opened is no conflict: the run goes on and reports what it then finds.
bool LockCompiledSet();
// Releases the run lock (the end of the process releases it too).
void UnlockCompiledSet();

// The path a member is written under until the set is put in place (the nodelist directory + its staged
// name).
CountedString StagedPath(const CompiledFile& file);
// The staged member when there is one, else the member in place: what a pass of this run reads.
CountedString StagedOrInPlace(const CompiledFile& file);

// Finishes a commit that a stopped run left (see above); under the run lock, before anything else of a
// run. A member that cannot be put in place or back ends the run through the engine's fatal report.
void RecoverCompiledSet();
// Puts every staged member that exists in place (see above). A failure puts the old set back and ends the
// run through the engine's fatal report (exit code 1).
void CommitCompiledSet();
// The staged member is complete: it starts reaching the disk now, so that the commit of the set finds
// it durable (a member written again before the commit is made durable then).
void StagedMemberComplete(const CompiledFile& file);
// Deletes every staged member and aside name that exists, unless a commit record says a commit is to be
// finished (then the next run's RecoverCompiledSet needs them). The files in place stay. Reports nothing.
void DiscardCompiledSet();
// True when the last commit failed and put the old set back: the next run compiles without asking.
bool LastCommitFailed();

// The commit record, MGCOMMIT.JNL in the nodelist directory (16 bytes, numbers little-endian):
//   0  4  "MGCJ"
//   4  4  generation: one more for every commit
//   8  1  state: 0 done, 1 committing, 2 rolling back, 3 failed (the old set was put back)
//   9  1  the members of the commit, one bit each (CommitMemberBit)
//  10  1  the members that had an old file
//  11  1  0
//  12  4  check: FNV-1a of bytes 0 to 11
constexpr const char* kCommitRecordName = "MGCOMMIT.JNL";
constexpr const char* kCommitRecordWorkName = "MGCOMMIT.NEW";
constexpr int kCommitRecordSize = 16;
enum class CommitState : uint8_t { Done = 0, Committing = 1, RollingBack = 2, Failed = 3 };
struct CommitRecord {
  bool present = false;  // a whole, valid record was read
  uint32_t generation = 0;
  CommitState state = CommitState::Done;
  uint8_t members = 0;
  uint8_t hadOld = 0;
};
// Decodes the bytes of a record; not present when they are no whole, valid record.
CommitRecord DecodeCommitRecord(const std::string& bytes);
// Reads the record of the nodelist directory through the file layer.
CommitRecord ReadCommitRecord();
// Where a reader finds a member of the whole set the record stands for: during a commit ("committing")
// the staged member while it is there, else the member in place (both are the new one); while the old
// set is put back ("rolling back") the aside name while it is there, and no file at all (the empty text)
// for a member that had none; otherwise the member in place.
CountedString ResolvedMemberPath(const CompiledFile& file, const CommitRecord& record);
// The members in commit order (the node index last), and the bit of each in a record.
constexpr int kCommitMembers = 8;
const CompiledFile& CommitMember(int i);
inline uint8_t CommitMemberBit(int i) { return static_cast<uint8_t>(1u << i); }

// For tests of the commit itself: a commit that leaves out one of its safeguards, to show that the tests
// catch it. Never set by the program.
enum class CommitFlaw {
  None,
  SkipMemberSync,      // the staged members are not synced before they are renamed
  RenamesBeforeRecord  // the members are renamed before the record says "committing"
};
void SetCommitFlawForTesting(CommitFlaw flaw);

// True when a few cheap reads say the index file is whole: its size is a whole number of pages of its key
// length and at least the header, the header's page size agrees, the root page and the free chain's head
// lie inside the file, the free count is below the page count, and a root page holds 1 to 32 items.
bool CompiledIndexSound(const CompiledFile& file);
// Both indexes sound and the node index's stamp readable (see stamp.h).
bool CompiledIndexesSound();

// Makes the staged copy of the internal database: "mgnode.new" as a copy of "mgnode.mga" when that
// exists, else no staged copy at all (a copy left by an earlier run is removed). A failure ends the run
// through the engine's fatal report; mgnode.mga itself is only read.
void StageInternalDatabase();
// Makes the staged copy of a list when there is none yet, as a copy of the list in place (when that
// exists), so that a list appended to starts from the list in place. False, with LastDosError, when
// the copy cannot be made.
bool StageCopyOfList(const CompiledFile& file);
