// The names of the entry kinds of node records and index keys, as the companion tools show them.
#pragma once

#include <cstdint>
#include <string>

// The name of a kind code (Node, Zone, Region, Host, Hub, Pvt, Hold, Down, Point, Boss); nullptr for a code
// without a name.
const char* KindName(uint8_t kind);
// The name of a kind code, or the code in decimal when it has none.
std::string KindText(uint8_t kind);
