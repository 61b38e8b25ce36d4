// CD-ROM drives that USB devices present (the virtual driver disc of some phones), read from
// sysfs: <root>/block/sr* (root $QUIL_SYSFS_ROOT, else /sys), each resolved to the USB device
// above it.
#pragma once

#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace plat {

struct CdRomDrive {
  std::wstring serial;       // serial number of the USB device the drive belongs to
  std::wstring device_path;  // the drive's sysfs folder
};

// Drives in name order; drives not on a USB device are left out.
std::vector<CdRomDrive> ListCdRomDrives();

enum class EjectResult { kEjected, kOpenFailed, kEjectFailed };

// Takes the drive away from the system (its SCSI device's "delete" attribute). On failure
// GetLastError holds the system's error number.
EjectResult EjectCdRom(const std::wstring& device_path);

}  // namespace plat
