// mglookup: what the compiled nodelist files say about an address, a sysop or a phone number
// (see tools/mglookup.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/mglookup.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return MgLookupMain(args, std::cout, std::cerr);
}
