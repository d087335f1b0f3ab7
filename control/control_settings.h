// ControlSettings: everything the control file MGNODE.CTL decides for one compilation, handed as one value
// from the control-file step to the compile passes, the index build (the stamp's SWEPULSE and MODEM
// values) and the internal database rebuild (the phone overrides).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "text/counted_string.h"
#include "text/text_util.h"

// One valid PHONE line: the node and the number the mail system is to dial for it.
struct PhoneOverride {
  NetAddress address;          // zone, net, node, point
  CountedString number{40};    // empty: the line gave no number (the rebuild ignores such an override)
  uint16_t line = 0;           // the line of MGNODE.CTL it came from (for warnings)
};

struct ControlSettings {
  // Zones to compile (USE ZONE); a count of 0 accepts every zone.
  uint16_t ZoneCount = 0;
  std::array<uint16_t, 255> ZoneList{};

  // The zone of the private nodelist's entries, and the system the point list's points belong under.
  uint16_t PrivateListZone = 0;
  NetAddress PointListBoss;  // zone, net and node

  // Lists incorporated into MGNET.PVT and MGPOINT.PVT by PVTLIST and POINTLIST lines.
  uint16_t PrivateListCount = 0;
  uint16_t PointListCount = 0;

  // The PHONE lines, in the order of the file.
  std::vector<PhoneOverride> PhoneOverrides;

  // Recorded in the node index stamp for the rest of the mail system.
  uint8_t SwePulse = 0;
  uint16_t ModemValue = 0;

  // Set when incorporating a list changed a nodelist source: the sources are compiled in full, without
  // the question that a change of the control file alone asks.
  bool CompileNodelist = false;
  bool SourcesChanged = false;
};
