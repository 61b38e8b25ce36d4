// The present USB devices as the driver checks see them, in place of the Plug and Play
// device list and the service control manager. A device and each of its interfaces is one
// entry. The adb interface (class ff, subclass 42, protocol 01) has no kernel driver: adb
// reaches it from user space through the device node, so its service is "usbfs", and that
// service runs for it when the node is accessible to the user.
#pragma once

#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace plat {

struct UsbPnpDevice {
  // "USB\VID_18D1&PID_4EE7\<serial, else sysfs name>"; an interface
  // "USB\VID_18D1&PID_4EE7&MI_01\<sysfs interface name>".
  std::wstring instance_id;
  // Most specific first: "USB\Class_ff&SubClass_42&Prot_01", "USB\Class_ff&SubClass_42",
  // "USB\Class_ff"; a device "USB\DevClass_00&SubClass_00&Prot_00" ... and "USB\COMPOSITE".
  std::vector<std::wstring> compatible_ids;
  // The driver that serves the entry (sysfs `driver`; "usbfs" for an unclaimed adb
  // interface); empty when none does.
  std::wstring service;
  // The device's node, <dev root>/bus/usb/BBB/DDD (dev root $QUIL_DEV_ROOT, else /dev).
  std::string device_node;
};

// Every present USB device and its interfaces, a device before its interfaces.
std::vector<UsbPnpDevice> GetPresentUsbDevices();

// Whether the entry's service runs: "usbfs" when the device node can be read and written
// by this user; a kernel driver when it is registered (<root>/bus/usb/drivers/<name>).
bool IsUsbServiceRunning(const UsbPnpDevice& device);

// CMP_WaitNoPendingInstallEvents: waits while udev still processes device events
// (/run/udev/queue exists; $QUIL_UDEV_QUEUE names another marker for simulated machines).
// WAIT_OBJECT_0 when none are pending, else WAIT_TIMEOUT.
DWORD CMP_WaitNoPendingInstallEvents(DWORD milliseconds);

// The folders that hold installed driver descriptions, ';'-separated as Windows' DevicePath
// value: $QUIL_DRIVER_PATH, else the udev rules folders. Their files match
// kDriverFilePattern; the driver installer writes the device's hardware id
// ("VID_18D1&PID_4EE7") into the file it installs.
std::wstring GetDriverSearchPath();
constexpr const wchar_t* kDriverFilePattern = L"*.rules";

}  // namespace plat
