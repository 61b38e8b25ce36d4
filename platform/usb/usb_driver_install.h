// The udev rule that stands for a phone's driver: it makes the device node accessible to the
// desktop user, which is what "driver in place" means here, and carries the hardware id, which
// is what the driver-file scan looks for. Driver packages hold such rules; the installer
// program (driver_rules_installer.h) puts them into the rules folder.
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

// "51-quil-18d1-4ee7.rules".
std::wstring DriverRuleFileName(WORD vendor_id, WORD product_id);

// A comment line with the hardware id ("USB\VID_18D1&PID_4EE7"), then the udev rule that
// grants the logged-in user access to the device's node.
std::string DriverRuleText(WORD vendor_id, WORD product_id);

}  // namespace plat
