// The real nodelists of the shared data, read in place from MG_SHARED_DATA. A clone without them skips
// the tests that need them, with a message saying what is missing; under CI (CI=true in the environment),
// which has the data, their absence is a failure.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace shared_data {

inline std::string Path(const std::string& relative) { return std::string(MG_SHARED_DATA) + "/" + relative; }

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

// Empty when the file (or directory) is there, else what is missing.
inline std::string Missing(const std::string& relative) {
  struct stat st;
  if (stat(Path(relative).c_str(), &st) == 0) return std::string();
  return "needs the shared real nodelists: " + Path(relative) +
         " is missing (a clone with ../shared beside it has them; or configure with -DMG_SHARED_DATA=DIR)";
}

}  // namespace shared_data

// In a test body or SetUp: skips the test (fails it under CI) when the shared file is missing.
#define MG_REQUIRE_SHARED_DATA(relative)                          \
  do {                                                            \
    const std::string mgMissing = shared_data::Missing(relative); \
    if (!mgMissing.empty()) {                                     \
      if (shared_data::UnderCi()) FAIL() << mgMissing;            \
      GTEST_SKIP() << mgMissing;                                  \
    }                                                             \
  } while (false)
