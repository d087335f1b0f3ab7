#include "keyed/soundness.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "dos/file.h"
#include "frame/error_text.h"
#include "frame/system_file.h"
#include "keyed/data_file.h"
#include "keyed/index_file.h"
#include "text/text_util.h"
#include "keyed/set_verdict.h"

namespace {

// Files are read in blocks of about this many bytes, a whole number of pages or records each: large
// enough for few reads, small enough to stay in the processor's cache and out of fresh memory mappings.
constexpr uint32_t kBlockBytes = 64 * 1024;

MemberCheck Damaged(std::string why) { return MemberCheck{MemberState::kDamaged, std::move(why)}; }

std::string Num(int64_t n) { return std::to_string(n); }
// "1 page", "5 pages".
std::string Count(int64_t n, const std::string& what) { return Num(n) + " " + what + (n == 1 ? "" : "s"); }

// A file opened for reading, closed when the check ends.
class ReadFile {
 public:
  explicit ReadFile(const char* path) : handle_(FileOpen(path, kOpenReadDenyWrite)) {
    if (handle_ == kNoHandle) error_ = LastDosError;
  }
  ~ReadFile() {
    if (handle_ != kNoHandle) FileClose(handle_);
  }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  // Why the file could not be opened or read; kSound when it is open and has a size.
  MemberCheck Opened() {
    if (handle_ == kNoHandle) {
      if (error_ == DosErr::kFileNotFound || error_ == DosErr::kPathNotFound) return {MemberState::kMissing, ""};
      return Unreadable();
    }
    size_ = FileSize(handle_);
    if (size_ < 0) {
      error_ = LastDosError;
      return Unreadable();
    }
    return {};
  }
  int32_t size() const { return size_; }

  // Reads the file from its start to its end in blocks of whole units of `unit` bytes (a trailing part
  // is not handed on): each block to use(first unit number, bytes, units). A read that fails or comes up
  // short (the file changed while it was read) makes the file unreadable, not damaged.
  template <typename Use>
  MemberCheck ForEachBlock(uint32_t unit, Use use) {
    const int64_t units = size_ / unit;
    const uint32_t perBlock = std::max<uint32_t>(1, kBlockBytes / unit);
    // One buffer for every check of the run; not zeroed: every byte handed on has been read.
    static std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockBytes + kWorkBufferSize]);
    if (FileSeek(handle_, 0, 0) != 0) {
      error_ = LastDosError;
      return Unreadable();
    }
    for (int64_t first = 0; first < units; first += perBlock) {
      const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(perBlock, units - first));
      const uint32_t bytes = count * unit;
      const int32_t got = FileRead(handle_, block.get(), bytes);
      if (got == -1) {
        error_ = LastDosError;
        return Unreadable();
      }
      if (static_cast<uint32_t>(got) != bytes) return {MemberState::kUnreadable, "the file ends early while it is read"};
      MemberCheck result = use(static_cast<int32_t>(first), block.get(), count);
      if (result.state != MemberState::kSound) return result;
    }
    return {};
  }

 private:
  MemberCheck Unreadable() const { return {MemberState::kUnreadable, ErrorText(static_cast<uint8_t>(error_)).str()}; }

  int handle_;
  uint16_t error_ = 0;
  int32_t size_ = 0;
};

// The header's fields (slot 0, bytes 0..13).
struct Header {
  int32_t firstFree = -1;
  int32_t freeCount = 0;
  int32_t root = 0;
  uint16_t recordSize = 0;
};

Header ReadHeader(const uint8_t* slot0) {
  return Header{static_cast<int32_t>(GetLe32(slot0)), static_cast<int32_t>(GetLe32(slot0 + 4)),
                static_cast<int32_t>(GetLe32(slot0 + 8)), GetLe16(slot0 + 12)};
}

// The size a whole number of slots of `unit` bytes and at least the header.
MemberCheck CheckShape(int32_t size, uint32_t unit, const char* what) {
  if (size < static_cast<int32_t>(unit))
    return Damaged(Num(size) + " bytes long, shorter than its header of " + Num(unit));
  if (size % static_cast<int32_t>(unit) != 0)
    return Damaged(Num(size) + " bytes long, not a whole number of " + Num(unit) + "-byte " + what);
  return {};
}

