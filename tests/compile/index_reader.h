// Reads a whole node or user index back with the keyed engine, for tests. The index is read from a copy:
// closing an index rewrites its header, which would clear the stamp of a node index.
// REQUIRES: EngineInit has run in this process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/run.h"
#include "keyed/engine.h"

namespace compile_test {

struct IndexEntry {
  std::string key;
  int32_t ref;
  bool operator==(const IndexEntry& o) const { return key == o.key && ref == o.ref; }
  bool operator<(const IndexEntry& o) const { return key != o.key ? key < o.key : ref < o.ref; }
};

inline std::ostream& operator<<(std::ostream& os, const IndexEntry& e) {
  os << "{";
  for (unsigned char c : e.key)
    os << (c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c));
  return os << " @" << e.ref << "}";
}

// A 64-bit fingerprint (FNV-1a) of every byte of a file, the unused parts of its pages included; 0 when the
// file is missing. Tests hold the fingerprints of known-good indexes to catch any byte that changes.
inline uint64_t FileDigest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  uint64_t h = 14695981039346656037ull;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
    h ^= static_cast<unsigned char>(*it);
    h *= 1099511628211ull;
  }
  return h;
}

// Every entry of the index dir/name, in index order; empty when the file is missing.
inline std::vector<IndexEntry> ReadIndexFile(const std::string& dir, const std::string& name, uint8_t keyLength,
                                             bool duplicates) {
  namespace fs = std::filesystem;
  std::vector<IndexEntry> out;
  const std::string path = dir + "/" + name;
  const std::string copy = dir + "/copy.mgx";
  if (!fs::exists(path)) return out;
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  const int code = RunCatchingEnd([&] {
    PageStackReset();
    IndexFile f;
    IndexOpen(f, CountedString(copy, 255), keyLength, duplicates);
    if (!DbOk) return;
    const bool wasOpen = DatabaseOpen;
    DatabaseOpen = true;
    int32_t ref = 0;
    CountedString key;
    for (;;) {
      KeyNext(f, ref, key);
      if (!DbOk) break;
      out.push_back(IndexEntry{key.str(), ref});
    }
    DatabaseOpen = wasOpen;
    IndexClose(f);
  });
  EXPECT_EQ(code, -1) << "reading " << path;
  fs::remove(copy);
  return out;
}

}  // namespace compile_test
