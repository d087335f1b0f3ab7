/*
 * Checks a whole index tree and its free chain against the structural rules, either through the
 * engine's pages or straight from the file's bytes. Both public entry points fill a Source with
 * the header values and two readers, one for a page and one for a free link, and pass it to Check.
 * Check has a Walker visit the tree depth first from the root, collecting the entries in order. It
 * then checks that the entries ascend, walks the free chain, and makes tree and free pages add up
 * to every slot but the header. The first broken rule ends the check and becomes the report's
 * error.
 */
#include "tree_check.h"

#include <functional>
#include <set>
#include <sstream>

#include "keyed/page_stack.h"
#include "keyed_fixture.h"
#include "text/text_util.h"

namespace keyed_test {
namespace {

// One item as the checker sees it: the record reference, the child page visited after the item (0
// on a leaf) and the key's bytes.
struct CheckItem {
  int32_t reference = 0;
  int32_t child = 0;
  std::string key;
};
// count is the page's own count, kept apart from items so that a count above 32 can be refused;
// left is the child before the first item, and 0 makes the page a leaf.
struct CheckPage {
  int count = 0;
  int32_t left = 0;
  std::vector<CheckItem> items;  // items[0] .. items[count-1]
};

// What Check needs of one index, whatever it is read from. slotCount counts page slots including
// slot 0, the header, so tree pages run 1..slotCount-1; firstFree -1 means an empty chain.
// readPage fills a page or gives a reason and false; readLink gives the next link stored in a free
// page.
struct Source {
  int32_t root = 0;
  int32_t slotCount = 0;
  int32_t firstFree = -1;
  int32_t freeCount = 0;
  int keyLength = 0;
  bool duplicates = false;
  std::function<bool(int32_t, CheckPage&, std::string&)> readPage;
  std::function<int32_t(int32_t)> readLink;
};

// seen gathers every tree page reached, for the reached-twice test and later for the free chain
// and the page count; leafDepth is the depth of the first leaf met, -1 until then.
struct Walker {
  const Source& src;
  TreeReport& rep;
  std::set<int32_t> seen;
  int leafDepth = -1;

  // Records a message only when none is recorded yet and returns false, so a caller can write
  // return Fail(...).
  bool Fail(const std::string& what) {
    if (rep.error.empty()) rep.error = what;
    return false;
  }