// The free chain from the header's first free slot, by the links (first four bytes) of every slot.
// `owner` marks slots already in use (1, by a tree) and takes the mark 2 for every free slot.
MemberCheck WalkFreeChain(const Header& h, const std::vector<int32_t>& links, std::vector<uint8_t>& owner,
                          bool strictCount, const char* unit, int32_t& freeSlots) {
  const int32_t slots = static_cast<int32_t>(links.size());
  freeSlots = 0;
  int32_t link = h.firstFree;
  while (link != -1) {
    if (link < 1 || link >= slots)
      return Damaged("the free chain leads to " + std::string(unit) + " " + Num(link) + ", outside the file's " +
                     Count(slots, unit));
    uint8_t& mark = owner[static_cast<size_t>(link)];
    if (mark == 1) return Damaged("the free chain leads to " + std::string(unit) + " " + Num(link) + ", which the tree uses");
    if (mark == 2) return Damaged("the free chain loops at " + std::string(unit) + " " + Num(link));
    mark = 2;
    ++freeSlots;
    link = links[static_cast<size_t>(link)];
  }
  if (strictCount && freeSlots != h.freeCount)
    return Damaged("the header counts " + Num(h.freeCount) + " free " + unit + "s, the free chain holds " +
                   Num(freeSlots));
  return {};
}

// --- Index files ---

// What the pass over the file found wrong with one page; it is damage only when the page is in the tree.
enum class PageProblem : uint8_t { kNone, kTooManyItems, kKeyTooLong, kMixedChildren, kChildOutside, kOrder, kRecord };

// 12 bytes a page: the pass keeps this much of every page.
struct PageFacts {
  static constexpr uint32_t kLeaf = 0xFFFFFFFFu;
  uint32_t keysAt = 0;          // first key kept in the key pool: leaves keep their first and last, inner pages all
  uint32_t childrenAt = kLeaf;  // inner pages: the leftmost child, then the item children, in the child pool
  uint8_t count = 0;
  PageProblem problem = PageProblem::kNone;
  uint8_t problemItem = 0;
  bool leaf() const { return childrenAt == kLeaf; }
};

struct IndexScan {
  int keyLength = 0;
  bool duplicates = false;
  int32_t pages = 0;  // slots, the header included
  std::vector<PageFacts> facts;
  std::vector<int32_t> links;     // first four bytes of every slot
  std::vector<uint8_t> keys;      // (1 + keyLength) bytes per key: length, then the characters
  std::vector<int32_t> children;  // of inner pages
  std::vector<uint8_t> owner;     // 1: in the tree, 2: on the free chain
  std::map<int32_t, int32_t> problemValues;  // by page: the child, record or key length a problem names

  // Starts on a file of `pages` pages, keeping the memory of the file before.
  void Reset(int length, bool dups, int32_t count) {
    keyLength = length;
    duplicates = dups;
    pages = count;
    facts.assign(static_cast<size_t>(count), PageFacts{});
    links.assign(static_cast<size_t>(count), 0);
    owner.assign(static_cast<size_t>(count), 0);
    keys.clear();
    children.clear();
    problemValues.clear();
    // Two keys a leaf, and room for the inner pages (about one page in sixteen) before the pool grows.
    keys.reserve(std::min<size_t>(static_cast<size_t>(count) * 3, size_t{1} << 20) * static_cast<size_t>(1 + keyLength));
  }
  const uint8_t* Key(uint32_t k) const { return &keys[static_cast<size_t>(k) * static_cast<size_t>(1 + keyLength)]; }
  // True when the entry of key a may stand before that of key b.
  bool Before(const uint8_t* a, const uint8_t* b) const {
    const int v = KeyBytesCompare(a + 1, a[0], b + 1, b[0]);
    return duplicates ? v <= 0 : v < 0;
  }
  bool Before(uint32_t a, uint32_t b) const { return Before(Key(a), Key(b)); }
  void KeepKey(const uint8_t* item) {
    // The length byte and all L characters: those after the length are never compared.
    keys.insert(keys.end(), item + 8, item + 9 + keyLength);
  }
};

// The memory of the last check, kept for the next (a run checks several files in a row): the summaries
// of the largest file checked so far, nothing of its contents.
IndexScan& Scratch() {
  static IndexScan scan;
  return scan;
}

