// The index against an in-memory model: thousands of random adds, deletes, finds, searches and steps on
// indexes with and without duplicates and of several key lengths, across close and reopen, with the
// whole tree checked after every step.
//
// References of indexes with duplicates stay within 0..32767, where the 16-bit rule of KeyCompare orders
// them as plain numbers, so the model is an ordered set of (key, reference).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>

#include "keyed/soundness.h"
#include "keyed_fixture.h"
#include "tree_check.h"

namespace keyed_test {
namespace {

struct Entry {
  std::string key;
  int64_t reference;
  bool operator<(const Entry& o) const { return key != o.key ? key < o.key : reference < o.reference; }
};

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<uint32_t>(state_ >> 11);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint64_t state_;
};

struct Config {
  int keyLength;
  bool duplicates;
  uint64_t seed;
  int steps;
  int minDepth;  // the depth the run must reach (a short key allows fewer distinct keys)
};

class ModelRun {
 public:
  ModelRun(const Config& c) : c_(c), rng_(c.seed) {}

  void Run() {
    IndexCreate(f_, "MODEL.MGX", static_cast<uint8_t>(c_.keyLength), c_.duplicates);
    for (step_ = 0; step_ < c_.steps && !::testing::Test::HasFailure(); ++step_) {
      // Grow for the first half of the steps, then shrink, so that every page splits and merges.
      const bool growing = step_ < c_.steps / 2;
      const int roll = rng_.Below(100);
      const int addShare = growing ? 78 : 15;
      const int deleteShare = growing ? 5 : 62;
      if (roll < addShare) {
        Add();
      } else if (roll < addShare + deleteShare) {
        Delete();
      } else if (roll < addShare + deleteShare + 8) {
        Find();
      } else if (roll < addShare + deleteShare + 16) {
        Search();
      } else if (roll < 99) {
        Next();
      } else {
        Reopen();
      }
      Check();
    }
    // Empty it completely: every page goes back to the free chain.
    while (!model_.empty() && !::testing::Test::HasFailure()) {
      const Entry e = *model_.begin();
      CountedString key(e.key);
      int32_t ref = static_cast<int32_t>(e.reference);
      KeyDelete(f_, ref, key);
      ASSERT_TRUE(DbOk);
      model_.erase(model_.begin());
      if (model_.size() % 16 == 0) Check();
    }
    EXPECT_EQ(f_.root, 0);
    IndexClose(f_);
    const TreeReport rep = CheckTreeFile("MODEL.MGX", c_.keyLength, c_.duplicates);
    EXPECT_EQ(rep.error, "");
    EXPECT_EQ(CheckIndexFile("MODEL.MGX", c_.keyLength, c_.duplicates).state, MemberState::kSound);
    EXPECT_EQ(rep.freePages, DataLength(f_.data) - 1);
    EXPECT_GE(deepest_, c_.minDepth) << "it held " << largest_ << " entries at most";
  }

 private:
  std::string RandomKey() {
    static const char kChars[] = {'A', 'B', 'C', 'D', ' ', '\x81', '\xFE', '0'};
    const int length = rng_.Below(c_.keyLength + 3);  // sometimes longer than L: cut by the engine
    std::string k;
    for (int i = 0; i < length; ++i) k += kChars[rng_.Below(static_cast<int>(sizeof kChars))];
    return k;
  }
  std::string Cut(const std::string& k) const { return k.substr(0, static_cast<size_t>(c_.keyLength)); }
  int32_t RandomRef() { return c_.duplicates ? rng_.Below(32768) : static_cast<int32_t>(rng_.Next()); }
  // An entry that exists, most of the time.
  Entry Pick() {
    if (!model_.empty() && rng_.Below(10) < 7) {
      auto it = model_.begin();
      std::advance(it, rng_.Below(static_cast<int>(std::min<size_t>(model_.size(), 64))));
      if (rng_.Below(2)) it = model_.lower_bound(Entry{RandomKey(), 0});
      if (it != model_.end()) return *it;
    }
    return Entry{RandomKey(), RandomRef()};
  }
  std::set<Entry>::iterator FindKey(const std::string& key) {
    auto it = model_.lower_bound(Entry{key, std::numeric_limits<int64_t>::min()});
    return it != model_.end() && it->key == key ? it : model_.end();
  }
  // Sets the model's position after the entry (or after a key) and returns the next entry, if any.
  void After(const Entry& e) {
    cursor_ = e;
    hasCursor_ = true;
  }
  bool NextEntry(Entry& out) {
    auto it = hasCursor_ ? model_.upper_bound(cursor_) : model_.begin();
    if (it == model_.end()) {
      hasCursor_ = false;
      return false;
    }
    out = *it;
    After(out);
    return true;
  }

  void Add() {
    const std::string raw = rng_.Below(4) == 0 ? Pick().key : RandomKey();
    const int32_t ref = RandomRef();
    CountedString key(raw);
    KeyAdd(f_, ref, key);
    const std::string k = Cut(raw);
    ASSERT_EQ(key.str(), k);
    const bool present = c_.duplicates ? model_.count(Entry{k, ref}) > 0 : FindKey(k) != model_.end();
    ASSERT_EQ(DbOk, !present) << Where() << "add '" << k << "'";
    if (!present) model_.insert(Entry{k, ref});
    hasCursor_ = false;
  }

