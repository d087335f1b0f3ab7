// The B-tree walk: the in-page binary search, Locate, KeyFind, KeySearch, KeyNext, KeyAdd with page splits
// and KeyDelete with replacement by the predecessor, borrowing and merging.
//
// The pages one step works on (a page, its parent, a sibling; a page and the new page of a split) stay in
// the page stack while that step runs: every fetch and allocation makes its slot the most recently used,
// and replacement takes the least recently used of five.
//
// Damaged files: counts, key lengths and page numbers are checked when a page is read (page_stack.cpp);
// here every walk down the tree is bounded by kMaxLevels, KeyNext by the number of pages in the file, and
// the few places that rely on the shape of a sound tree check it first. Whatever a file holds, no walk
// leaves its page arrays and none runs forever: a broken rule ends the run as a damaged file.
#include "keyed/btree.h"

#include "keyed/page_stack.h"
#include "keyed/stamp.h"

namespace {

// Three whole words: a bool beside them would be stored as one byte and read back with its neighbour as
// one word, which the processor cannot forward from the store (a stall in every KeyAdd).
struct SearchResult {
  int found = 0;  // 1 when found
  int k = 0;      // the matching item when found
  int hi = 0;     // items below the key; the subtree to descend into is the child of item hi
};

// The key and reference of the running KeyAdd or KeyDelete, and the deletion's underflow flag.
bool g_appendAtRightmostLeaf = true;  // test hook: off sends every add down the tree
const uint8_t* g_key = nullptr;
int g_keyLength = 0;
int32_t g_reference = 0;
bool g_tooSmall = false;

const uint8_t* KeyBytes(const CountedString& key) { return reinterpret_cast<const uint8_t*>(key.data()); }

// The binary search within a page: lo := 1, hi := count; k := (lo + hi) div 2 and so on. The entry is
// found at item k when lo - hi > 1; otherwise hi items lie below the key.
SearchResult BinarySearch(const PageImage& page, const uint8_t* key, int keyLength, int32_t reference,
                          bool duplicates) {
  SearchResult r;
  int lo = 1;
  int hi = page.count;
  if (hi == 0) return r;  // an empty page (only a damaged file has one in its tree)
  int k = 0;
  do {
    k = (lo + hi) / 2;
    const PageItem& item = page.item[static_cast<size_t>(k)];
    const int v = KeyCompare(key, keyLength, item.key.data(), item.keyLength, reference, item.reference, duplicates);
    if (v <= 0) hi = k - 1;
    if (v >= 0) lo = k + 1;
  } while (hi >= lo);
  r.found = lo - hi > 1 ? 1 : 0;
  r.k = k;
  r.hi = hi;
  return r;
}

// The same answer as BinarySearch, checking the last item first on a page whose keys ascend as byte
// strings (IndexFile::keysInOrder). Keys added in ascending order, as the index build adds them, lie
// beyond the last item of every page on their way down. Such a key's bytes are larger than those of
// every item, so each comparison of the binary search would give +1 whatever the references: lo moves
// up past every probe, hi stays at the count, the last probe is the last item, and nothing is found.
SearchResult PageSearch(const PageImage& page, const uint8_t* key, int keyLength, int32_t reference, bool duplicates,
                        bool keysInOrder) {
  const int count = page.count;
  if (keysInOrder && count > 0) {
    const PageItem& last = page.item[static_cast<size_t>(count)];
    if (KeyBytesCompare(key, keyLength, last.key.data(), last.keyLength) > 0) {
      return SearchResult{0, count, count};
    }
  }
  return BinarySearch(page, key, keyLength, reference, duplicates);
}

void StoreKey(const PageItem& item, CountedString& key) {
  key.Assign(std::string_view(reinterpret_cast<const char*>(item.key.data()), item.keyLength));
}

// Decreases a count that the tree's rules say is at least 1.
void DropOne(IndexFile& f, int slot) {
  PageImage& page = PageAt(slot);
  if (page.count == 0) IndexDamaged(f, PageNumber(slot));
  page.count -= 1;
}

// Sets the position at the entry equal to the key (search reference 0), or just before the first larger one.
void Locate(IndexFile& f, int32_t& reference, const CountedString& key) {
  DbOk = false;
  f.level = 0;
  f.walkPages = 0;
  int32_t n = f.root;
  while (n != 0 && !DbOk) {
    if (f.level >= kMaxLevels) IndexDamaged(f, n);
    f.level += 1;
    PathEntry& at = f.path[static_cast<size_t>(f.level)];
    at.page = n;
    const int slot = PageFetch(f, n);
    const SearchResult r = BinarySearch(PageAt(slot), KeyBytes(key), key.length(), 0, f.duplicates);
    int hi = r.hi;
    if (r.found) {
      reference = PageAt(slot).item[static_cast<size_t>(r.k)].reference;
      hi = r.k;
      DbOk = true;
    }
    n = PageAt(slot).item[static_cast<size_t>(hi)].child;
    at.index = hi;
  }
  if (!DbOk && f.level > 0) {
    while (f.level > 1 && f.path[static_cast<size_t>(f.level)].index == 0) f.level -= 1;
    if (f.path[static_cast<size_t>(f.level)].index == 0) f.level = 0;
  }
}

// --- Insertion ---

// Puts the item passed up from below into page n after item hi; splits a full page. True when an item
// (the middle of a split) is passed further up, in `up`.
bool Place(IndexFile& f, int32_t n, int hi, PageItem& up) {
  const int slot = PageFetch(f, n);  // deeper levels may have pushed it out of the stack
  PageImage& page = PageAt(slot);
  const int count = page.count;
  if (hi > count) IndexDamaged(f, n);  // the page changed under the walk: two uses of one page
  if (count < kMaxItems) {
    for (int i = count; i > hi; --i) page.item[static_cast<size_t>(i + 1)] = page.item[static_cast<size_t>(i)];
    page.item[static_cast<size_t>(hi + 1)] = up;
    page.count = static_cast<uint8_t>(count + 1);
    PageMarkUpdated(slot);
    return false;
  }
  // Of the 33 entries in order, the first 16 stay, the 17th goes up, the last 16 go to a new page.
  std::array<PageItem, kMaxItems + 2> all;  // 1..33
  for (int i = 1; i <= hi; ++i) all[static_cast<size_t>(i)] = page.item[static_cast<size_t>(i)];
  all[static_cast<size_t>(hi + 1)] = up;
  for (int i = hi + 1; i <= kMaxItems; ++i) all[static_cast<size_t>(i + 1)] = page.item[static_cast<size_t>(i)];
  const int newSlot = PageNew(f);
  PageImage& right = PageAt(newSlot);
  for (int i = 1; i <= kMinItems; ++i) {
    page.item[static_cast<size_t>(i)] = all[static_cast<size_t>(i)];
    right.item[static_cast<size_t>(i)] = all[static_cast<size_t>(kMinItems + 1 + i)];
  }
  PageItem middle = all[kMinItems + 1];
  page.count = kMinItems;
  right.count = kMinItems;
  right.item[0].child = middle.child;
  middle.child = PageNumber(newSlot);
  up = middle;
  PageMarkUpdated(newSlot);
  PageMarkUpdated(slot);
  return true;
}

// Adds the running key below page n. True when an item is passed up, in `up`.
bool Insert(IndexFile& f, int32_t n, int depth, PageItem& up) {
  if (n == 0) {
    up = PageItem{};
    up.reference = g_reference;
    up.child = 0;
    up.keyLength = static_cast<uint8_t>(g_keyLength);
    for (int i = 0; i < g_keyLength; ++i) up.key[static_cast<size_t>(i)] = g_key[i];
    return true;
  }
  if (depth > kMaxLevels) IndexDamaged(f, n);
  const int slot = PageFetch(f, n);
  const SearchResult r = PageSearch(PageAt(slot), g_key, g_keyLength, g_reference, f.duplicates, f.keysInOrder);
  if (r.found) {
    DbOk = false;
    return false;
  }
  const int32_t child = PageAt(slot).item[static_cast<size_t>(r.hi)].child;
  if (!Insert(f, child, depth + 1, up)) return false;
  return Place(f, n, r.hi, up);
}

// The add of a key that goes after every key of the tree, as the index build's keys do, without the walk
// down: when the pages of the rightmost path, root to leaf, are the most recently used slots of the page
// stack in that order, and the key's bytes are larger than those of the leaf's last item, the walk would
// find each of them in the stack (leaving the use order as it is), go down past the last item of each
// page (their last items are no larger than the leaf's), and put the key after the leaf's last item. A
// leaf without room (a split) or any other shape is left to the walk. True when the key was added.
bool AppendAtRightmostLeaf(IndexFile& f) {
  if (!g_appendAtRightmostLeaf || !f.keysInOrder || f.root == 0) return false;
  std::array<int, kPageSlots> path{};
  int depth = 0;
  int32_t n = f.root;
  int leafSlot = 0;
  while (n != 0) {
    if (depth == kPageSlots) return false;
    const int slot = PageSlotHolding(f, n);
    if (slot == 0) return false;
    path[static_cast<size_t>(depth++)] = slot;
    const PageImage& page = PageAt(slot);
    if (page.count == 0) return false;
    n = page.item[page.count].child;
    leafSlot = slot;
  }
  const std::array<int, kPageSlots>& order = PageUseOrder();
  for (int i = 0; i < depth; ++i)
    if (order[static_cast<size_t>(kPageSlots - depth + i)] != path[static_cast<size_t>(i)]) return false;
  PageImage& leaf = PageAt(leafSlot);
  const int count = leaf.count;
  if (count >= kMaxItems) return false;
  const PageItem& last = leaf.item[static_cast<size_t>(count)];
  if (KeyBytesCompare(g_key, g_keyLength, last.key.data(), last.keyLength) <= 0) return false;
  PageItem& item = leaf.item[static_cast<size_t>(count + 1)];
  item = PageItem{};
  item.reference = g_reference;
  item.keyLength = static_cast<uint8_t>(g_keyLength);
  for (int i = 0; i < g_keyLength; ++i) item.key[static_cast<size_t>(i)] = g_key[i];
  leaf.count = static_cast<uint8_t>(count + 1);
  PageMarkUpdated(leafSlot);
  return true;
}

// --- Deletion ---

// Page x, the subtree after item r of page p, has dropped below 16 items: borrow from a sibling or merge.
void Rebalance(IndexFile& f, int32_t p, int32_t x, int r) {
  const int ps = PageFetch(f, p);
  const int xs = PageFetch(f, x);
  PageImage& pp = PageAt(ps);
  PageImage& px = PageAt(xs);
  if (p == x || pp.count == 0 || r < 0 || r > pp.count) IndexDamaged(f, p);
  if (r < pp.count) {
    // The right sibling.
    r += 1;
    const int32_t y = pp.item[static_cast<size_t>(r)].child;
    if (y == 0 || y == p || y == x) IndexDamaged(f, p);
    const int ys = PageFetch(f, y);
    PageImage& py = PageAt(ys);
    if (py.count < kMinItems) IndexDamaged(f, y);
    const int k = (py.count - 15) / 2;
    px.item[16] = pp.item[static_cast<size_t>(r)];
    px.item[16].child = py.item[0].child;
    if (k > 0) {
      // Borrow k items: k - 1 straight across, one through the parent.
      for (int i = 1; i <= k - 1; ++i) px.item[static_cast<size_t>(16 + i)] = py.item[static_cast<size_t>(i)];
      PageItem middle = py.item[static_cast<size_t>(k)];
      py.item[0].child = middle.child;
      middle.child = y;
      pp.item[static_cast<size_t>(r)] = middle;
      for (int i = k + 1; i <= py.count; ++i) py.item[static_cast<size_t>(i - k)] = py.item[static_cast<size_t>(i)];
      py.count = static_cast<uint8_t>(py.count - k);
      px.count = static_cast<uint8_t>(15 + k);
      g_tooSmall = false;
      PageMarkUpdated(ys);
    } else {
      // Merge y (16 items) into x.
      for (int i = 1; i <= 16; ++i) px.item[static_cast<size_t>(16 + i)] = py.item[static_cast<size_t>(i)];
      for (int i = r; i < pp.count; ++i) pp.item[static_cast<size_t>(i)] = pp.item[static_cast<size_t>(i + 1)];
      px.count = kMaxItems;
      DropOne(f, ps);
      PageRelease(ys);
      g_tooSmall = pp.count < kMinItems;
    }
    PageMarkUpdated(xs);
  } else {
    // x is the last subtree of p: the left sibling.
    const int32_t y = pp.item[static_cast<size_t>(r - 1)].child;
    if (y == 0 || y == p || y == x) IndexDamaged(f, p);
    const int ys = PageFetch(f, y);
    PageImage& py = PageAt(ys);
    if (py.count < kMinItems) IndexDamaged(f, y);
    const int k = (py.count - 15) / 2;
    if (k > 0) {
      const int c = py.count;
      for (int i = 15; i >= 1; --i) px.item[static_cast<size_t>(i + k)] = px.item[static_cast<size_t>(i)];
      px.item[static_cast<size_t>(k)] = pp.item[static_cast<size_t>(r)];
      px.item[static_cast<size_t>(k)].child = px.item[0].child;
      for (int i = 1; i <= k - 1; ++i) px.item[static_cast<size_t>(i)] = py.item[static_cast<size_t>(c - k + 1 + i)];
      PageItem middle = py.item[static_cast<size_t>(c - k + 1)];
      px.item[0].child = middle.child;
      middle.child = x;
      pp.item[static_cast<size_t>(r)] = middle;
      py.count = static_cast<uint8_t>(c - k);
      px.count = static_cast<uint8_t>(15 + k);
      g_tooSmall = false;
      PageMarkUpdated(xs);
    } else {
      // Merge x (15 items) into y.
      py.item[17] = pp.item[static_cast<size_t>(r)];
      py.item[17].child = px.item[0].child;
      for (int i = 1; i <= 15; ++i) py.item[static_cast<size_t>(17 + i)] = px.item[static_cast<size_t>(i)];
      py.count = kMaxItems;
      DropOne(f, ps);
      PageRelease(xs);
      g_tooSmall = pp.count < kMinItems;
    }
    PageMarkUpdated(ys);
  }
  PageMarkUpdated(ps);
}

// Moves the largest entry of subtree m into item k of page n, the place of the entry being removed.
void Replace(IndexFile& f, int32_t m, int depth, int32_t n, int k) {
  if (depth > kMaxLevels) IndexDamaged(f, m);
  const int ms = PageFetch(f, m);
  const int count = PageAt(ms).count;
  if (count == 0) IndexDamaged(f, m);
  const int32_t y = PageAt(ms).item[static_cast<size_t>(count)].child;
  if (y != 0) {
    Replace(f, y, depth + 1, n, k);
    if (g_tooSmall) Rebalance(f, m, y, count);
    return;
  }
  const int ns = PageFetch(f, n);
  PageImage& pm = PageAt(ms);
  if (pm.count == 0) IndexDamaged(f, m);
  PageItem last = pm.item[pm.count];
  PageItem& target = PageItemAt(ns, k);
  last.child = target.child;
  target = last;
  pm.count -= 1;
  g_tooSmall = pm.count < kMinItems;
  PageMarkUpdated(ns);
  PageMarkUpdated(ms);
}

void Delete(IndexFile& f, int32_t n, int depth) {
  if (n == 0) {
    DbOk = false;
    g_tooSmall = false;
    return;
  }
  if (depth > kMaxLevels) IndexDamaged(f, n);
  const int slot = PageFetch(f, n);
  const SearchResult r = BinarySearch(PageAt(slot), g_key, g_keyLength, g_reference, f.duplicates);
  const int32_t x = PageAt(slot).item[static_cast<size_t>(r.hi)].child;
  if (r.found) {
    PageImage& page = PageAt(slot);
    g_reference = page.item[static_cast<size_t>(r.k)].reference;
    if (x == 0) {
      for (int i = r.k; i < page.count; ++i) page.item[static_cast<size_t>(i)] = page.item[static_cast<size_t>(i + 1)];
      page.count -= 1;
      g_tooSmall = page.count < kMinItems;
      PageMarkUpdated(slot);
    } else {
      Replace(f, x, depth + 1, n, r.k);
      if (g_tooSmall) Rebalance(f, n, x, r.hi);
    }
  } else {
    Delete(f, x, depth + 1);
    if (g_tooSmall) Rebalance(f, n, x, r.hi);
  }
}

}  // namespace

