// The soundness check of a compiled set alone, as a plain run makes it before it takes the set as current:
// prints the seconds one check of every member (the internal database included) takes in a fresh
// process, the reading of the files and the memory it first touches included, and exits with 0 when
// the set is sound, 1 otherwise (the failed member and why on standard error).
//
// Usage: set_check NODELIST_DIR
#include <chrono>
#include <cstdio>
#include <string>

#include "dos/host.h"
#include "dos/linux_host.h"
#include "frame/system_file.h"
#include "keyed/soundness.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: set_check NODELIST_DIR\n");
    return 64;
  }
  LinuxHost host;
  SetHost(&host);
  std::string dir = argv[1];
  if (dir.back() != '/') dir += '/';
  SystemConfig.NodelistDir = dir;
  const auto start = std::chrono::steady_clock::now();
  const SetCheck check = CheckCompiledSet();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f\n", seconds);
  if (check.sound()) return 0;
  std::fprintf(stderr, "set_check: %s\n", check.Text().c_str());
  return 1;
}
