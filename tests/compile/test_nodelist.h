// A small generator of nodelists in the shape of the distribution lists (zones, regions, hosts, hubs,
// nodes with Pvt/Hold/Down among them, points after some nodes, comment lines), for the tests that need
// many entries. Deterministic: the same count and seed give the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace compile_test {

// Produces exactly `entries` entry lines when `entries` is positive: every call to `line` is
// guarded by `written < entries`, and the ";" lines added before hosts are not counted.
inline std::string GenerateNodelist(int entries, uint32_t seed, bool crlf = true) {
  // All draws share this state, so the order of `next` calls fixes the bytes for a seed;
  // reordering any call changes every list.
  uint32_t state = seed * 2654435761u + 12345u;
  auto next = [&state](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    // Linear congruential step modulo 2^32; the low 8 bits are dropped before the remainder, and a
    // range of 0 would divide by zero.
    return (state >> 8) % range;
  };
  static const char* kFirst[] = {"Jo", "Pat", "Alex", "Kim", "Robin", "Sam", "Lee", "Chris", "Dana", "Max"};
  static const char* kLast[] = {"Sysop",    "Average", "Miller", "Okafor",   "Nakamura", "Svensson",
                                "Da_Silva", "Schmidt", "Dupont", "Kowalski", "Rossi",    "O'Neil"};
  // Six of ten draws give a plain node, one each Pvt, Hold or Down.
  static const char* kKeyword[] = {"", "", "", "", "", "", "Pvt", "Hold", "Down", ""};
  const std::string eol = crlf ? "\r\n" : "\n";
  // The header's CRC field is always 00000, not the body's CRC.
  std::string out = ";A Generated Nodelist for testing -- Day number 123 : 00000" + eol + ";" + eol;
  int written = 0;
  auto sysop = [&] {
    return std::string(kFirst[next(10)]) + "_" + kLast[next(12)] + (next(4) == 0 ? std::to_string(next(500)) : "");
  };
  auto line = [&](const std::string& keyword, uint32_t number) {
    out += keyword + "," + std::to_string(number) + ",Some_System_" + std::to_string(written) + ",Some_Place," +
           sysop() + ",1-555-" + std::to_string(100 + next(900)) + "-" + std::to_string(1000 + next(9000)) +
           ",9600,CM,XA,V32B" + eol;
    ++written;
  };
  for (uint32_t zone = 1; written < entries; ++zone) {
    line("Zone", zone);
    for (uint32_t region = 1; region <= 9 && written < entries; ++region) {
      line("Region", zone * 10 + region);
      // The bound calls `next` again on each test, so the count is redrawn every pass rather than
      // fixed up front.
      for (uint32_t n = 1; n <= 1 + next(3) && written < entries; ++n) line("", n);
      for (uint32_t host = 0; host < 2 + next(12) && written < entries; ++host) {
        // For example zone 1, region 1, host 0 gives (10 + 1) * 20 + 0 = 220.
        const uint32_t net = (zone * 10 + region) * 20 + host;
        out += ";" + eol;
        line("Host", net);
        uint32_t node = 1;
        for (uint32_t hub = 0; hub < 1 + next(3) && written < entries; ++hub) {
          line("Hub", node * 100);
          for (uint32_t k = 0; k < 5 + next(40) && written < entries; ++k) {
            line(kKeyword[next(10)], node++);
            for (uint32_t p = 1; p <= (next(8) == 0 ? 1 + next(3) : 0) && written < entries; ++p) line("Point", p);
          }
        }
      }
    }
  }
  // A DOS end-of-file mark (0x1A) closes the list.
  out += "\x1a";
  return out;
}

}  // namespace compile_test
