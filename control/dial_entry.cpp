/*
 * Packs a DialEntry into its fixed 49 bytes and unpacks them again; both directions cut the text
 * at 40 characters and keep numbers low byte first.
 */
#include "control/dial_entry.h"

DialRecordBytes EncodeDialEntry(const DialEntry& entry) {
  DialRecordBytes out{};
  const int n = entry.DialText.length() > 40 ? 40 : entry.DialText.length();
  out[4] = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) out[static_cast<size_t>(5 + i)] = entry.DialText[i];
  // The cast keeps the bit pattern, so kNoCost (-32768) is stored as 0x8000: bytes 0x00, 0x80.
  const uint16_t cost = static_cast<uint16_t>(entry.Cost);
  out[45] = static_cast<uint8_t>(cost & 0xFF);
  out[46] = static_cast<uint8_t>(cost >> 8);
  out[47] = static_cast<uint8_t>(entry.Speed & 0xFF);
  out[48] = static_cast<uint8_t>(entry.Speed >> 8);
  return out;
}

DialEntry DecodeDialEntry(const uint8_t* bytes) {
  DialEntry entry;
  const int n = bytes[4] > 40 ? 40 : bytes[4];
  entry.DialText.Assign(std::string_view(reinterpret_cast<const char*>(bytes + 5), static_cast<size_t>(n)));
  // The same pattern comes back: 0x00 | 0x80 << 8 gives 0x8000, which reads as -32768.
  entry.Cost = static_cast<int16_t>(static_cast<uint16_t>(bytes[45] | (bytes[46] << 8)));
  entry.Speed = static_cast<uint16_t>(bytes[47] | (bytes[48] << 8));
  return entry;
}