// Takes one page's facts from its bytes; records names the data file the entries lead to.
void ScanPage(IndexScan& s, int32_t n, const uint8_t* p, const RecordRange* records) {
  PageFacts& f = s.facts[static_cast<size_t>(n)];
  s.links[static_cast<size_t>(n)] = static_cast<int32_t>(GetLe32(p));
  f.count = p[0];
  const int32_t left = static_cast<int32_t>(GetLe32(p + 1));
  auto problem = [&](PageProblem what, int item, int32_t value) {
    if (f.problem != PageProblem::kNone) return;
    f.problem = what;
    f.problemItem = static_cast<uint8_t>(item);
    s.problemValues[n] = value;
  };
  if (f.count > kMaxItems) {
    problem(PageProblem::kTooManyItems, 0, 0);
    return;
  }
  const int itemSize = s.keyLength + 9;
  const bool leaf = left == 0;
  if (!leaf && (left < 1 || left >= s.pages)) problem(PageProblem::kChildOutside, 0, left);
  f.keysAt = static_cast<uint32_t>(s.keys.size() / static_cast<size_t>(1 + s.keyLength));
  if (!leaf) {
    f.childrenAt = static_cast<uint32_t>(s.children.size());
    s.children.push_back(left);
  }
  for (int i = 1; i <= f.count; ++i) {
    const uint8_t* item = p + 5 + (i - 1) * itemSize;
    const int32_t child = static_cast<int32_t>(GetLe32(item + 4));
    if (item[8] > s.keyLength) {
      problem(PageProblem::kKeyTooLong, i, item[8]);
      continue;
    }
    if ((child == 0) != leaf) problem(PageProblem::kMixedChildren, i, 0);
    if (child != 0 && (child < 1 || child >= s.pages)) problem(PageProblem::kChildOutside, i, child);
    if (records && !records->Holds(static_cast<int32_t>(GetLe32(item))))
      problem(PageProblem::kRecord, i, static_cast<int32_t>(GetLe32(item)));
    if (i > 1) {
      const uint8_t* before = item - itemSize;
      if (before[8] <= s.keyLength && KeyBytesCompare(before + 9, before[8], item + 9, item[8]) > (s.duplicates ? 0 : -1))
        problem(PageProblem::kOrder, i, 0);
    }
    if (!leaf) {
      s.children.push_back(child);
      s.KeepKey(item);
    } else if (i == 1 || i == f.count) {
      s.KeepKey(item);
    }
  }
}

std::string ProblemText(const IndexScan& s, int32_t n, const char* records) {
  const PageFacts& f = s.facts[static_cast<size_t>(n)];
  const auto found = s.problemValues.find(n);
  const int32_t value = found == s.problemValues.end() ? 0 : found->second;
  const std::string page = "page " + Num(n);
  const std::string item = page + " item " + Num(f.problemItem);
  switch (f.problem) {
    case PageProblem::kTooManyItems:
      return page + " holds " + Num(f.count) + " items";
    case PageProblem::kKeyTooLong:
      return item + " has a key of " + Num(value) + " bytes";
    case PageProblem::kMixedChildren:
      return page + " mixes leaf and inner items";
    case PageProblem::kChildOutside:
      return (f.problemItem ? item : page) + " leads to page " + Num(value) + ", outside the file";
    case PageProblem::kOrder:
      return item + " is out of key order";
    case PageProblem::kRecord:
      return item + " leads to record " + Num(value) + ", which " + records + " does not hold";
    case PageProblem::kNone:
      break;
  }
  return page;
}

struct TreeWalk {
  IndexScan& s;
  const char* records;
  int leafDepth = 0;
  int32_t treePages = 0;
  std::string why;

  bool Fail(std::string what) {
    why = std::move(what);
    return false;
  }

