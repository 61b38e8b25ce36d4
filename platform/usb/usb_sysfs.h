// Reading the sysfs USB tree: shared by the hub access and the device list of this layer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace plat::usb_sysfs {

// <root>/bus/usb/devices, root $QUIL_SYSFS_ROOT else /sys.
std::string DevicesDir();
// <root>/bus/usb/drivers.
std::string DriversDir();
// The device node of a device: <dev root>/bus/usb/BBB/DDD, dev root $QUIL_DEV_ROOT else /dev.
std::string DeviceNodePath(unsigned bus, unsigned devnum);

// A sysfs device name this layer accepts: "usbN", or "B-p" with ".p" repeated.
bool IsDeviceName(const std::string& name);

// An attribute's text without its one trailing newline; nothing when it cannot be read.
std::optional<std::string> ReadText(const std::string& path);
// An attribute read as a number in the given base; nothing when missing or not a number.
std::optional<unsigned long> ReadNumber(const std::string& path, int base);
// A binary attribute whole; empty when it cannot be read.
std::vector<BYTE> ReadBytes(const std::string& path);

// The descriptors file cut into its device descriptor (18 bytes) and configurations.
struct Descriptors {
  std::vector<BYTE> device;
  std::vector<std::vector<BYTE>> configurations;
};
// Nothing when the file is missing or shorter than a device descriptor.
std::optional<Descriptors> ReadDescriptors(const std::string& device_dir);

}  // namespace plat::usb_sysfs
