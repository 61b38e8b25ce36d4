// Driver installation in DPInst's place. The program "DPInst" in the program folder (the name
// that "DPInst.exe" and "DPInst64.exe" map to) takes DPInst's command line
//   DPInst /F /PATH "<package folder>" /SE /SW /LM
// and installs the package found there: for every hardware id "VID_xxxx&PID_xxxx" that the
// package's *.inf files name, it writes DriverRuleText into DriverRuleFileName in the first
// folder of GetDriverSearchPath() (usb_pnp.h) and has udev reload its rules and re-apply them
// to USB devices. Exit code 0 when every rule was written, else 1. The rule makes the device
// node accessible to the desktop user, which is what "driver in place" means here, and
// carries the hardware id, which is what the driver-file scan looks for.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace plat {

// "51-quil-18d1-4ee7.rules".
std::wstring DriverRuleFileName(WORD vendor_id, WORD product_id);

// A comment line with the hardware id ("USB\VID_18D1&PID_4EE7"), then the udev rule that
// grants the logged-in user access to the device's node.
std::string DriverRuleText(WORD vendor_id, WORD product_id);

}  // namespace plat
