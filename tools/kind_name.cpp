// Entry kind names for the companion tools.
#include "tools/kind_name.h"

const char* KindName(uint8_t kind) {
  static const char* const kNames[] = {"Node", "Zone", "Region", "Host",  "Hub", "Pvt",
                                       "Hold", "Down", nullptr,  "Point", "Boss"};
  // Code 8 has a null slot, so it and every code from 11 up have no name and KindText shows them
  // as numbers.
  return kind < 11 ? kNames[kind] : nullptr;
}

std::string KindText(uint8_t kind) {
  const char* name = KindName(kind);
  return name ? std::string(name) : std::to_string(kind);
}
