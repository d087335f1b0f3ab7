// The floor of a compilation: the least work any compiler of these nodelists must do, as one small
// program to time beside nodecomp. It reads each source once, makes the same 19-byte node key records
// and 29-byte user key records the compiler makes (token rules, entry kinds, hierarchy and user key as
// the compiler has them, the accented letters of the case rules aside), sorts each set in memory with
// std::stable_sort, and writes two files of the given sizes (those of the compiled node and user
// indexes) in large blocks. It keeps everything in memory.
//
// Usage: compile_floor NODE_BYTES USER_BYTES OUT_DIR NODELIST [PRIVATE_NODELIST]
//   The first source is read as the numbered nodelist (nothing is stored before its first Zone line),
//   the second as the private nodelist (its entries in zone 2, the benchmark's own zone).
//   With MG_FLOOR_DUMP set, the sorted node keys are written to standard output, one per line in hex.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kOwnZone = 2;
constexpr size_t kBlockBytes = 1 << 20;

using NodeRecord = std::array<uint8_t, 19>;
using UserRecord = std::array<uint8_t, 29>;

bool g_separator[256];

// The whole source in one buffer, read in one go.
struct Text {
  std::unique_ptr<uint8_t[]> bytes;  // not zero-filled: every byte used is read
  size_t size = 0;
};

Text ReadWhole(const char* path) {
  const int fd = open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(path);
    std::exit(1);
  }
  Text text;
  text.bytes.reset(new uint8_t[static_cast<size_t>(st.st_size) + 1]);
  while (text.size < static_cast<size_t>(st.st_size)) {
    const ssize_t got = read(fd, text.bytes.get() + text.size, static_cast<size_t>(st.st_size) - text.size);
    if (got <= 0) break;
    text.size += static_cast<size_t>(got);
  }
  close(fd);
  return text;
}

struct Cursor {
  const uint8_t* p;
  const uint8_t* end;
  const uint8_t* start;
};

// The next token (maximal run of non-separators); empty at the end of the text. A token that begins
// with a semicolon, or meets one, is a comment: the rest of the line is passed over.
bool NextToken(Cursor& c, const uint8_t** token, size_t* length, bool commentRule) {
  while (c.p < c.end && g_separator[*c.p]) ++c.p;
  const uint8_t* first = c.p;
  while (c.p < c.end && !g_separator[*c.p]) {
    if (commentRule && *c.p == ';') {
      while (c.p < c.end && *c.p != '\r' && *c.p != '\n') ++c.p;
      *length = 0;
      return false;
    }
    ++c.p;
  }
  *token = first;
  *length = static_cast<size_t>(c.p - first);
  return *length > 0;
}

void SkipLine(Cursor& c) {
  const void* eol = std::memchr(c.p, '\r', static_cast<size_t>(c.end - c.p));
  const void* lf = std::memchr(c.p, '\n', static_cast<size_t>(c.end - c.p));
  if (eol == nullptr || (lf != nullptr && lf < eol)) eol = lf;
  c.p = eol ? static_cast<const uint8_t*>(eol) : c.end;
}

uint16_t Number(const uint8_t* t, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i)
    if (t[i] >= '0' && t[i] <= '9') v = v * 10 + static_cast<uint32_t>(t[i] - '0');
  return static_cast<uint16_t>(v);
}

uint8_t Classify(const uint8_t* t, size_t n) {
  if (n < 3) return 0;
  char l[4] = {};
  for (int i = 0; i < 3; ++i) l[i] = static_cast<char>((t[i] & 0x20) ? t[i] : t[i] + 0x20);
  static const char kWords[] = "zonreghoshubpvtholdowpoibos";
  static const uint8_t kKinds[] = {1, 2, 3, 4, 5, 6, 7, 9, 10};
  const char* at = std::strstr(kWords, l);
  if (at == nullptr || (at - kWords) % 3 != 0) return 0;
  return kKinds[(at - kWords) / 3];
}

void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

UserRecord MakeUser(const uint8_t* name, size_t n, const NodeRecord& node, uint32_t ref) {
  char up[256];
  if (n > 255) n = 255;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = name[i];
    up[i] = c == '_' ? ' ' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
  }
  size_t sep = 0;
  for (size_t i = n; i >= 2; --i)
    if (up[i - 2] == ' ') {
      sep = i - 1;
      break;
    }
  UserRecord r;
  r[0] = 24;
  std::memset(&r[1], ' ', 15);
  const char* surname = up + sep;
  const size_t sn = n - sep;
  std::memcpy(&r[1], surname, std::min<size_t>(sn, 15));
  if (sep > 0 && sn <= 13)
    for (size_t i = 0; i + 1 < sep && sn + 1 + i < 15; ++i) r[1 + sn + 1 + i] = static_cast<uint8_t>(up[i]);
  std::memcpy(&r[16], &node[1], 8);
  r[24] = node[13];
  PutLe32(&r[25], ref);
  return r;
}

struct Context {
  uint16_t zone = 0, regionNet = 0, hostNet = 0, hubNet = 0, hubNode = 0, lastNode = 0;
  int netLevel = 0, routeLevel = 0;
  bool accepted = false;
};