void KeyNext(IndexFile& f, int32_t& reference, CountedString& key) {
  if (!DatabaseOpen) {
    DbOk = false;
    return;
  }
  int32_t n;
  int slot = 0;
  if (f.level == 0) {
    n = f.root;
    f.walkPages = 0;
  } else {
    const PathEntry& at = f.path[static_cast<size_t>(f.level)];
    slot = PageFetch(f, at.page);
    n = PageItemAt(slot, at.index).child;
  }
  while (n != 0) {
    if (f.level >= kMaxLevels) IndexDamaged(f, n);
    // A sound tree lets a walk enter each page once at most.
    f.walkPages += 1;
    if (f.walkPages >= f.data.slotCount) IndexDamaged(f, n);
    f.level += 1;
    f.path[static_cast<size_t>(f.level)] = PathEntry{n, 0};
    slot = PageFetch(f, n);
    n = PageAt(slot).item[0].child;
  }
  if (f.level != 0) {
    while (f.level > 1 && f.path[static_cast<size_t>(f.level)].index == PageAt(slot).count) {
      f.level -= 1;
      slot = PageFetch(f, f.path[static_cast<size_t>(f.level)].page);
    }
    PathEntry& at = f.path[static_cast<size_t>(f.level)];
    if (at.index < PageAt(slot).count) {
      at.index += 1;
      const PageItem& item = PageAt(slot).item[static_cast<size_t>(at.index)];
      reference = item.reference;
      StoreKey(item, key);
    } else {
      f.level = 0;
    }
  }
  DbOk = f.level != 0;
}

