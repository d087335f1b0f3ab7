// The nodelist check (nodecomp --check): a nodelist or point list measured against the nodelist format
// as hubs and coordinators assemble it, every problem reported on its line. Nothing is compiled and no
// settings are needed.
//
// A line is a comment when it begins with ';'; empty lines are passed over. Every other line is an entry:
// fields separated by commas, the first a keyword (Zone, Region, Host, Hub, Pvt, Hold, Down, Point, Boss,
// any case) or empty, the second the number, then name, location, system operator, phone, speed and
// flags. Reported:
//  - an unknown keyword; a number field that is not a number (or is larger than 65535);
//  - fewer than seven fields (a Boss line of a point list holds just the keyword and the boss address);
//  - blanks inside a field (the format writes them as '_');
//  - the same address twice (both lines named); addresses follow the list's hierarchy: Zone z is z:z/0,
//    Region and Host n are z:n/0, Hub and node entries net/n, a Point the point of the node before it,
//    and after "Boss,z:n/f" plain entries and points are points of that node; a Zone line is compared
//    with Zone lines only (Zone z and Region z often name one coordinator);
//  - a speed that is not a number;
//  - characters outside printable code page 437 (control characters);
//  - a byte-order mark, text after the end-of-file mark (0x1A);
//  - on line 1, a stated CRC that the text does not give (see nodelist_lines.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CheckProblem {
  uint32_t line = 0;
  std::string text;
};

// Fed the bytes of one file in pieces of any size; Finish gives the problems in line order.
class NodelistCheck {
 public:
  NodelistCheck();
  ~NodelistCheck();
  NodelistCheck(const NodelistCheck&) = delete;
  NodelistCheck& operator=(const NodelistCheck&) = delete;

  void Feed(const uint8_t* bytes, size_t count);
  std::vector<CheckProblem> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole check of a text held in memory.
std::vector<CheckProblem> CheckNodelistText(std::string_view text);
