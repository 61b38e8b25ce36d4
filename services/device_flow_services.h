// The services program's side of the device flow: the ADB manager's executor and resume, and
// the store-app updater that installs through the silent installer.
#pragma once

#include "devicelink/device_flow_host.h"

class CDeviceFlowServices : public IDeviceFlowHost {
 public:
  CAdbExecutor* Executor() override;
  void OnResume(const std::wstring& serial) override;
  void StartStoreAppUpdater() override;
};
