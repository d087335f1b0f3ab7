// mgdump: prints a node, user or phone index of the nodelist compiler (see tools/mgdump.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/mgdump.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return MgDumpMain(args, std::cout, std::cerr);
}