  void Delete() {
    const Entry e = Pick();
    CountedString key(e.key);
    int32_t ref = static_cast<int32_t>(e.reference);
    if (!c_.duplicates && rng_.Below(2)) ref = static_cast<int32_t>(rng_.Next());  // any reference will do
    KeyDelete(f_, ref, key);
    const std::string k = Cut(e.key);
    auto it = c_.duplicates ? model_.find(Entry{k, ref}) : FindKey(k);
    ASSERT_EQ(DbOk, it != model_.end()) << Where() << "delete '" << k << "'";
    if (it != model_.end()) {
      ASSERT_EQ(ref, it->reference);
      model_.erase(it);
    }
    hasCursor_ = false;
  }

  // Locate with reference 0; returns true when found (the position is then after that entry).
  bool ModelLocate(const std::string& k, Entry& found) {
    if (c_.duplicates) {
      auto it = model_.find(Entry{k, 0});
      if (it != model_.end()) {
        found = *it;
        After(found);
        return true;
      }
      After(Entry{k, 0});
      return false;
    }
    auto it = FindKey(k);
    if (it != model_.end()) {
      found = *it;
      After(found);
      return true;
    }
    After(Entry{k, std::numeric_limits<int64_t>::max()});
    return false;
  }

  void Find() {
    const std::string raw = Pick().key;
    CountedString key(raw);
    int32_t ref = -1;
    KeyFind(f_, ref, key);
    const std::string k = Cut(raw);
    Entry e;
    bool ok = ModelLocate(k, e);
    if (!ok && c_.duplicates) {
      Entry next;
      if (NextEntry(next)) {
        ASSERT_EQ(key.str(), next.key) << Where();
        ASSERT_EQ(ref, next.reference) << Where();
        ok = next.key == k;
        e = next;
      }
    }
    ASSERT_EQ(DbOk, ok) << Where() << "find '" << k << "'";
    if (ok) {
      ASSERT_EQ(ref, e.reference) << Where();
    }
  }

  void Search() {
    const std::string raw = rng_.Below(2) ? Pick().key : RandomKey();
    CountedString key(raw);
    int32_t ref = -1;
    KeySearch(f_, ref, key);
    const std::string k = Cut(raw);
    Entry e;
    bool ok = ModelLocate(k, e);
    if (!ok) ok = NextEntry(e);
    ASSERT_EQ(DbOk, ok) << Where() << "search '" << k << "'";
    if (ok) {
      ASSERT_EQ(key.str(), e.key) << Where();
      ASSERT_EQ(ref, e.reference) << Where();
    }
  }

  void Next() {
    for (int n = 1 + rng_.Below(3); n > 0; --n) {
      CountedString key;
      int32_t ref = -1;
      KeyNext(f_, ref, key);
      Entry e;
      const bool ok = NextEntry(e);
      ASSERT_EQ(DbOk, ok) << Where() << "next";
      if (ok) {
        ASSERT_EQ(key.str(), e.key) << Where();
        ASSERT_EQ(ref, e.reference) << Where();
      }
    }
  }

  void Reopen() {
    IndexClose(f_);
    const TreeReport rep = CheckTreeFile("MODEL.MGX", c_.keyLength, c_.duplicates);
    ASSERT_EQ(rep.error, "") << Where();
    // Whatever the engine leaves passes the soundness check of the compiled files.
    const MemberCheck sound = CheckIndexFile("MODEL.MGX", c_.keyLength, c_.duplicates);
    ASSERT_EQ(sound.state, MemberState::kSound) << sound.why << Where();
    IndexOpen(f_, "MODEL.MGX", static_cast<uint8_t>(c_.keyLength), c_.duplicates);
    ASSERT_TRUE(DbOk);
    hasCursor_ = false;
  }

  void Check() {
    const TreeReport rep = CheckTree(f_);
    ASSERT_EQ(rep.error, "") << Where();
    ASSERT_EQ(rep.entries.size(), model_.size()) << Where();
    deepest_ = std::max(deepest_, rep.depth);
    largest_ = std::max(largest_, model_.size());
    // Every answer is compared with the model as it comes; the whole content every few steps.
    if (step_ % 8 != 0) return;
    auto it = model_.begin();
    for (const TreeEntry& e : rep.entries) {
      ASSERT_EQ(e.key, it->key) << Where();
      ASSERT_EQ(e.reference, it->reference) << Where();
      ++it;
    }
  }

  std::string Where() const { return "step " + std::to_string(step_) + ": "; }

  Config c_;
  Rng rng_;
  IndexFile f_;
  std::set<Entry> model_;
  Entry cursor_;
  bool hasCursor_ = false;
  int step_ = 0;
  int deepest_ = 0;
  size_t largest_ = 0;
};

class BtreeModelTest : public KeyedTest, public ::testing::WithParamInterface<Config> {};

TEST_P(BtreeModelTest, AgreesWithTheModel) {
  ModelRun run(GetParam());
  run.Run();
}

INSTANTIATE_TEST_SUITE_P(Configs, BtreeModelTest,
                         ::testing::Values(Config{14, false, 1, 3000, 3}, Config{24, true, 2, 3000, 3},
                                           Config{4, false, 3, 3000, 2}, Config{1, true, 4, 3000, 3},
                                           Config{20, false, 5, 3000, 3}),
                         [](const ::testing::TestParamInfo<Config>& info) {
                           return "L" + std::to_string(info.param.keyLength) +
                                  (info.param.duplicates ? "_duplicates" : "_unique");
                         });

}  // namespace
}  // namespace keyed_test
