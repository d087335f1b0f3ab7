// The files the control-file step writes into the compiled set (the dial table PHONE.MGA with its index
// PHONE.MGX, and the PCP list Pcp.MGa) are written under their staged names (keyed/compiled_files.h) and
// take their own names only when complete, so that neither the mail system nor a later run ever meets a
// half-written file, and a failure leaves the old file in place.
#pragma once

#include "keyed/compiled_files.h"
#include "text/counted_string.h"

// The path a file of the set is written under until it is complete.
CountedString StagedPath(const CompiledFile& file);

// Gives the finished staged file the file's own name, replacing the old file. False (with LastDosError)
// when that fails; the staged file is then still there.
bool RenameStagedToOwnName(const CompiledFile& file);
// Removes the staged file, if there is one.
void DiscardStaged(const CompiledFile& file);
