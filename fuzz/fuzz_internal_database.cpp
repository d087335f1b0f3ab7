// Fuzz target: any bytes as the internal database mgnode.mga, re-keyed after a real compilation with up
// to four PHONE lines (internal_database_probe.h): the rebuild returns or ends with exit code 1, never
// touches mgnode.mga in place, and keeps every own record.
#include <cstdlib>
#include <iostream>

#include "internal_database_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DatabaseProbeResult r = ProbeInternalDatabase(data, size);
  if (!r.problem.empty()) {
    std::cerr << "internal database probe: " << r.problem << '\n';
    std::abort();
  }
  return 0;
}
