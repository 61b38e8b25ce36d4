/*
 * Registers a simulated phone with the device manager, then starts an ADB manager and resumes it
 * on that serial, polling until the agent is ready.
 */
#include "services/tests/support/manager_on_phone.h"

#include "devicelink/adb/adb_executor.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"
#include "services/usb/device_manager.h"

std::unique_ptr<CAdbManager> StartManagerOnPhone(const std::string& serial) {
  USBDeviceInfo info;
  info.SerialNum = plat::Utf8ToWide(serial);
  info.UsbCtrlName = L"\\\\.\\usb1";
  info.UsbPort = 1;
  CDeviceManager::GetInstance()->AddDevice(info);
  CAdbExecutor::SetBootCompletedValue(1);
  AdbManagerOptions options;
  options.executor.boot_wait_ms = 0;
  auto manager = std::make_unique<CAdbManager>(options);
  manager->Init();
  manager->onResume(plat::Utf8ToWide(serial));
  // 1200 polls of 50 ms make 60 seconds; the manager is returned even if the agent never became
  // ready.
  for (int i = 0; i < 1200 && !manager->IsAgentReady(); ++i) plat::Sleep(50);
  return manager;
}
