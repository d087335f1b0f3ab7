/*
 * Clears the settings, then takes the private list's zone and the point list's boss from the own
 * address.
 */
#include "control/control_standin.h"

#include "frame/system_file.h"

void ProcessControlFile(ControlSettings& settings) {
  const NetAddress& own = SystemConfig.OwnAddress;
  settings = ControlSettings{};
  settings.PrivateListZone = own.zone;
  settings.PointListBoss = NetAddress{own.zone, own.net, own.node, 0};
}
