// Runs the internal database rebuild over an mgnode.mga that may be damaged in any way, after a real
// compilation of a small nodelist (done once per process) and with the compiled files under their staged
// names, as a compilation runs it. Shared by the fuzz target and the damaged-database regression test.
//
// Input bytes: [0] which of four PHONE lines the control file has (bits 0..3; bit 4: mgnode.mga is left
// out), then the bytes of mgnode.mga.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DatabaseProbeResult {
  int end = -1;         // exit code the rebuild ended the run with; -1 when it returned
  uint16_t error = 0;   // DbError at the end
  std::string problem;  // empty when every promise held; else what broke
};

// The promises: the rebuild returns or ends with exit code 1; mgnode.mga in place is never touched (the
// rebuild works on the staged copy); when the rebuild returned, every record of the mail system's own
// (live, no "4" in its tag, the only one at its address) is still in the staged copy, byte for byte.
DatabaseProbeResult ProbeInternalDatabase(const uint8_t* data, size_t size);

// The input for a database file and a choice of PHONE lines.
std::vector<uint8_t> DatabaseProbeInput(const std::vector<uint8_t>& file, uint8_t phoneLines);
// A sound database of own records and records made for PHONE lines, with a freed slot (a seed).
std::vector<uint8_t> SoundDatabase();
