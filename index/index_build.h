// The node and user index build: the temporary key files of a compilation are sorted with the external
// sort and loaded, in ascending key order, into new node and user indexes (14-byte keys, no duplicates;
// 24-byte keys, duplicates allowed) written under their staged names "NodeList.New" and "UserList.New" in
// the nodelist directory; the compile driver puts the finished set in place. The data reference of every
// key is its record's SourceRef. The database stamp is written into the node index once it is closed.
#pragma once

#include "index/sort.h"
#include "keyed/stamp.h"

// REQUIRES: the key files are open (OpenKeyFiles) and hold every record of the compilation.
// Afterwards both temporary files are gone. Returns kSortOk when both indexes were built under their staged
// names (the node index carries `stamp`); otherwise the sort's failure code, and what was staged is
// incomplete (the caller discards it). The indexes in place are never touched here.
SortCode BuildIndexes(const DatabaseStamp& stamp);

// The index layer as at program start: no sort result, no temporary key files (open ones are closed and
// deleted), no abort request. For tests.
void ResetIndexState();