  // Checks one page, then its subtree in order: the left child, then each item followed by its
  // child, so the report's entries come out in tree order. The root is visited at depth 1.
  bool Visit(int32_t page, int depth, bool isRoot) {
    std::ostringstream where;
    where << "page " << page << ": ";
    // The range is checked before the page is read, since both readers locate the page by its
    // number.
    if (page < 1 || page >= src.slotCount) return Fail(where.str() + "outside the file");
    // insert fails on a page seen before, which means a loop or a page with two parents.
    if (!seen.insert(page).second) return Fail(where.str() + "reached twice");
    if (depth > kMaxLevels) return Fail(where.str() + "too deep");
    CheckPage p;
    std::string why;
    if (!src.readPage(page, p, why)) return Fail(where.str() + why);
    if (p.count > 32) return Fail(where.str() + "count above 32");
    // Example: a non-root page with 15 items fails with "count 15", while the root may hold a
    // single item.
    if (isRoot ? p.count < 1 : p.count < 16) return Fail(where.str() + "count " + std::to_string(p.count));
    // A page is a leaf exactly when it has no left child; each item must agree, with child 0 on a
    // leaf and non-zero inside.
    const bool leaf = p.left == 0;
    for (int i = 0; i < p.count; ++i) {
      if ((p.items[static_cast<size_t>(i)].child == 0) != leaf) return Fail(where.str() + "mixed leaf and inner");
      if (static_cast<int>(p.items[static_cast<size_t>(i)].key.size()) > src.keyLength)
        return Fail(where.str() + "key too long");
    }
    if (leaf) {
      // The first leaf fixes the depth every other leaf must have.
      if (leafDepth == -1) leafDepth = depth;
      if (depth != leafDepth) return Fail(where.str() + "leaf at another depth");
    }
    if (!leaf && !Visit(p.left, depth + 1, false)) return false;
    for (int i = 0; i < p.count; ++i) {
      const CheckItem& it = p.items[static_cast<size_t>(i)];
      // The entry is appended before the item's right subtree is visited, so it lands between the
      // keys of the subtrees on either side.
      rep.entries.push_back(TreeEntry{it.key, it.reference});
      if (!leaf && !Visit(it.child, depth + 1, false)) return false;
    }
    return true;
  }
};

TreeReport Check(const Source& src) {
  TreeReport rep;
  // leafDepth -1 marks that no leaf has been met yet.
  Walker w{src, rep, {}, -1};
  // Root 0 is an empty tree: no page is visited and depth stays 0.
  if (src.root != 0) {
    // On a failed visit the report keeps the entries gathered so far, and treePages stays 0.
    if (!w.Visit(src.root, 1, true)) return rep;
    rep.depth = w.leafDepth;
  }
  rep.treePages = static_cast<int>(w.seen.size());
  for (size_t i = 1; i < rep.entries.size(); ++i) {
    const TreeEntry& a = rep.entries[i - 1];
    const TreeEntry& b = rep.entries[i];
    // b is compared with the entry before it, so a positive result means it comes strictly after;
    // the references and the duplicates flag are passed on for KeyCompare to use.
    const int v = KeyCompare(reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int>(b.key.size()),
                             reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int>(a.key.size()),
                             b.reference, a.reference, src.duplicates);
    // Zero fails too, so two equal entries are out of order.
    if (v <= 0) {
      rep.error = "entries out of order at " + std::to_string(i) + ": '" + a.key + "' then '" + b.key + "'";
      return rep;
    }
  }
  // The free chain.
  std::set<int32_t> freeSeen;
  // Follows the chain until -1; each link is range-checked before readLink reads it, must not be a
  // tree page and must be new, which stops a loop.
  int32_t link = src.firstFree;
  while (link != -1) {
    if (link < 1 || link >= src.slotCount) {
      rep.error = "free link " + std::to_string(link) + " outside the file";
      return rep;
    }
    if (w.seen.count(link)) {
      rep.error = "free page " + std::to_string(link) + " is in the tree";
      return rep;
    }
    if (!freeSeen.insert(link).second) {
      rep.error = "free chain loops at " + std::to_string(link);
      return rep;
    }
    link = src.readLink(link);
  }
  rep.freePages = static_cast<int>(freeSeen.size());
  if (rep.freePages != src.freeCount) {
    rep.error = "free count " + std::to_string(src.freeCount) + " but chain of " + std::to_string(rep.freePages);
    return rep;
  }
  // Slot 0 is the header, so tree and free pages must fill the other slotCount-1 slots; for
  // example, 5 slots with 3 tree pages and 1 free page pass.
  if (rep.treePages + rep.freePages != src.slotCount - 1) {
    rep.error = "pages unaccounted for: " + std::to_string(src.slotCount - 1 - rep.treePages - rep.freePages);
  }
  return rep;
}

}  // namespace

// Reads through the engine: header values come from the open IndexFile, pages from
// PagePeekForTests.
TreeReport CheckTree(IndexFile& f) {
  Source src;
  src.root = f.root;
  src.slotCount = f.data.slotCount;
  src.firstFree = f.data.firstFree;
  src.freeCount = f.data.freeCount;
  src.keyLength = f.keyLength;
  src.duplicates = f.duplicates;
  src.readPage = [&f](int32_t page, CheckPage& out, std::string& why) {
    PageImage image;
    if (!PagePeekForTests(f, page, image)) {
      why = "unreadable";
      return false;
    }
    out.count = image.count;
    // Item 0 of the image carries only the left child; items 1..count hold the entries.
    out.left = image.item[0].child;
    // The copy stops at 32 items while count keeps its own value, so Visit still refuses a larger
    // count.
    for (int i = 1; i <= image.count && i <= 32; ++i) {
      const PageItem& it = image.item[static_cast<size_t>(i)];
      out.items.push_back(
          CheckItem{it.reference, it.child, std::string(reinterpret_cast<const char*>(it.key.data()), it.keyLength)});
    }
    return true;
  };
  src.readLink = [&f](int32_t page) {
    // A free page's first four bytes, little-endian, are the next link.
    std::vector<uint8_t> buf(f.data.recordSize);
    RecordGet(f.data, page, buf.data());
    return static_cast<int32_t>(GetLe32(buf.data()));
  };
  return Check(src);
}

TreeReport CheckTreeFile(const std::string& path, int keyLength, bool duplicates) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  // Each page, header included, is IndexPageSize(keyLength) bytes; with key length 14 that is 741,
  // which the item layout below fills exactly: 5 + 32 * (14 + 9).
  const int pageSize = IndexPageSize(keyLength);
  TreeReport bad;
  if (bytes.size() < static_cast<size_t>(pageSize)) {
    bad.error = "shorter than a header";
    return bad;
  }
  // Bytes 12 and 13 of the header hold the page size, little-endian.
  if (GetLe16(bytes.data() + 12) != pageSize) {
    bad.error = "header page size";
    return bad;
  }
  // Everything after byte 13 must be zero, so a header carrying a stamp from byte 256 on fails
  // here.
  for (int i = 14; i < pageSize; ++i) {
    if (bytes[static_cast<size_t>(i)] != 0) {
      bad.error = "header not zero after byte 13";
      return bad;
    }
  }
  Source src;
  // Header layout: first free link at 0 (FF FF FF FF, that is -1, for an empty chain), free count
  // at 4, root at 8.
  src.firstFree = static_cast<int32_t>(GetLe32(bytes.data()));
  src.freeCount = static_cast<int32_t>(GetLe32(bytes.data() + 4));
  src.root = static_cast<int32_t>(GetLe32(bytes.data() + 8));
  // Integer division leaves a trailing partial page out of slotCount.
  src.slotCount = static_cast<int32_t>(bytes.size() / static_cast<size_t>(pageSize));
  src.keyLength = keyLength;
  src.duplicates = duplicates;
  // A page holds the count at byte 0 and the left child at bytes 1..4, then items of keyLength+9
  // bytes: reference, child, key length byte, key.
  src.readPage = [&](int32_t page, CheckPage& out, std::string& why) {
    const uint8_t* p = bytes.data() + static_cast<size_t>(page) * static_cast<size_t>(pageSize);
    out.count = p[0];
    out.left = static_cast<int32_t>(GetLe32(p + 1));
    // The count is refused before the items are read, so item offsets never pass the page's end.
    if (out.count > 32) {
      why = "count above 32";
      return false;
    }
    for (int i = 0; i < out.count; ++i) {
      const uint8_t* q = p + 5 + i * (keyLength + 9);
      // A key length above L would read past the item's key field.
      if (q[8] > keyLength) {
        why = "key length above L";
        return false;
      }
      out.items.push_back(CheckItem{static_cast<int32_t>(GetLe32(q)), static_cast<int32_t>(GetLe32(q + 4)),
                                    std::string(reinterpret_cast<const char*>(q + 9), q[8])});
    }
    return true;
  };
  src.readLink = [&](int32_t page) {
    return static_cast<int32_t>(GetLe32(bytes.data() + static_cast<size_t>(page) * static_cast<size_t>(pageSize)));
  };
  return Check(src);
}

}  // namespace keyed_test
