// The node and user index build: the temporary key files of a compilation are sorted with the external
// sort and loaded, in ascending key order, into new node (14-byte keys, no duplicates) and user indexes
// (24-byte keys, duplicates allowed) in the nodelist directory, written under their staged names
// "NodeList.New" and "UserList.New" (keyed/compiled_files.h). The data reference of every key is its
// record's SourceRef. The database stamp is written into the staged node index once it is closed; the
// compile driver puts the set in place (keyed/compiled_set.h).
#pragma once

#include "index/sort.h"
#include "keyed/stamp.h"

// REQUIRES: the key files are open (OpenKeyFiles) and hold every record of the compilation.
// Afterwards both temporary files are gone. Returns kSortOk when both staged indexes were built (the node
// index carries `stamp`); otherwise the sort's failure code, with the messages shown; the files in place
// are untouched either way, and the caller discards what was staged.
SortCode BuildIndexes(const DatabaseStamp& stamp);

// The index layer as at program start: no sort result, no temporary key files (open ones are closed and
// deleted), no abort request. For tests.
void ResetIndexState();
