// Runs the keyed engine over an index file that may be damaged in any way: opens it, searches it and steps
// through it, then (when that went without an end) adds and deletes keys and closes it. Shared by the fuzz
// target and the damaged-file regression test.
//
// Input bytes: [0] key length - 1 (mod 24), [1] flags (bit 0 duplicates allowed, bit 1 repair the
// header's page size, bit 2 also bring the header's root and free links inside the file), [2] a seed for
// the keys used, then the file itself. The file is written as "PROBE.MGX" in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ProbeResult {
  int searchEnd = -1;        // exit code of the search phase, -1 when it did not end the run
  uint16_t searchError = 0;  // DbError at its end
  bool unchanged = true;     // the file's bytes after the search phase equal the input
  int updateEnd = -1;        // the same for the update phase (-1 also when it did not run)
  uint16_t updateError = 0;
};

ProbeResult ProbeIndexBytes(const uint8_t* data, size_t size);

// The input bytes for a given file (the inverse of the layout above).
std::vector<uint8_t> ProbeInput(const std::vector<uint8_t>& file, int keyLength, bool duplicates, uint8_t flags,
                                uint8_t seed);
