// The services program's side of the device flow: the ADB manager's resume, and
// the store-app updater that installs through the silent installer (the ADB manager's install
// queue).
#pragma once

#include "devicelink/device/device_flow_host.h"

class CDeviceFlowServices : public IDeviceFlowHost {
 public:
  void OnResume(const std::wstring& serial) override;
  void StartStoreAppUpdater() override;
};