void Compile(const Text& text, uint32_t tag, bool privateList, std::vector<NodeRecord>& nodes,
             std::vector<UserRecord>& users) {
  Context s;
  if (privateList) {
    s.zone = kOwnZone;
    s.accepted = true;
  }
  Cursor c{text.bytes.get(), text.bytes.get() + text.size, text.bytes.get()};
  const uint8_t* t1 = nullptr;
  const uint8_t* t2 = nullptr;
  const uint8_t* op = nullptr;
  size_t n1 = 0, n2 = 0, nop = 0;
  while (c.p < c.end) {
    if (!NextToken(c, &t1, &n1, true)) continue;
    const uint8_t kind = Classify(t1, n1);
    uint16_t n = Number(t1, n1);
    if (kind != 0) {
      NextToken(c, &t2, &n2, true);
      n = Number(t2, n2);
    }
    uint16_t net = 0, node = 0, point = 0, bossNet = 0, bossNode = 0;
    switch (kind) {
      case 1:
        net = s.zone = s.regionNet = n;
        s.accepted = true;
        s.netLevel = s.routeLevel = 1;
        break;
      case 2:
        net = s.regionNet = n;
        s.netLevel = s.routeLevel = 1;
        break;
      case 3:
        net = s.hostNet = n;
        s.netLevel = s.routeLevel = 2;
        break;
      case 4:
        net = s.netLevel == 1 ? s.regionNet : s.netLevel == 2 ? s.hostNet : 0;
        node = n;
        bossNet = net;
        s.hubNet = net;
        s.hubNode = n;
        s.routeLevel = 3;
        break;
      case 10:
        SkipLine(c);
        continue;
      default:
        net = s.netLevel == 1 ? s.regionNet : s.netLevel == 2 ? s.hostNet : 0;
        if (kind == 9) {
          node = s.lastNode;
          point = n;
          bossNet = net;
          bossNode = s.lastNode;
        } else {
          node = n;
          if (s.routeLevel == 2) bossNet = s.hostNet;
          if (s.routeLevel == 3) {
            bossNet = s.hubNet;
            bossNode = s.hubNode;
          }
        }
    }
    if (!s.accepted) {
      SkipLine(c);
      continue;
    }
    const uint32_t ref = static_cast<uint32_t>(c.p - c.start) + tag;
    NextToken(c, &t2, &n2, false);
    NextToken(c, &t2, &n2, false);
    const bool haveSysop = NextToken(c, &op, &nop, true);
    SkipLine(c);
    if (!haveSysop) continue;
    NodeRecord r;
    r[0] = 14;
    PutBe16(&r[1], s.zone);
    PutBe16(&r[3], net);
    PutBe16(&r[5], node);
    PutBe16(&r[7], point);
    PutLe16(&r[9], bossNet);
    PutLe16(&r[11], bossNode);
    r[13] = kind;
    r[14] = 255;
    PutLe32(&r[15], ref);
    s.lastNode = node;
    nodes.push_back(r);
    users.push_back(MakeUser(op, nop, r, ref));
  }
}

// The sorted records in blocks, then zero blocks up to the file's size. Like the compiler, it writes a
// new file and gives it the name of the old one, so both pay the file system's cost of replacing a file.
template <typename Record>
void WriteFile(const std::string& path, const std::vector<Record>& records, size_t bytes) {
  const std::string fresh = path + ".new";
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    std::perror(fresh.c_str());
    std::exit(1);
  }
  std::vector<uint8_t> block(kBlockBytes);
  size_t next = 0;
  bool allZero = false;  // the block holds zero bytes only
  for (size_t written = 0; written < bytes;) {
    size_t fill = 0;
    for (; next < records.size() && fill + sizeof(Record) <= block.size(); ++next, fill += sizeof(Record))
      std::memcpy(&block[fill], records[next].data(), sizeof(Record));
    if (fill > 0 || !allZero) std::memset(&block[fill], 0, block.size() - fill);
    allZero = fill == 0;
    const size_t n = std::min(block.size(), bytes - written);
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      std::perror(fresh.c_str());
      std::exit(1);
    }
    written += n;
  }
  if (close(fd) != 0 || rename(fresh.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::fprintf(stderr, "usage: compile_floor NODE_BYTES USER_BYTES OUT_DIR NODELIST [PRIVATE_NODELIST]\n");
    return 64;
  }
  g_separator[','] = g_separator['\r'] = g_separator['\n'] = true;
  std::vector<NodeRecord> nodes;
  std::vector<UserRecord> users;
  for (int i = 4; i < argc; ++i) {
    const Text text = ReadWhole(argv[i]);
    // An entry line takes some 80 bytes: room for the records without growing the vectors step by step.
    nodes.reserve(nodes.size() + text.size / 64);
    users.reserve(users.size() + text.size / 64);
    Compile(text, i == 4 ? 0x00000000u : 0x10000000u, i == 5, nodes, users);
  }
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const NodeRecord& a, const NodeRecord& b) { return std::memcmp(&a[1], &b[1], 14) < 0; });
  std::stable_sort(users.begin(), users.end(),
                   [](const UserRecord& a, const UserRecord& b) { return std::memcmp(&a[1], &b[1], 24) < 0; });
  if (std::getenv("MG_FLOOR_DUMP") != nullptr) {
    for (const NodeRecord& r : nodes) {
      for (int i = 1; i <= 14; ++i) std::printf("%02x", r[static_cast<size_t>(i)]);
      std::printf("\n");
    }
  }
  const std::string dir = argv[3];
  WriteFile(dir + "/floor-node.bin", nodes, std::strtoull(argv[1], nullptr, 10));
  WriteFile(dir + "/floor-user.bin", users, std::strtoull(argv[2], nullptr, 10));
  return 0;
}
