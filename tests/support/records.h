// Byte images of the system's records, written out field by field from their layout so that a test
// compares what the code wrote against an independent model rather than against the code's own encoder.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

// A dial table record of PHONE.MGA (49 bytes, little-endian):
//   offset  size  content
//   0       4     engine word (0 in a stored entry)
//   4       1     length of the dial text
//   5       40    dial text, zero bytes after it
//   45      2     cost: signed; -32768 means no cost was given
//   47      2     speed: bits per second; 0 means none
std::string DialRecordImage(const std::string& text, int16_t cost, uint16_t speed);

}  // namespace test_support
