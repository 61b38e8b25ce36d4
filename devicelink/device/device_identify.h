// Decides what kind of device a plugged-in USB device is: the shipped database first, then,
// while that leaves it unclassified, the device identification service.
#pragma once

#include "foundation/records/device_record.h"
#include "foundation/records/platform_codes.h"

class CDeviceIdentify {
 public:
  CDeviceIdentify() = default;
  virtual ~CDeviceIdentify() = default;

  // The database chain, then the web query while the platform is still 0.
  void Identify(DeviceRecord& record);
  void IdentifyLocal(DeviceRecord& record);

  // Interface tests over at most 50 entries, ending at the first class 0.
  static bool HasAdbInterface(const USBDeviceInfo& info);
  static bool HasCdcWmcInterface(const USBDeviceInfo& info);
  static bool HasIadInterface(const USBDeviceInfo& info);

 private:
  // The identification service's "result" for the device; 0 when it gave none.
  static int QueryIdentifyService(const USBDeviceInfo& info);
};
