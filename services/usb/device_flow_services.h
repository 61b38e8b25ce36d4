// The services program's side of the device flow: the ADB manager's resume, the connected event
// in order with the shared device slot (device_slot.h), and the store-app updater that installs
// through the silent installer (the ADB manager's install queue).
#pragma once

#include "devicelink/device/device_flow_host.h"

class CDeviceFlowServices : public IDeviceFlowHost {
 public:
  void OnResume(const std::wstring& serial) override;
  bool SendConnectedEvent(const USBDeviceInfo& phone, const unsigned char* message, plat::DWORD size) override;
  int CountEarlierRunTasks() override;
  void StartStoreAppUpdater() override;
};
