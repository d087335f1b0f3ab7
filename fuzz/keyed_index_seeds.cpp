// Writes a seed corpus for fuzz_keyed_index: sound index files of several key lengths and shapes, in the
// probe's input layout. Usage: keyed_index_seeds <directory>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dos/console.h"
#include "keyed/engine.h"
#include "keyed_index_probe.h"
#include "tests/support/files.h"

// For each shape, builds SEED.MGX with the engine, adds its keys and deletes some, closes it,
// wraps its bytes with ProbeInput and writes them as seedN, then removes SEED.MGX. Returns 2
// without writing anything when the directory is not the only argument.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: keyed_index_seeds <directory>\n");
    return 2;
  }
  const std::string out = argv[1];
  ConsoleInit();
  EngineInit();
  DatabaseOpen = true;
  struct Shape {
    int keyLength;
    bool duplicates;
    int keys;
    int deletes;
  };
  const Shape shapes[] = {{1, true, 40, 0},    {4, false, 33, 0},   {4, false, 120, 30},
                          {8, true, 300, 100}, {14, false, 200, 0}, {24, true, 60, 20}};
  int n = 0;
  for (const Shape& s : shapes) {
    const std::string name = "SEED.MGX";
    IndexFile f;
    IndexCreate(f, name, static_cast<uint8_t>(s.keyLength), s.duplicates);
    uint32_t state = 1;
    for (int i = 0; i < s.keys; ++i) {
      // The same generator step as the probe's keys; it sets both the key's two digits and its
      // data reference.
      state = state * 1103515245u + 12345u;
      char text[16];
      // One of the eight characters by position, then two digits: i = 4 gives a key like "A37",
      // three characters long whatever the key length.
      std::snprintf(text, sizeof text, "%c%02u", "0123ABCZ"[i % 8], (state >> 16) % 100);
      CountedString key(text);
      KeyAdd(f, static_cast<int32_t>(state % 70000), key);
    }
    // Each pass steps once with a fresh key and reference, and only even passes with DbOk delete
    // what it found, so 30 passes delete at most 15 keys.
    for (int i = 0; i < s.deletes; ++i) {
      state = state * 1103515245u + 12345u;
      CountedString key;
      int32_t ref = 0;
      KeyNext(f, ref, key);
      if (i % 2 == 0 && DbOk) {
        KeyDelete(f, ref, key);
      }
    }
    IndexClose(f);
    const std::vector<uint8_t> input =
        ProbeInput(test_support::ReadFileBytes(name), s.keyLength, s.duplicates, 0, static_cast<uint8_t>(n));
    std::ofstream seed(out + "/seed" + std::to_string(n++), std::ios::binary);
    seed.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    // The name is reused by the next shape, which creates it anew.
    unlink(name.c_str());
  }
  std::printf("%d seeds written to %s\n", n, out.c_str());
  return 0;
}
