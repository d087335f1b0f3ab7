/*
 * Fills the control values as an empty control file leaves them, taking the private-list zone and
 * point-list boss from the own address.
 */
#include "compile/control_standin.h"

#include "frame/system_file.h"
#include "keyed/engine.h"

void ProcessControlFile(CompileState& state) {
  const NetAddress& own = SystemConfig.OwnAddress;
  state.ZoneCount = 0;
  state.PrivateListZone = own.zone;
  state.PointListBoss = NetAddress{own.zone, own.net, own.node, 0};
  SwePulse = 0;
  ModemValue = 0;
}
