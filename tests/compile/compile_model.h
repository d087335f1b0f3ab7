// A model of what a compilation stores, written plainly over a whole file held in memory (no blocks, no
// buffers): the token rules and the entry table applied to a source text. Tests compare the compiler's
// key files and indexes with it on real and generated nodelists, where hand-checking every entry is out
// of the question. The handmade fixtures check the rules themselves.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "index/key_files.h"
#include "index_reader.h"
#include "text/text_util.h"
#include "tools/nodelist_gen.h"

namespace compile_test {

struct ModelEntry {
  NodeRec rec;
  std::string sysop;  // as read, underscores kept
};

struct ModelContext {
  uint16_t zone = 0;
  bool accepted = false;
  int netLevel = 0, routeLevel = 0;
  uint16_t regionNet = 0, regionNode = 0, hostNet = 0, hostNode = 0, hubNet = 0, hubNode = 0;
  uint16_t lastNode = 0;
  NetAddress boss;       // the point list's boss
  uint16_t ownZone = 2;  // default zone of Boss addresses
  uint16_t maxZone = 0;
  uint32_t zoneBits[8] = {};
};

class ModelReader {
 public:
  explicit ModelReader(const std::string& text) : t_(text) {}
  static bool Sep(char c) { return c == ',' || c == '\r' || c == '\n'; }
  std::string Read() {
    while (p_ < t_.size() && Sep(t_[p_])) ++p_;
    if (p_ < t_.size() && t_[p_] == ';') {
      Line();
      return "";
    }
    const size_t start = p_;
    while (p_ < t_.size() && !Sep(t_[p_])) {
      if (t_[p_] == ';') {
        Line();
        return "";
      }
      ++p_;
    }
    return t_.substr(start, std::min<size_t>(p_ - start, 255));
  }
  void Skip() {
    while (p_ < t_.size() && Sep(t_[p_])) ++p_;
    while (p_ < t_.size() && !Sep(t_[p_])) ++p_;
  }
  void Line() {
    while (p_ < t_.size() && t_[p_] != '\r' && t_[p_] != '\n') ++p_;
  }
  size_t Pos() const { return p_; }  // 0-based offset of the current byte
  bool AtEnd() const {
    // The reader's own end test: the last block is short and the index is at or past its count, that is
    // the current byte is the last byte of the file or beyond it (a file of whole blocks ends only after
    // the empty block behind it has been read, which the model cannot tell: callers avoid that case).
    return p_ + 1 >= t_.size();
  }

