// CompileState: the working state of one compilation. It lives for one call of CompileNodelists; the
// control file processing fills the zone list and the private-list settings, the compile passes keep the
// hierarchy context of the nodelist in it (zone, region, host, hub) so that every entry is stored under
// its full address together with the system it belongs under.
#pragma once

#include <array>
#include <cstdint>

#include "text/text_util.h"

// A net and a node (of a region, host or hub).
struct NetNode {
  uint16_t net = 0;
  uint16_t node = 0;
};

struct CompileState {
  // Zones to compile; a count of 0 accepts every zone.
  uint16_t ZoneCount = 0;
  std::array<uint16_t, 255> ZoneList{};
  // (The per-node phone overrides of the control file join this state with the control-file work.)

  // The zone of the private nodelist's entries, and the system the point list's points belong under.
  uint16_t PrivateListZone = 0;
  NetAddress PointListBoss;  // zone, net and node

  // 1 numbered nodelist, 2 private nodelist, 3 point list.
  int pass = 0;

  // Entry context; all 0 at the start of the run, carried over from one pass to the next.
  uint16_t CurrentZone = 0;
  bool ZoneAccepted = false;
  uint16_t NetLevel = 0;    // 1: nets are regions' numbers, 2: hosts' numbers
  uint16_t RouteLevel = 0;  // 1: under the region, 2: under the host, 3: under the hub
  NetNode RegionAddress;
  NetNode HostAddress;
  NetNode HubAddress;
  uint16_t LastNode = 0;
};
