// The device manager of the services program: one worker per phone the USB scan reports,
// keyed by the port the phone sits on ("%s_%d" of hub name and port). A phone that leaves
// keeps its worker in the departed map and gets it back when it returns to the same port with
// the same product id and interface table; a different phone on that port retires the old
// worker. It also holds the device-present flag the worker window sets.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/device_control.h"
#include "foundation/records/device_record.h"
#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"

class CDeviceManager : public CDHSingleton<CDeviceManager> {
 public:
  // A phone arrived: statistics "wendalapp.108.13", then present on its port.
  void AddDevice(const USBDeviceInfo& info);
  // A phone left: statistics "wendalapp.109.3", then departed from its port. Always true.
  bool DeleteDevice(const USBDeviceInfo& info);
  // Moves the port's worker between the active and the departed map (leaving: to departed).
  void UpdateDevicePresence(const USBDeviceInfo& info, bool leaving);
  // Retires every worker of both maps (the GUI's rescan request).
  void RetireAllDevices();
  // A copy of the first active device's record, or null when no phone is served.
  std::unique_ptr<DeviceRecord> IsBusy();

  // Set by the worker window: 1 on "device present", 0 on "device gone".
  void SetDevicePresent(int present);
  int GetDevicePresent();

 private:
  friend class CDHSingleton<CDeviceManager>;
  friend class DeviceManagerTest;
  using WorkerMap = std::map<std::wstring, CDeviceControl*>;

  CDeviceManager() = default;
  virtual ~CDeviceManager();

  // Caller holds lock_.
  void RetireWorker(CDeviceControl* worker);

  CDHCriticalSection lock_;
  WorkerMap active_;
  WorkerMap departed_;
  std::vector<CDeviceControl*> removal_;

  CDHCriticalSection flag_lock_;
  int device_present_ = 0;
};