  // Walks the subtree of page n; gives the keys of its first and last entries.
  bool Visit(int32_t n, int depth, bool root, uint32_t& first, uint32_t& last) {
    if (depth > kMaxLevels) return Fail("the tree is deeper than " + Num(kMaxLevels) + " levels");
    uint8_t& mark = s.owner[static_cast<size_t>(n)];
    if (mark != 0) return Fail("page " + Num(n) + " is reached twice");
    mark = 1;
    ++treePages;
    const PageFacts& f = s.facts[static_cast<size_t>(n)];
    if (f.problem != PageProblem::kNone) return Fail(ProblemText(s, n, records));
    if (f.count < (root ? 1 : kMinItems)) return Fail("page " + Num(n) + " holds " + Num(f.count) + " items");
    if (f.leaf()) {
      if (leafDepth == 0) leafDepth = depth;
      if (depth != leafDepth) return Fail("leaves at levels " + Num(leafDepth) + " and " + Num(depth));
      first = f.keysAt;
      last = f.keysAt + (f.count > 1 ? 1 : 0);
      return true;
    }
    uint32_t childFirst = 0, childLast = 0;
    if (!Visit(s.children[f.childrenAt], depth + 1, false, childFirst, childLast)) return false;
    first = childFirst;
    for (uint32_t i = 0; i < f.count; ++i) {
      const uint32_t key = f.keysAt + i;
      if (!s.Before(childLast, key)) return Fail("page " + Num(n) + " item " + Num(i + 1) + " is out of key order");
      if (!Visit(s.children[f.childrenAt + 1 + i], depth + 1, false, childFirst, childLast)) return false;
      if (!s.Before(key, childFirst)) return Fail("page " + Num(n) + " item " + Num(i + 1) + " is out of key order");
    }
    last = childLast;
    return true;
  }
};

MemberCheck CheckIndexPages(const char* path, int keyLength, bool duplicates, const RecordRange* records) {
  ReadFile file(path);
  MemberCheck opened = file.Opened();
  if (opened.state != MemberState::kSound) return opened;
  const uint32_t pageSize = static_cast<uint32_t>(IndexPageSize(keyLength));
  MemberCheck shape = CheckShape(file.size(), pageSize, "pages");
  if (shape.state != MemberState::kSound) return shape;

  IndexScan& s = Scratch();
  s.Reset(keyLength, duplicates, file.size() / static_cast<int32_t>(pageSize));
  Header header;
  MemberCheck read = file.ForEachBlock(pageSize, [&](int32_t first, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t n = first + static_cast<int32_t>(i);
      const uint8_t* p = bytes + static_cast<size_t>(i) * pageSize;
      if (n == 0) {
        header = ReadHeader(p);
        if (header.recordSize != pageSize)
          return Damaged("the header gives pages of " + Num(header.recordSize) + " bytes, not " + Num(pageSize));
      } else {
        ScanPage(s, n, p, records);
      }
    }
    return MemberCheck{};
  });
  if (read.state != MemberState::kSound) return read;

  TreeWalk walk{s, kDialDataFile.name, 0, 0, {}};
  if (header.root < 0 || header.root >= s.pages)
    return Damaged("root page " + Num(header.root) + " lies outside the file's " + Count(s.pages, "page"));
  if (header.root != 0) {
    uint32_t first = 0, last = 0;
    if (!walk.Visit(header.root, 1, true, first, last)) return Damaged(walk.why);
  }
  int32_t freePages = 0;
  MemberCheck chain = WalkFreeChain(header, s.links, s.owner, true, "page", freePages);
  if (chain.state != MemberState::kSound) return chain;
  const int32_t unaccounted = s.pages - 1 - walk.treePages - freePages;
  if (unaccounted > 0) {
    const auto stray = std::find(s.owner.begin() + 1, s.owner.end(), 0) - s.owner.begin();
    return Damaged(Num(unaccounted) + " page" + (unaccounted == 1 ? " is" : "s are") +
                   " neither in the tree nor on the free chain (the first: page " + Num(stray) + ")");
  }
  return {};
}

// The summaries take a few bytes a page or record: a file too large for the memory left cannot be checked.
template <typename Check>
MemberCheck WithinMemory(Check check) {
  try {
    return check();
  } catch (const std::bad_alloc&) {
    return {MemberState::kUnreadable, "not enough memory to check it"};
  }
}

