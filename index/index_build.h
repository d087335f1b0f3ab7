// The node and user index build: the temporary key files of a compilation are sorted with the external
// sort and loaded, in ascending key order, into new "NodeList.Mgx" (14-byte keys, no duplicates) and
// "UserList.Mgx" (24-byte keys, duplicates allowed) in the nodelist directory. The data reference of
// every key is its record's SourceRef. The database stamp is written into the node index once it is
// closed.
#pragma once

// REQUIRES: the key files are open (OpenKeyFiles) and hold every record of the compilation.
// Afterwards both temporary files are gone. SortResult tells how it went: 0 when both indexes were
// built; otherwise the indexes that were not built are left as they were.
void BuildIndexes();
