// One device as the device manager, its workers and the USB scan hold it; always copied by
// value.
#pragma once

#include <string>

#include "foundation/records/usb_device_info.h"
#include "platform/base/win_types.h"

// What the identification found out about the model (database and identification service).
struct DeviceExtInfo {
  std::wstring VendorName;
  std::wstring VendorComment;
  std::wstring StdModel;
  int IdentifyResult = 0;
};

// The driver of the device, as the driver search names it and the driver download fills it.
struct DeviceAuxInfo {
  // Download link of the driver package ("url" of the driver search).
  std::wstring DriverUrl;
  // Extra parameters for a package that brings its own installer program.
  std::wstring DriverParams;
  // Local path of the downloaded package.
  std::wstring PackagePath;
  // "md5" and "service" of the driver search.
  std::wstring DriverMd5;
  std::wstring DriverService;
  plat::INT64 DriverSize = 0;
};

struct DeviceRecord {
  // "%s_%d" of hub name and port (CUtilityFuncs::FormatDeviceKey).
  std::wstring Key;
  USBDeviceInfo Info;
  DeviceExtInfo Ext;
  DeviceAuxInfo Aux;
};