void KeyFind(IndexFile& f, int32_t& reference, CountedString& key) {
  if (!DatabaseOpen) {
    DbOk = false;
    return;
  }
  key.Truncate(f.keyLength);
  Locate(f, reference, key);
  if (!DbOk && f.duplicates) {
    const CountedString wanted(key.view());
    KeyNext(f, reference, key);
    DbOk = DbOk && key == wanted;
  }
}

void KeySearch(IndexFile& f, int32_t& reference, CountedString& key) {
  if (!DatabaseOpen) {
    DbOk = false;
    return;
  }
  key.Truncate(f.keyLength);
  Locate(f, reference, key);
  if (!DbOk) KeyNext(f, reference, key);
}

void KeyAdd(IndexFile& f, int32_t reference, CountedString& key) {
  key.Truncate(f.keyLength);
  DbOk = true;
  g_key = KeyBytes(key);
  g_keyLength = key.length();
  g_reference = reference;
  if (AppendAtRightmostLeaf(f)) {
    f.level = 0;
    return;
  }
  PageItem up;
  if (Insert(f, f.root, 1, up)) {
    // The root split (or the tree was empty): a new root of one item.
    const int slot = PageNew(f);
    PageImage& page = PageAt(slot);
    page.count = 1;
    page.item[0].child = f.root;
    page.item[1] = up;
    f.root = PageNumber(slot);
    PageMarkUpdated(slot);
  }
  f.level = 0;
}

void KeyDelete(IndexFile& f, int32_t& reference, CountedString& key) {
  key.Truncate(f.keyLength);
  DbOk = true;
  g_key = KeyBytes(key);
  g_keyLength = key.length();
  g_reference = reference;
  g_tooSmall = false;
  Delete(f, f.root, 1);
  if (g_tooSmall) {
    const int slot = PageFetch(f, f.root);
    if (PageAt(slot).count == 0) {
      f.root = PageAt(slot).item[0].child;
      PageRelease(slot);
    }
  }
  if (DbOk) reference = g_reference;
  f.level = 0;
}

void KeyAddAppendForTests(bool on) { g_appendAtRightmostLeaf = on; }

PageSearchAnswer PageSearchForTests(const PageImage& page, const CountedString& key, int32_t reference, bool duplicates,
                                    bool keysInOrder) {
  const SearchResult r = PageSearch(page, KeyBytes(key), key.length(), reference, duplicates, keysInOrder);
  PageSearchAnswer a;
  a.found = r.found != 0;
  a.k = r.k;
  a.hi = r.hi;
  return a;
}
