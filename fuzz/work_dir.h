// The private work directory of a fuzz target: a new directory under $TMPDIR (else /tmp) whose name
// begins with the prefix. The replay of the targets in the ordinary test runs points TMPDIR at a
// directory of its own and removes it afterwards.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

inline std::string MakeFuzzWorkDir(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  const std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) std::abort();
  return name.data();
}