MemberCheck CheckDataSlots(const char* path, uint16_t recordSize, bool strictFreeCount, RecordRange* records) {
  ReadFile file(path);
  MemberCheck opened = file.Opened();
  if (opened.state != MemberState::kSound) return opened;
  MemberCheck shape = CheckShape(file.size(), recordSize, "records");
  if (shape.state != MemberState::kSound) return shape;
  const int32_t slots = file.size() / recordSize;
  std::vector<int32_t> links(static_cast<size_t>(slots));
  Header header;
  MemberCheck read = file.ForEachBlock(recordSize, [&](int32_t first, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* r = bytes + static_cast<size_t>(i) * recordSize;
      links[static_cast<size_t>(first) + i] = static_cast<int32_t>(GetLe32(r));
      if (first + static_cast<int32_t>(i) == 0) header = ReadHeader(r);
    }
    return MemberCheck{};
  });
  if (read.state != MemberState::kSound) return read;
  if (header.recordSize != recordSize)
    return Damaged("the header gives records of " + Num(header.recordSize) + " bytes, not " + Num(recordSize));
  std::vector<uint8_t> owner(static_cast<size_t>(slots), 0);
  int32_t freeRecords = 0;
  MemberCheck chain = WalkFreeChain(header, links, owner, strictFreeCount, "record", freeRecords);
  if (chain.state != MemberState::kSound) return chain;
  if (records) {
    records->slots = slots;
    records->free.assign(static_cast<size_t>(slots), false);
    for (int32_t r = 1; r < slots; ++r) records->free[static_cast<size_t>(r)] = owner[static_cast<size_t>(r)] == 2;
  }
  return {};
}

}  // namespace

MemberCheck CheckIndexFile(const char* path, int keyLength, bool duplicates, const RecordRange* records) {
  return WithinMemory([&] { return CheckIndexPages(path, keyLength, duplicates, records); });
}

MemberCheck CheckDataFile(const char* path, uint16_t recordSize, bool strictFreeCount, RecordRange* records) {
  return WithinMemory([&] { return CheckDataSlots(path, recordSize, strictFreeCount, records); });
}

MemberCheck CheckPcpList(const char* path) {
  ReadFile file(path);
  MemberCheck opened = file.Opened();
  if (opened.state != MemberState::kSound) return opened;
  const uint32_t size = kPcpListFile.recordSize;
  if (file.size() % static_cast<int32_t>(size) != 0)
    return Damaged(Num(file.size()) + " bytes long, not a whole number of " + Num(size) + "-byte records");
  return file.ForEachBlock(size, [&](int32_t first, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
      if (GetLe16(bytes + static_cast<size_t>(i) * size) == 0)
        return Damaged("record " + Num(first + static_cast<int32_t>(i) + 1) + " has area code 0");
    return MemberCheck{};
  });
}

namespace {
// The members are constants of a header, one copy in each file that uses them: they are told apart by name.
bool Is(const CompiledFile& file, const CompiledFile& member) { return std::strcmp(file.name, member.name) == 0; }
}  // namespace

MemberCheck CheckCompiledMember(const CompiledFile& file) {
  auto path = [](const CompiledFile& f, char (&out)[256]) { MakeAsciiz(InNodelistDir(f.name), out); };
  char name[256];
  path(file, name);
  if (Is(file, kPcpListFile)) return CheckPcpList(name);
  if (file.keyLength == 0) return CheckDataFile(name, file.recordSize, !Is(file, kInternalDatabaseFile));
  if (!Is(file, kDialIndexFile)) return CheckIndexFile(name, file.keyLength, file.duplicates);
  // The dial table index: its entries lead to the records of PHONE.MGA, when that is there to be read.
  char dataName[256];
  path(kDialDataFile, dataName);
  RecordRange records;
  const MemberCheck data = CheckDataFile(dataName, kDialDataFile.recordSize, true, &records);
  return CheckIndexFile(name, file.keyLength, file.duplicates, data.state == MemberState::kSound ? &records : nullptr);
}

std::string SetCheck::Text() const {
  if (!member) return "";
  const std::string what = result.state == MemberState::kDamaged ? "damaged" : "cannot be read";
  return std::string(member->name) + ": " + what + " (" + result.why + ")";
}

SetCheck CheckCompiledSet(SetScope scope) {
  const CompiledFile* const members[] = {&kNodeIndexFile, &kUserIndexFile, &kDialDataFile,
                                         &kDialIndexFile, &kPcpListFile,   &kInternalDatabaseFile};
  SetCheck unreadable;
  for (const CompiledFile* file : members) {
    if ((scope.takenAsWhole & MemberBit(*file)) != 0) continue;
    if (!scope.internalDatabase && Is(*file, kInternalDatabaseFile)) continue;
    if (!scope.pcpList && Is(*file, kPcpListFile)) continue;
    SetCheck check;
    check.result = CheckCompiledMember(*file);
    check.member = file;
    if (check.result.state == MemberState::kDamaged) return check;
    if (check.result.state == MemberState::kUnreadable && unreadable.sound()) unreadable = check;
  }
  return unreadable;
}
