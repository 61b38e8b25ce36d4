#include "services/usb/device_flow_services.h"

#include "devicelink/adb/silent_installer.h"
#include "devicelink/storeapp/store_app_updater.h"
#include "foundation/base/trace_log.h"
#include "platform/base/code_page.h"
#include "services/adb/adb_manager.h"
#include "services/tasks/app_task_manager.h"

void CDeviceFlowServices::OnResume(const std::wstring& serial) {
  if (CAdbManager* adb = CAdbManager::GetInstance()) adb->onResume(serial);
  // Installs that waited for a phone run now that adb reaches it.
  if (CAppTaskManager* tasks = CAppTaskManager::GetInstance()) tasks->OnDeviceReady();
}

void CDeviceFlowServices::StartStoreAppUpdater() {
  // One updater at a time; a second phone's start while one runs is dropped.
  CStoreAppUpdater::Start([](const std::wstring& apk_path) {
    CSilentInstaller* installer = CSilentInstaller::GetInstance();
    if (installer == nullptr || !installer->Install(apk_path)) {
      TraceLog("store app package not queued: %s", plat::WideToUtf8(apk_path).c_str());
    }
  });
}
