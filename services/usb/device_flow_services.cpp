#include "services/usb/device_flow_services.h"

#include "devicelink/adb/silent_installer.h"
#include "devicelink/storeapp/store_app_updater.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "services/adb/adb_manager.h"
#include "services/tasks/app_task_manager.h"
#include "services/usb/device_slot.h"

void CDeviceFlowServices::OnResume(const std::wstring& serial) {
  if (CAdbManager* adb = CAdbManager::GetInstance()) adb->onResume(serial);
  // Installs that waited for a phone run now that adb reaches it.
  if (CAppTaskManager* tasks = CAppTaskManager::GetInstance()) tasks->OnDeviceReady();
}

bool CDeviceFlowServices::SendConnectedEvent(const USBDeviceInfo& phone, const unsigned char* message,
                                             plat::DWORD size) {
  // Held through the send, so the scan neither withdraws the phone nor publishes the next one
  // between the check and the event (the send's own time limit bounds the wait).
  CDHAutoLock publication(&SlotPublicationLock());
  if (!PublishesPhone(phone)) {
    TraceLog("CDeviceFlowServices::SendConnectedEvent: [%s] is no longer the published device",
             plat::WideToUtf8(phone.SerialNum).c_str());
    return false;
  }
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  return channel != nullptr && channel->SendCopyDataToUI(size, kMsgConnected, message) != 0;
}

int CDeviceFlowServices::CountEarlierRunTasks() {
  CAppTaskManager* tasks = CAppTaskManager::GetInstance();
  return tasks != nullptr ? tasks->CountEarlierRunTasks() : 0;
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