 private:
  const std::string& t_;
  size_t p_ = 0;
};

inline uint8_t ModelKind(const std::string& token) {
  if (token.size() < 3) return 0;
  std::string k;
  for (int i = 0; i < 3; ++i) k += static_cast<char>(token[i] | 0x20);
  static const char* kWords[] = {"zon", "reg", "hos", "hub", "pvt", "hol", "dow", "poi", "bos"};
  static const uint8_t kCodes[] = {1, 2, 3, 4, 5, 6, 7, 9, 10};
  for (int i = 0; i < 9; ++i)
    if (k == kWords[i]) return kCodes[i];
  return 0;
}

// One pass over a source text (pass 1, 2 or 3), appending the stored entries. Returns false when a Boss
// address does not read (the compiler ends the run there).
inline bool ModelPass(const std::string& text, int pass, ModelContext& c, std::vector<ModelEntry>& out) {
  const uint32_t tag = pass == 2 ? kPrivateListTag : pass == 3 ? kPointListTag : 0;
  ModelReader r(text);
  for (;;) {
    std::string t1 = r.Read();
    while (!t1.empty() && t1.back() == ' ') t1.pop_back();
    const bool atEnd = r.AtEnd();
    if (!t1.empty()) {
      const uint8_t kind = ModelKind(t1);
      std::string t2;
      if (kind != 0) t2 = r.Read();
      const uint16_t n = ParseNumber(CountedString(kind != 0 ? t2 : t1));
      const uint16_t net = c.netLevel == 1 ? c.regionNet : c.netLevel == 2 ? c.hostNet : 0;
      NodeRec rec{0, 0, 0, 0, 0, 0, kind, 0};
      bool boss = false;
      if (kind == 1) {
        rec.net = n;
        c.zone = n;
        c.accepted = true;
        c.maxZone = std::max(c.maxZone, n);
        c.zoneBits[(n & 0xFF) / 32] |= 1u << (n & 31);
        c.regionNet = n;
        c.regionNode = 0;
        c.netLevel = c.routeLevel = 1;
      } else if (kind == 2) {
        rec.net = n;
        c.regionNet = n;
        c.regionNode = 0;
        c.netLevel = c.routeLevel = 1;
      } else if (kind == 3) {
        rec.net = n;
        c.hostNet = n;
        c.hostNode = 0;
        c.netLevel = c.routeLevel = 2;
      } else if (kind == 4) {
        rec.net = net;
        rec.node = n;
        if (c.netLevel == 1) {
          rec.bossNet = c.regionNet;
          rec.bossNode = c.regionNode;
        } else if (c.netLevel == 2) {
          rec.bossNet = c.hostNet;
          rec.bossNode = c.hostNode;
        }
        c.hubNet = net;
        c.hubNode = n;
        c.routeLevel = 3;
      } else if (kind == 10) {
        NetAddress a = c.boss;
        if (!ParseAddress(CountedString(t2), a, c.ownZone)) return false;
        c.boss = NetAddress{a.zone, a.net, a.node, 0};
        boss = true;
      } else if (pass == 3) {
        rec = NodeRec{0, c.boss.net, c.boss.node, n, c.boss.net, c.boss.node, 9, 0};
        c.zone = c.boss.zone;
      } else if (kind == 9) {
        rec = NodeRec{0, net, c.lastNode, n, net, c.lastNode, 9, 0};
      } else {
        rec.net = net;
        rec.node = n;
        if (c.routeLevel == 2) {
          rec.bossNet = c.hostNet;
          rec.bossNode = c.hostNode;
        } else if (c.routeLevel == 3) {
          rec.bossNet = c.hubNet;
          rec.bossNode = c.hubNode;
        }
      }
      if (boss) {
        r.Line();
        continue;  // no end test for a Boss line
      }
      if (c.accepted) {
        rec.ref = static_cast<uint32_t>(r.Pos() + 1) + tag;
        rec.zone = c.zone;
        r.Skip();
        r.Skip();
        const std::string sysop = r.Read();
        r.Line();
        if (!sysop.empty()) {
          c.lastNode = rec.node;
          out.push_back(ModelEntry{rec, sysop});
        }
      } else {
        r.Line();
      }
    }
    if (atEnd) return true;
  }
}

// What a compilation of the numbered nodelist, the private nodelist and the point list stores (an empty
// text stands for a missing source), with the control file's defaults for the own zone 2:270/17.
inline std::vector<ModelEntry> Model(const std::string& nodelist, const std::string& pvt = "",
                                     const std::string& points = "", uint16_t ownZone = 2) {
  std::vector<ModelEntry> out;
  ModelContext c;
  c.ownZone = ownZone;
  c.boss = NetAddress{ownZone, 270, 17, 0};
  if (!nodelist.empty()) ModelPass(nodelist, 1, c, out);
  if (!pvt.empty()) {
    c.zone = ownZone;
    c.accepted = true;
    c.regionNet = c.regionNode = 0;
    ModelPass(pvt, 2, c, out);
  }
  if (!points.empty()) {
    c.zone = c.boss.zone;
    c.accepted = true;
    c.regionNet = c.boss.net;
    c.regionNode = c.boss.node;
    ModelPass(points, 3, c, out);
  }
  return out;
}

// A generated nodelist in the shape of the distribution lists, with points after some nodes.
inline std::string GeneratedNodelist(uint32_t entries, uint64_t seed) {
  NodelistGenOptions options;
  options.entries = entries;
  options.seed = seed;
  options.points = true;
  std::string text;
  GenerateNodelist(options, text, nullptr);
  return text;
}

// The 14-byte node key of a record.
inline std::string NodeKeyOf(const NodeRec& r) {
  const NodeKeyRecord k = MakeNodeKeyRecord(r.zone, r.net, r.node, r.point, r.bossNet, r.bossNode, r.kind, r.ref);
  return std::string(reinterpret_cast<const char*>(&k[1]), kNodeKeyLength);
}

// The 24-byte user key of an entry.
inline std::string UserKeyOf(const ModelEntry& e) {
  CountedString name(e.sysop);
  BlankChar(name, '_');
  MakeUserKey(name, CountedString(NodeKeyOf(e.rec)));
  return name.str();
}

// The node index holds one key per distinct key of the model, each with the reference of one of the
// entries that gave it (the sort keeps no order among equal keys); the user index holds every entry of
// the model, in key order.
inline void ExpectIndexesMatch(const std::vector<ModelEntry>& model, const std::vector<IndexEntry>& nodeIndex,
                               std::vector<IndexEntry> userIndex) {
  std::map<std::string, std::set<int32_t>> nodeRefs;
  std::vector<IndexEntry> users;
  for (const ModelEntry& e : model) {
    nodeRefs[NodeKeyOf(e.rec)].insert(static_cast<int32_t>(e.rec.ref));
    users.push_back(IndexEntry{UserKeyOf(e), static_cast<int32_t>(e.rec.ref)});
  }
  ASSERT_EQ(nodeIndex.size(), nodeRefs.size());
  auto expected = nodeRefs.begin();
  for (const IndexEntry& e : nodeIndex) {
    ASSERT_EQ(e.key, expected->first);
    EXPECT_EQ(expected->second.count(e.ref), 1u) << "reference " << e.ref;
    ++expected;
  }
  EXPECT_TRUE(std::is_sorted(userIndex.begin(), userIndex.end(),
                             [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; }));
  std::sort(userIndex.begin(), userIndex.end());
  std::sort(users.begin(), users.end());
  ASSERT_EQ(userIndex.size(), users.size());
  EXPECT_TRUE(userIndex == users);
}

}  // namespace compile_test
