// Fuzz target: the keyed engine opens an index file made of the input bytes (random bytes after a valid
// header, or a mutated valid file), searches it, steps through it, adds and deletes keys and closes it.
// It must never crash, read or write out of bounds, hang, or write to the file while only searching.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "dos/console.h"
#include "dos/fault_host.h"
#include "dos/linux_host.h"
#include "keyed/engine.h"
#include "keyed_index_probe.h"

namespace {
FaultHost* g_host = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine writes its files (and TACCESS.ERR) into the current directory: a private one.
  char pattern[] = "/tmp/mg_fuzz_keyed_XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
    std::perror("fuzz_keyed_index: work directory");
    abort();
  }
  static LinuxHost real;
  static FaultHost host(&real);  // keeps the console's output off the terminal
  g_host = &host;
  SetHost(&host);
  ConsoleInit();
  EngineInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ProbeResult r = ProbeIndexBytes(data, size);
  if (!r.unchanged) {
    std::fprintf(stderr, "searching changed the file\n");
    abort();
  }
  g_host->TakeOutput();
  return 0;
}
