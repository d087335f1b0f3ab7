// A test-only structural check of a whole index: every rule of the tree and of the free chain.
//  - the root holds 1..32 items, every other page 16..32; all leaves lie at one depth; a leaf has no
//    children, an internal page a child before, between and after all its items;
//  - every key is at most L long and the entries, read in order, ascend strictly by KeyCompare;
//  - every page is reached once; the free chain has exactly the free count of links, each a page of the
//    file that the tree does not use, without a loop; tree and chain together account for every slot.
// CheckTree reads through the engine (the page stack's copy of a page when it holds one); CheckTreeFile
// decodes the file's bytes on its own, so it also checks the packed page layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keyed/index_file.h"

namespace keyed_test {

struct TreeEntry {
  std::string key;
  int32_t reference = 0;
  bool operator==(const TreeEntry& o) const { return key == o.key && reference == o.reference; }
};

struct TreeReport {
  std::string error;               // empty when every rule holds
  std::vector<TreeEntry> entries;  // in order
  int depth = 0;
  int treePages = 0;
  int freePages = 0;
};

TreeReport CheckTree(IndexFile& f);
TreeReport CheckTreeFile(const std::string& path, int keyLength, bool duplicates);

}  // namespace keyed_test
