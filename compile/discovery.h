// Nodelist discovery and the freshness check: which source the first compile pass reads, and whether
// anything has changed since the last compilation (file dates against the compiled files and the
// extension recorded in the database stamp), with the command-line switches F (force) and C (do not ask).
// All file names lie in the nodelist directory of the system file.
#pragma once

#include <string>

#include "keyed/stamp.h"
#include "text/counted_string.h"

// What the freshness check decided.
struct CompilePlan {
  // False: there is nothing to do (everything current and the operator declined); the driver ends.
  bool Proceed = true;
  // The path of the first compile pass's source (a whole host path, up to 255 characters).
  CountedString NodelistSource{kPathCapacity};
  // The extension of NodelistSource, or "pvt" when the source is the private nodelist.
  CountedString SourceExtension{3};
  // The extension read from the stamp of the previous compilation; empty when there is no node index.
  CountedString RecordedExtension{3};
  // The first pass reads a numbered nodelist (false when only the private nodelist exists).
  bool CompileNodelist = true;
  // The nodelist sources are to be compiled (false when only the control file changed).
  bool SourcesChanged = true;
  // The stamp of the previous compilation as StampRead found it (over a zero stamp): its zones are where
  // this compilation's zones start from.
  DatabaseStamp PreviousStamp;
  // Why the check decided as it did, in words for the run log.
  std::string Reason;
};

// The directory of the pattern followed by the name of its newest candidate, or the empty text.
//
// A candidate is a matching name whose extension does not begin with an upper-case letter other than P
// ("NODELIST.123" and "NODELIST.P23" are, "NODELIST.BAK" and "NODELIST.MGX" are not), unless the
// pattern's own extension begins with such a letter. A name without any extension ("NODELIST") is no
// candidate: it carries no number, and its empty extension would read as the empty extension of a
// missing node index in the stamp comparison.
CountedString FindNewestFile(const CountedString& pattern);

// The freshness check: picks the source, compares the dates and the stamp, honours the switches and asks
// when everything is current. Indexes count as current only when they are sound (CompiledIndexesSound):
// otherwise the sources are compiled without a question. Ends the run with "Can't find " and exit code 2 when there is
// neither a numbered nodelist nor the private nodelist.
CompilePlan DecideCompile();
