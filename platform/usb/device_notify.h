// Device-change notifications, in place of the ones Windows sends to top-level windows: a
// listener thread reads the kernel's uevents (NETLINK_KOBJECT_UEVENT) and, for every event of
// the USB subsystem, posts WM_DEVICECHANGE with DBT_DEVNODES_CHANGED to each registered window.
#pragma once

#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

struct DevNotifyTag;
using HDEVNOTIFY = DevNotifyTag*;

// Registers a window for device-change notifications; the first registration starts the
// listener. Where uevents cannot be read (no netlink), registration still succeeds and only
// SimulateDeviceChange notifies.
HDEVNOTIFY RegisterDeviceNotification(HWND hwnd);
// Ends a registration; the last one stops and joins the listener.
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

// Notifies every registered window as a USB uevent would (tests, simulated machines).
void SimulateDeviceChange();

// Whether a uevent message ("ACTION@DEVPATH", then "KEY=VALUE" fields, each ended by a zero
// byte) is one of the USB subsystem.
bool IsUsbUevent(std::string_view message);

}  // namespace plat
