// The USB manager's pending list: what the host-controller comparison filed since the last
// scan, as DeviceRecords whose change kind says arrived, changed or removed. Per phone only its
// last record counts: an arrival or a change replaces the phone's pending arrival or change, and
// a removal cancels them (an arrival and a removal between two scans leave nothing).
#pragma once

#include <vector>

#include "foundation/base/sync_objects.h"
#include "foundation/records/device_record.h"

class CPendingDevices {
 public:
  void AddArrival(const USBDeviceInfo& info);
  void AddChange(const USBDeviceInfo& info);
  void AddRemoval(const USBDeviceInfo& info);

  // Every record, leaving the list empty.
  std::vector<DeviceRecord> Take();
  // Every record; the list stays as it is.
  std::vector<DeviceRecord> Copy();
  // Stores the identification made on a copy into the pending record of the same reading, so a
  // later scan does not identify the device again.
  void KeepIdentification(const DeviceRecord& identified);

 private:
  // The phone's pending arrival or change; caller holds lock_.
  std::vector<DeviceRecord>::iterator FindPresent(const USBDeviceInfo& info);

  CDHCriticalSection lock_;
  std::vector<DeviceRecord> records_;
};
