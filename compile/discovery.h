// Nodelist discovery and the freshness check: which source the first compile pass reads, and whether
// anything has changed since the last compilation (file dates against the compiled files and the
// extension recorded in the database stamp), with the command-line switches F (force) and C (do not ask).
// All file names lie in the nodelist directory of the system file.
#pragma once

#include "text/counted_string.h"

// The path of the first compile pass's source (a whole host path, up to 255 characters); the driver later replaces it for
// the private nodelist and the point list.
extern CountedString NodelistSource;
// The extension read from the stamp of the previous compilation; empty when there is no node index.
extern CountedString RecordedExtension;
// The first pass reads a numbered nodelist (false when only the private nodelist exists).
extern bool CompileNodelist;
// The nodelist sources are to be compiled (false when only the control file changed).
extern bool SourcesChanged;

// The directory of the pattern followed by the name of its newest candidate, or the empty text.
//
// A candidate is a matching name whose extension does not begin with an upper-case letter other than P
// ("NODELIST.123" and "NODELIST.P23" are, "NODELIST.BAK" and "NODELIST.MGX" are not), unless the
// pattern's own extension begins with such a letter. A name without any extension ("NODELIST") is no
// candidate: it carries no number, and its empty extension would read as the empty extension of a
// missing node index in the stamp comparison.
CountedString FindNewestFile(const CountedString& pattern);

// True when the compile driver is to go on. Sets NodelistSource, SourceExtension (of the stamp),
// RecordedExtension, CompileNodelist and SourcesChanged. Ends the run with "Can't find " and exit code 2
// when there is neither a numbered nodelist nor the private nodelist.
bool DecideCompile();
