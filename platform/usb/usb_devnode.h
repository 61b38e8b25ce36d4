// Device nodes in place of the configuration manager's (CM_Locate_DevNode,
// CM_Reenumerate_DevNode). A node is the sysfs entry of the USB device on a hub port.
// Re-enumerating it asks udev to process the device again, as `udevadm trigger --action=change`
// does: "change" is written to the entry's `uevent` file (root $QUIL_SYSFS_ROOT, else /sys).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

using CONFIGRET = DWORD;
constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_FAILURE = 0x13;

constexpr ULONG CM_REENUMERATE_RETRY_INSTALLATION = 0x2;
constexpr ULONG CM_REENUMERATE_ASYNCHRONOUS = 0x4;

// A located node: the device's sysfs entry name ("1-2.3").
struct DEVINST {
  std::string entry;
};

// The node of the device on `port` of the hub at hub_path ("\\.\1-2"); CR_NO_SUCH_DEVNODE when
// no device is plugged there.
CONFIGRET CM_Locate_DevNode(DEVINST* node, std::wstring_view hub_path, ULONG port);

// Triggers the node's "change" event; CR_FAILURE when the trigger could not be written (on a
// real machine only root may write it; udev then applies its rules on its own). udev handles
// every event asynchronously and runs the rules again, whatever the flags say.
CONFIGRET CM_Reenumerate_DevNode(const DEVINST& node, ULONG flags);

}  // namespace plat
