// Fuzz target: the keyed engine opens an index file made of the input bytes (random bytes after a valid
// header, or a mutated valid file), searches it, steps through it, adds and deletes keys and closes it.
// It must never crash, read or write out of bounds, hang, or write to the file while only searching.
//
// Build and run (give the corpus as an absolute path: the target works in a directory of its own):
//   cmake -S . -B build-fuzz -DMG_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
//       -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang    (one command)
//   cmake --build build-fuzz --target fuzz_keyed_index keyed_index_seeds
//   mkdir -p build-fuzz/corpus && build-fuzz/fuzz/keyed_index_seeds build-fuzz/corpus
//   build-fuzz/fuzz/fuzz_keyed_index $PWD/build-fuzz/corpus -max_len=20000 -max_total_time=300
// Findings are written to the work directory ($TMPDIR or /tmp, mg_fuzz_keyed_*).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "dos/console.h"
#include "dos/linux_host.h"
#include "keyed/engine.h"
#include "keyed_index_probe.h"
#include "testing/fault_host.h"
#include "work_dir.h"

namespace {
FaultHost* g_host = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine writes its files (and TACCESS.ERR) into the current directory: a private one.
  const std::string pattern = MakeFuzzWorkDir("mg_fuzz_keyed_");
  if (chdir(pattern.c_str()) != 0) {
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
