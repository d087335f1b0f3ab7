// Putting a compiled file set in place as a unit. A compilation writes every file of the set under its
// staged name (keyed/compiled_files.h); CommitCompiledSet then gives them their own names, the stamped
// node index last, so that a run stopped at any moment leaves either the old complete set or the new one:
// the old node index goes first, and a set without a node index is compiled again by the next run.
#pragma once

// Commits every staged file of the set that exists to disk, removes the old node index, renames the other
// staged files into place and the staged node index last. A failure ends the run through the engine's
// fatal report, naming the file; the files not yet renamed stay under their staged names.
void CommitCompiledSet();
// Removes every staged file of the set (a compilation that stops before its set is complete).
void DiscardCompiledSet();
// Makes the staged copy of the internal database: "mgnode.new" as a copy of "mgnode.mga" when that
// exists, else no staged copy at all (a copy left by an earlier run is removed). A failure ends the run
// through the engine's fatal report; mgnode.mga itself is only read.
void StageInternalDatabase();
