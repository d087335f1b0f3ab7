#include "compile/nodelist_lines.h"

#include "text/crc16.h"

namespace nodelist_text {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

}  // namespace

uint16_t Crc16(const uint8_t* bytes, size_t count, uint16_t crc) { return Crc16Update(bytes, count, crc); }

void LineSplitter::EndLine() {
  ++lines;
  if (number_ == 1) {
    // The stated CRC: the first line ends (blanks and tabs aside) in exactly five digits.
    std::string_view first = line_;
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
    size_t digits = 0;
    while (digits < first.size() && digits < 6 && first[first.size() - 1 - digits] >= '0' &&
           first[first.size() - 1 - digits] <= '9')
      ++digits;
    if (digits == 5 && !cut_) {
      stated = true;
      for (size_t i = first.size() - 5; i < first.size(); ++i)
        statedCrc = statedCrc * 10 + static_cast<uint32_t>(first[i] - '0');
    }
  }
  sink_(Line{number_, line_, cut_});
  line_.clear();
  cut_ = false;
  lineOpen_ = false;
  ++number_;
}

void LineSplitter::Feed(const uint8_t* bytes, size_t count) {
  size_t i = 0;
  while (i < count) {
    if (!ended_) {
      // A run of ordinary bytes at once: into the line (as far as it is kept) and into both CRCs.
      size_t j = i;
      while (j < count && bytes[j] != kCr && bytes[j] != kLf && bytes[j] != kEndMark) ++j;
      if (j > i) {
        afterCr_ = false;
        lineOpen_ = true;
        if (number_ > 1) {
          textCrc = Crc16(bytes + i, j - i, textCrc);
          rawCrc = Crc16(bytes + i, j - i, rawCrc);
        }
        const size_t room = kKeptLineBytes - line_.size();
        const size_t take = j - i < room ? j - i : room;
        line_.append(reinterpret_cast<const char*>(bytes + i), take);
        if (take < j - i) cut_ = true;
        i = j;
        continue;
      }
    }
    const uint8_t c = bytes[i++];
    if (ended_) {
      if (c == kCr || c == kLf) {
        if (c == kLf && afterCr_) {
          afterCr_ = false;
          continue;
        }
        afterCr_ = c == kCr;
        ++number_;
      } else if (c != kEndMark && textAfterEndMark == 0) {
        textAfterEndMark = number_;
      }
      continue;
    }
    if (c == kEndMark) {
      // The line the mark stands on ends with it; what follows the mark is still on that line.
      const uint32_t markLine = number_;
      if (lineOpen_) EndLine();
      number_ = markLine;
      ended_ = true;
      afterCr_ = false;
      continue;
    }
    if (c == kLf && afterCr_) {  // the second half of CR LF: the line ended with the CR
      afterCr_ = false;
      if (number_ > 2) RawCrcByte(c);
      continue;
    }
    // A line end: CR or a lone LF. In the CR LF form of the text every line end is CR LF.
    afterCr_ = c == kCr;
    if (number_ > 1) {
      RawCrcByte(c);
      CrcByte(kCr);
      CrcByte(kLf);
    }
    lineOpen_ = true;
    EndLine();
  }
}

void LineSplitter::Finish() {
  if (!ended_ && lineOpen_) EndLine();
  ended_ = true;
}

TokenList Tokens(std::string_view line) {
  TokenList tokens;
  size_t i = 0;
  while (i < line.size() && tokens.count < kMaxTokens) {
    while (i < line.size() && line[i] == ',') ++i;
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && line[i] != ',') ++i;
    tokens.token[tokens.count++] = line.substr(start, i - start);
  }
  return tokens;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsNodelistKeyword(std::string_view field) {
  static const char* const kKeywords[] = {"zone", "region", "host", "hub", "pvt", "hold", "down", "point", "boss"};
  for (const char* k : kKeywords) {
    const std::string_view word(k);
    if (word.size() != field.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) {
      const char c = field[i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == word[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace nodelist_text
