// The compiled file set as a unit: one compilation at a time per nodelist directory, the staged files put
// in place together, the leftovers of an interrupted compilation removed, and the cheap soundness test
// that the freshness check asks before it takes the compiled indexes as current.
//
// A compilation writes every member of the set under its staged name (compiled_files.h). When it is
// complete, CommitCompiledSet
//   1. makes every staged member that exists reach the disk,
//   2. takes the stamp off the old node index (when a new one is staged), so that from here on the old
//      set no longer counts as current,
//   3. renames every other staged member to its own name,
//   4. renames the stamped node index last.
// A stop at any moment (kill, power loss, full disk) therefore leaves either the old set, still stamped,
// or a set whose node index has no stamp or is the new, stamped one put in place after all the others.
// The freshness check takes no unstamped or unsound index as current, so the next run compiles again.
#pragma once

#include "keyed/compiled_files.h"

// Takes the run lock of the nodelist directory (a lock on the directory itself: nothing is created, and
// readers of the compiled files never meet it) without waiting. False when another process holds it.
// A directory that cannot be opened is no conflict: the run goes on and reports what it then finds.
bool LockCompiledSet();
// Releases the run lock (the end of the process releases it too).
void UnlockCompiledSet();

// Puts every staged member that exists in place, the node index last (see above). A member that cannot
// be made durable, unstamped or renamed ends the run through the engine's fatal report (exit code 1);
// the next run then compiles again.
void CommitCompiledSet();
// The staged member is complete: it starts reaching the disk now, so that the commit of the set finds
// it durable (a member written again before the commit is made durable then).
void StagedMemberComplete(const CompiledFile& file);
// Deletes every staged member that exists; the files in place stay as they are. Reports nothing.
void DiscardCompiledSet();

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
