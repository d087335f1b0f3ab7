// The colour roles of NODECOMP's screen. ColourTable holds 15 text attributes; three of its slots are
// shown: slot 3 for error texts, slot 4 for labels, prompts and progress texts, slot 5 for values and
// answers. At start-up every slot is set to StartAttribute (frame/run.h), so the whole run is shown in the
// colour the screen had where the program started. Every part that writes in colour names the role.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

extern std::array<uint8_t, 15> ColourTable;

constexpr size_t kErrorColourSlot = 3;
constexpr size_t kLabelColourSlot = 4;
constexpr size_t kValueColourSlot = 5;

inline uint8_t ErrorColour() { return ColourTable[kErrorColourSlot]; }
inline uint8_t LabelColour() { return ColourTable[kLabelColourSlot]; }
inline uint8_t ValueColour() { return ColourTable[kValueColourSlot]; }
