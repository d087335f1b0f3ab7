/*
 * Checks nodelist text for problems, each tied to a line number. Bytes go through Feed into a line
 * splitter, which hands each line to State::OnLine; that reports unprintable characters, then
 * splits non-comment lines into fields for Entry. Entry checks keyword, blanks, field count, speed
 * and number, and tracks the zone, net, last node and Boss context, so that every entry gets a
 * full address for the duplicate check. Finish adds the CRC and end-mark findings and sorts
 * everything by line.
 */
#include "compile/nodelist_check.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "compile/nodelist_lines.h"

namespace {

using nodelist_text::AllDigits;

const char* const kFieldNames[] = {"keyword", "number", "name", "location", "system operator", "phone", "speed"};

// Positions 0 to 6 are named; position 7 and beyond are all "flags".
std::string FieldName(size_t index) {
  if (index < sizeof kFieldNames / sizeof kFieldNames[0]) return kFieldNames[index];
  return "flags";
}

// The shown form of a field: at most 40 characters between single quotes.
std::string Quoted(std::string_view text) {
  // Control characters become '?' so the message stays printable; a 50-character field shows its
  // first 40 characters followed by "...'".
  std::string shown(text.substr(0, 40));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return "'" + shown + (text.size() > 40 ? "...'" : "'");
}

// A number of up to five digits and at most 65535, or -1.
long NumberValue(std::string_view text) {
  // The length test comes before the sum, so at most 99999 is built: "00080" gives 80, "65536"
  // gives -1.
  if (!AllDigits(text) || text.size() > 5) return -1;
  long value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value <= 65535 ? value : -1;
}

// "z:n/f", each part a number; false when the text is no such address.
bool ParseBossAddress(std::string_view text, uint16_t* zone, uint16_t* net, uint16_t* node) {
  const size_t colon = text.find(':');
  const size_t slash = text.find('/');
  // The colon must come before the slash: "2:250/10" gives 2, 250 and 10, while "250/10:2" is
  // rejected.
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return false;
  const long z = NumberValue(text.substr(0, colon));
  const long n = NumberValue(text.substr(colon + 1, slash - colon - 1));
  const long f = NumberValue(text.substr(slash + 1));
  if (z < 0 || n < 0 || f < 0) return false;
  *zone = static_cast<uint16_t>(z);
  *net = static_cast<uint16_t>(n);
  *node = static_cast<uint16_t>(f);
  return true;
}

std::string AddressText(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  std::string text = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  // Point 0 is left out, so a node shows as "2:250/10" and a point as "2:250/10.1".
  if (point != 0) text += "." + std::to_string(point);
  return text;
}

std::string LowerKeyword(std::string_view field) {
  std::string k(field);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return k;
}

// Zero-padded to five digits, so 123 shows as "00123".
std::string Crc(uint32_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits;
}

}  // namespace

// The splitter's callback captures this, so State stays at one address behind NodelistCheck's
// pointer.
struct NodelistCheck::State {
  std::vector<CheckProblem> problems;
  nodelist_text::LineSplitter split{[this](const nodelist_text::Line& line) { OnLine(line); }};
  // The hierarchy the addresses follow.
  uint16_t zone = 0, net = 0, lastNode = 0;
  // Set by a valid Boss line and cleared by Zone, Region and Host; while set, every entry except
  // Hub becomes a point of the boss.
  bool underBoss = false;
  uint16_t bossZone = 0, bossNet = 0, bossNode = 0;
  std::unordered_map<uint64_t, uint32_t> seen;  // address -> the line that first listed it
  // Zone entries have their own map, so that the Zone and the Region of the same number don't
  // count as the same address.
  std::unordered_map<uint64_t, uint32_t> seenZones;

  void Problem(uint32_t line, std::string text) { problems.push_back({line, std::move(text)}); }

