// CompileState: the working state of one compilation. It lives for one call of CompileNodelists and holds
// what the control file decided for this compilation, the stamp the new node index gets, and the pass
// context: which source is read and the hierarchy of the nodelist (zone, region, host, hub), so that
// every entry is stored under its full address together with the system it belongs under.
#pragma once

#include <cstdint>

#include "control/control_settings.h"
#include "keyed/stamp.h"
#include "text/text_util.h"

// A net and a node (of a region, host or hub).
struct NetNode {
  uint16_t net = 0;
  uint16_t node = 0;
};

struct CompileState {
  // Zone list, private-list zone, point-list boss, phone overrides, SWEPULSE and MODEM.
  ControlSettings Control;
  // The stamp of the new node index: the previous compilation's zones, grown by every zone the passes
  // accept (MaxZone, ZoneSet); the source extension and the control values are set before the build.
  DatabaseStamp Stamp;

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

  // Entries stored by the pass being read (or last read).
  uint32_t PassEntries = 0;
};
