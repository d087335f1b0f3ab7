// CRC-16 with polynomial 0x1021 and initial value 0 (no reflection, no final inversion): the checksum a
// nodelist's first line gives for the bytes after it. One table for the compiler's warnings, nlupdate's
// checks and the test-list generator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc16_table {
constexpr std::array<uint16_t, 256> Make() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : (crc << 1));
    table[i] = crc;
  }
  return table;
}
inline constexpr std::array<uint16_t, 256> kTable = Make();
}  // namespace crc16_table

// The CRC of count bytes, continued from crc.
inline uint16_t Crc16Update(const uint8_t* bytes, size_t count, uint16_t crc = 0) {
  for (size_t i = 0; i < count; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ crc16_table::kTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}
