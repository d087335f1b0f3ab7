// Test equipment for the external sort: a scratch current directory with the host seam installed, input
// and output procedures over a flat array of items, and a model of the sort's result.
//
// The model: a sort that fits in memory hands the items out in the order the quicksort leaves them; a
// larger one writes runs of M items, each in quicksort order, and merges them with ties going to the
// earlier run, which is a stable sort of the runs laid end to end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/linux_host.h"
#include "index/sort.h"
#include "index/sort_figures.h"
#include "testing/fault_host.h"
#include "tests/support/test_dir.h"

namespace sorttest {

constexpr uint32_t kDefaultMemory = 4u * 1024u * 1024u;

// --- Items and comparisons ---

// Compared bytes of an item for ByteLess: the first min(g_keyBytes, size) bytes, as unsigned bytes.
inline size_t g_keyBytes = 1;
inline uint16_t g_compareSize = 1;
inline bool ByteLess(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, std::min<size_t>(g_keyBytes, g_compareSize)) < 0;
}

// The index build's comparison: counted strings, unsigned bytes over the common length, then the
// shorter first.
inline bool CountedLess(const uint8_t* a, const uint8_t* b) {
  const int n = std::min(a[0], b[0]);
  const int c = std::memcmp(a + 1, b + 1, static_cast<size_t>(n));
  return c != 0 ? c < 0 : a[0] < b[0];
}

// --- Input and output procedures ---

struct Run {
  const uint8_t* items = nullptr;
  size_t count = 0;
  uint16_t size = 0;
  int inputCalls = 0;
  int outputCalls = 0;
  bool finishedAtOnce = false;  // SortFinished was true at the output procedure's first look
  int64_t firstPutOnDisk = -1;  // 1-based number of the put after which SortOnDisk was first true
  std::vector<uint8_t> output;
  size_t outputItems = 0;
};
inline Run g_run;

inline void InputProc() {
  ++g_run.inputCalls;
  for (size_t i = 0; i < g_run.count; ++i) {
    SortPut(g_run.items + i * g_run.size);
    if (g_run.firstPutOnDisk < 0 && SortOnDisk()) g_run.firstPutOnDisk = static_cast<int64_t>(i + 1);
    if (SortResult != 0) return;
  }
}

inline void OutputProc() {
  ++g_run.outputCalls;
  g_run.finishedAtOnce = SortFinished();
  std::vector<uint8_t> item(g_run.size);
  while (!SortFinished()) {
    SortGet(item.data());
    g_run.output.insert(g_run.output.end(), item.begin(), item.end());
    ++g_run.outputItems;
  }
}

// Sorts count items of the given size laid out one after another; the result is in g_run.
inline int RunSort(const std::vector<uint8_t>& items, uint16_t size, SortLessFunc less) {
  g_run = Run{};
  g_run.items = items.data();
  g_run.size = size;
  g_run.count = size ? items.size() / size : 0;
  g_compareSize = size;
  return SortItems(size, InputProc, less, OutputProc);
}

// --- The model ---

inline void ModelQuicksort(std::vector<uint32_t>& idx, const uint8_t* items, uint16_t size, SortLessFunc less, int l,
                           int r) {
  auto at = [&](int pos) { return items + static_cast<size_t>(idx[static_cast<size_t>(pos)]) * size; };
  while (l < r) {
    const uint8_t* pivot = at((l + r) / 2);
    int i = l, j = r;
    do {
      while (less(at(i), pivot)) ++i;
      while (less(pivot, at(j))) --j;
      if (i <= j) {
        std::swap(idx[static_cast<size_t>(i)], idx[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - l < r - i) {
      ModelQuicksort(idx, items, size, less, l, j);
      l = i;
    } else {
      ModelQuicksort(idx, items, size, less, i, r);
      r = j;
    }
  }
}

// The items in the order the sort must hand them out, for a work area of M items.
inline std::vector<uint8_t> ModelSort(const std::vector<uint8_t>& items, uint16_t size, SortLessFunc less,
                                      uint32_t itemsInMemory) {
  const size_t count = items.size() / size;
  std::vector<const uint8_t*> order;
  order.reserve(count);
  for (size_t first = 0; first < count; first += itemsInMemory) {
    const size_t n = std::min<size_t>(itemsInMemory, count - first);
    std::vector<uint32_t> idx(n);
    for (size_t k = 0; k < n; ++k) idx[k] = static_cast<uint32_t>(k);
    ModelQuicksort(idx, items.data() + first * size, size, less, 0, static_cast<int>(n) - 1);
    for (uint32_t k : idx) order.push_back(items.data() + (first + k) * size);
  }
  if (count > itemsInMemory)
    std::stable_sort(order.begin(), order.end(), [&](const uint8_t* a, const uint8_t* b) { return less(a, b); });
  std::vector<uint8_t> out;
  out.reserve(items.size());
  for (const uint8_t* p : order) out.insert(out.end(), p, p + size);
  return out;
}

// --- Hosts ---

// Follows the work file: the furthest byte ever written and its size when it was closed.
class TrackingHost : public FaultHost {
 public:
  using FaultHost::FaultHost;
  int Create(const std::string& p, uint16_t a, uint16_t* e) override {
    const int h = FaultHost::Create(p, a, e);
    if (h >= 0 && IsWorkFile(p)) {
      workHandle_ = h;
      ++workCreates;
    }
    return h;
  }
  int32_t Write(int h, const void* b, uint32_t c, uint16_t* e) override {
    const int32_t n = FaultHost::Write(h, b, c, e);
    if (h == workHandle_ && n > 0) {
      ++workWrites;
      uint16_t unused = 0;
      maxExtent = std::max<int64_t>(maxExtent, target_->Seek(h, 0, 1, &unused));
    }
    return n;
  }
  int Close(int h, uint16_t* e) override {
    if (h == workHandle_) {
      uint16_t unused = 0;
      sizeAtClose = target_->Seek(h, 0, 2, &unused);
      workHandle_ = -1;
    }
    return FaultHost::Close(h, e);
  }
  int64_t maxExtent = 0;
  int64_t sizeAtClose = -1;
  int workWrites = 0;
  int workCreates = 0;

 private:
  static bool IsWorkFile(const std::string& p) {
    std::string l = p;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l.find("sortwork.tm1") != std::string::npos;
  }
  int workHandle_ = -1;
};

// A scratch directory as the current directory, and the tracking host installed over the Linux host.
class SortFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = std::filesystem::current_path();
    dir_ = tmp_.path();
    std::filesystem::current_path(dir_);
    ResetHost();
    ConsoleInit();
    SortWorkFileLimit = INT32_MAX;
  }
  // A fresh host: no fault armed, nothing counted, the default memory figure.
  void ResetHost() {
    auto fresh = std::make_unique<TrackingHost>(&linux_);
    SetHost(fresh.get());
    host_ = std::move(fresh);
  }
  void TearDown() override {
    SetHost(nullptr);
    SortWorkFileLimit = INT32_MAX;
    std::filesystem::current_path(oldDir_);
  }
  TrackingHost& host() { return *host_; }

  // Names of the work files present in the current directory (any spelling).
  std::vector<std::string> WorkFilesLeft() const {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.rfind("sortwork.", 0) == 0) left.push_back(name);
    }
    return left;
  }

  // Everything written to the screen so far.
  std::string Screen() {
    ConFlush();
    return host_->TakeOutput();
  }

  TestDir tmp_{"mg_sort_"};
  std::filesystem::path dir_;

 private:
  std::filesystem::path oldDir_;
  LinuxHost linux_;
  std::unique_ptr<TrackingHost> host_;
};

}  // namespace sorttest
