// A nodelist as lines, beside the token reader: what the warnings of a compilation and the nodelist check
// look at. The token reader (nodelist_reader.h) decides what is compiled; nothing here changes what it
// reads.
//
// Lines end in CR LF, a lone LF or a lone CR; a last line without a line end is still a line. The text
// ends at its first end mark (0x1A) or at the end of the file. Line numbers count from 1.
//
// The first line of a distributed nodelist ends in a 5-digit number, the CRC-16 (polynomial 0x1021,
// initial value 0, no reflection: CRC-16/XMODEM) of every byte after the first line up to the end mark,
// the lines ended by CR LF as the list is distributed. The CRC is taken twice: over the bytes as they
// are, and with every line end counted as CR LF; a list holds its CRC when either gives the stated one,
// so a list whose line ends were converted on the way (or one written with LF line ends and its CRC
// over them) is not taken for a damaged one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nodelist_text {

constexpr uint8_t kEndMark = 0x1A;
// Bytes of a line kept for the rules; the rest of a longer line is passed over (and only counted).
constexpr size_t kKeptLineBytes = 1024;

// CRC-16/XMODEM of the bytes, continuing from crc.
uint16_t Crc16(const uint8_t* bytes, size_t count, uint16_t crc = 0);

struct Line {
  uint32_t number = 0;
  std::string_view text;  // at most kKeptLineBytes
  bool cut = false;       // the line was longer than the text kept
};

// Splits a text given in pieces of any size into lines and computes its CRC on the way.
class LineSplitter {
 public:
  using Sink = std::function<void(const Line&)>;
  explicit LineSplitter(Sink sink) : sink_(std::move(sink)) {}

  void Feed(const uint8_t* bytes, size_t count);
  // The end of the file: delivers a last line without a line end.
  void Finish();

  // After Finish: the CRC stated on the first line (stated false when it ends in no 5-digit number; the
  // value may exceed 65535 and then never holds), and the CRC the text after the first line gives, with
  // its line ends as CR LF (textCrc) and as they are (rawCrc).
  bool stated = false;
  uint32_t statedCrc = 0;
  uint16_t textCrc = 0;
  uint16_t rawCrc = 0;
  // True when a CRC is stated and the text does not give it.
  bool CrcFails() const { return stated && statedCrc != textCrc && statedCrc != rawCrc; }
  // The line of the first byte other than a line end after the end mark, or 0.
  uint32_t textAfterEndMark = 0;
  uint32_t lines = 0;

 private:
  void EndLine();
  void CrcByte(uint8_t c) { textCrc = Crc16(&c, 1, textCrc); }
  void RawCrcByte(uint8_t c) { rawCrc = Crc16(&c, 1, rawCrc); }

  Sink sink_;
  std::string line_;
  bool cut_ = false;
  bool afterCr_ = false;   // the last byte was a CR: an LF now completes its line end
  bool ended_ = false;     // the end mark was met
  bool lineOpen_ = false;  // bytes of a line without its end yet
  uint32_t number_ = 1;    // the number of the line being collected
};

// The fields of a line as the token reader sees them: runs of characters other than commas (empty
// fields are no fields); the first kMaxTokens of them.
constexpr size_t kMaxTokens = 6;
struct TokenList {
  std::string_view token[kMaxTokens];
  size_t count = 0;
};
TokenList Tokens(std::string_view line);
// The fields of a line split at every comma, empty ones included.
std::vector<std::string_view> Fields(std::string_view line);

// True when the text is one or more decimal digits and nothing else.
bool AllDigits(std::string_view text);

// The entry keywords of the nodelist format, as written (Zone, Region, Host, Hub, Pvt, Hold, Down,
// Point, Boss), compared without regard to case.
bool IsNodelistKeyword(std::string_view field);

}  // namespace nodelist_text