  void OnLine(const nodelist_text::Line& line) {
    std::string_view text = line.text;
    if (line.number == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") {
      Problem(1, "a byte-order mark (EF BB BF) stands before the first field");
      text.remove_prefix(3);
    }
    // Only the first such character of a line is reported, with a 1-based column counted after any
    // stripped mark.
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c == 0x7F) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", c);
        Problem(line.number, std::string("character ") + code + " (column " + std::to_string(i + 1) +
                                 ") is outside printable code page 437");
        break;
      }
    }
    // This runs after the character scan, so comment lines are still checked for control
    // characters.
    if (text.empty() || text[0] == ';') return;
    Entry(line.number, nodelist_text::Fields(text));
  }

  void Entry(uint32_t lineNumber, const std::vector<std::string_view>& fields) {
    const std::string keyword = LowerKeyword(fields[0]);
    // An empty first field counts as known and falls through to a plain node entry.
    const bool known = keyword.empty() || nodelist_text::IsNodelistKeyword(keyword);
    if (!known) Problem(lineNumber, "unknown keyword " + Quoted(fields[0]));
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].find(' ') != std::string_view::npos) {
        Problem(lineNumber, "blanks inside the " + FieldName(i) + " field " + Quoted(fields[i]));
        break;
      }
    }
    const std::string_view number = fields.size() > 1 ? fields[1] : std::string_view();
    // A Boss line skips the field-count and speed checks; an unparsable one leaves the previous
    // boss in force.
    if (keyword == "boss") {
      uint16_t z = 0, n = 0, f = 0;
      if (!ParseBossAddress(number, &z, &n, &f)) {
        Problem(lineNumber, "boss address " + Quoted(number) + " is not an address (zone:net/node)");
        return;
      }
      underBoss = true;
      bossZone = z;
      bossNet = n;
      bossNode = f;
      return;
    }
    if (fields.size() < 7)
      Problem(lineNumber, std::to_string(fields.size()) + " field" + (fields.size() == 1 ? "" : "s") +
                              " where an entry needs at least 7");
    if (fields.size() > 6 && !AllDigits(fields[6]))
      Problem(lineNumber, "speed " + Quoted(fields[6]) + " is not a number");
    // "70000" is all digits and reported as too large, "12a" as not a number; either way the line
    // takes no part in the address tracking.
    const long value = NumberValue(number);
    if (value < 0) {
      if (AllDigits(number))
        Problem(lineNumber, "number " + Quoted(number) + " is larger than 65535");
      else
        Problem(lineNumber, "number " + Quoted(number) + " is not a number");
      return;
    }
    // An unknown keyword has no place in the hierarchy, so its address is not recorded.
    if (!known) return;
    const uint16_t n = static_cast<uint16_t>(value);
    uint16_t z = zone, netOf = net, node = 0, point = 0;
    // A Zone line sets both zone and net to its number, so Zone 2 is entry 2:2/0.
    if (keyword == "zone") {
      zone = z = n;
      net = netOf = n;
      underBoss = false;
    } else if (keyword == "region" || keyword == "host") {
      net = netOf = n;
      underBoss = false;
    } else if (underBoss && (keyword != "hub")) {
      z = bossZone;
      netOf = bossNet;
      node = bossNode;
      point = n;
    } else if (keyword == "point") {
      node = lastNode;
      point = n;
    } else {
      node = n;
      lastNode = n;
    }
    // A zone's entry is z:z/0, and the region of the same number often has the same coordinator: a Zone
    // line is compared with Zone lines only.
    const uint64_t key = (static_cast<uint64_t>(z) << 48) | (static_cast<uint64_t>(netOf) << 32) |
                         (static_cast<uint64_t>(node) << 16) | point;
    // Each part takes 16 bits: 2:250/10.1 packs as 2<<48 | 250<<32 | 10<<16 | 1.
    const auto [it, added] = (keyword == "zone" ? seenZones : seen).emplace(key, lineNumber);
    // emplace keeps the first line number, so every later repeat names the first listing.
    if (!added)
      Problem(lineNumber, "address " + AddressText(z, netOf, node, point) + " listed twice: first on line " +
                              std::to_string(it->second));
  }
};

NodelistCheck::NodelistCheck() : state_(std::make_unique<State>()) {}
NodelistCheck::~NodelistCheck() = default;

void NodelistCheck::Feed(const uint8_t* bytes, size_t count) { state_->split.Feed(bytes, count); }

// The CRC and end-mark problems are added last; the stable sort moves them into line order and
// keeps the found order among problems of the same line.
std::vector<CheckProblem> NodelistCheck::Finish() {
  State& s = *state_;
  s.split.Finish();
  if (s.split.CrcFails())
    s.Problem(1,
              "the first line states the CRC " + Crc(s.split.statedCrc) + ", the list gives " + Crc(s.split.textCrc));
  // Holds the line number of that text; 0 means none.
  if (s.split.textAfterEndMark != 0) s.Problem(s.split.textAfterEndMark, "text after the end-of-file mark (0x1A)");
  std::stable_sort(s.problems.begin(), s.problems.end(),
                   [](const CheckProblem& a, const CheckProblem& b) { return a.line < b.line; });
  return std::move(s.problems);
}

// Feeds the whole text in one call, then finishes.
std::vector<CheckProblem> CheckNodelistText(std::string_view text) {
  NodelistCheck check;
  check.Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return check.Finish();
}
