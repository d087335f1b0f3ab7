/*
 * Lays out the 49-byte dial record image at the header's offsets, with cost and speed stored low
 * byte first.
 */
#include "tests/support/records.h"

namespace test_support {

std::string DialRecordImage(const std::string& text, int16_t cost, uint16_t speed) {
  std::string r(49, '\0');
  r[4] = static_cast<char>(text.size());
  r.replace(5, text.size(), text);
  r[45] = static_cast<char>(cost & 0xFF);
  r[46] = static_cast<char>((cost >> 8) & 0xFF);
  r[47] = static_cast<char>(speed & 0xFF);
  r[48] = static_cast<char>(speed >> 8);
  return r;
}

}  // namespace test_support
