// The udev rule that stands for a phone's driver: it makes the device node accessible to the
// desktop user, which is what "driver in place" means here, and carries the hardware id, which
// is what the driver-file scan looks for. The rule is always the system's own, built from the
// ids; a driver package only names the ids (driver_rules_installer.h installs the rules).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"

namespace plat {

// The ids a package's rule is for: a vendor, and one of its products or all of them.
struct DriverRuleIds {
  WORD vendor_id = 0;
  std::optional<WORD> product_id;
  bool operator==(const DriverRuleIds&) const = default;
};

// "51-quil-18d1-4ee7.rules".
std::wstring DriverRuleFileName(WORD vendor_id, WORD product_id);

// A comment line with the hardware id ("USB\VID_18D1&PID_4EE7"), then the udev rule that grants
// the logged-in user access to that one device's node.
std::string DriverRuleText(WORD vendor_id, WORD product_id);

// A USB id written as four hex digits ("18d1", "4EE7"); false for anything else.
bool ParseUsbId(std::string_view text, WORD* value);

// The ids a package's rules text names, in order and without repeats. Blank lines and comments
// are allowed; every other line must only match USB devices by their ids and grant access:
// SUBSYSTEM=="usb", ATTR{idVendor}/ATTRS{idVendor}=="hhhh" (required), the same for idProduct,
// MODE="<octal>", GROUP="<name>", TAG+="uaccess". Anything else (RUN, PROGRAM, other keys or
// values, a line without a vendor) refuses the whole text: false.
bool DriverPackageIds(std::string_view rules_text, std::vector<DriverRuleIds>* ids);

}  // namespace plat
