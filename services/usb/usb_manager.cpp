#include "services/usb/usb_manager.h"

#include "devicelink/device/device_identify.h"
#include "foundation/json/json_utility.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"
#include "services/adb/adb_manager.h"
#include "services/usb/device_manager.h"
#include "services/usb/device_slot.h"
#include "services/runtime/process_manager.h"

namespace {

// With several GUI processes starting at once, the scan gives them this long to settle.
constexpr plat::DWORD kSeveralGuisWaitMs = 1000;

// Platforms whose removal is not reported: Windows Mobile, Symbian, iOS, Windows Phone.
bool SkipsRemoval(int platform) {
  return platform == 1 || platform == 2 || platform == 4 || platform == 5;
}

// Platforms whose arrival or change is not reported and does not start the GUI: those above,
// and devices identified as no phone (10) or no smartphone (11).
bool SkipsArrival(int platform) { return SkipsRemoval(platform) || platform == 10 || platform == 11; }

bool IsArrivalOrChange(const DeviceRecord& record) {
  return record.Info.ChangeKind == kDeviceArrived || record.Info.ChangeKind == kDeviceChanged;
}

// Removals need no identification: their passes read only the platform the walk gave them.
void IdentifyWhenUnknown(DeviceRecord& record) {
  if (record.Info.PDAPlatform != 0 || !IsArrivalOrChange(record)) return;
  CDeviceIdentify identify;
  identify.Identify(record);
}

void SendToBothWindows(plat::DWORD code) {
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  if (channel == nullptr) return;
  channel->SendCopyDataToUI(0, code, nullptr);
  channel->SendCopyDataToWorkerTimeout(0, code, nullptr);
}

bool StartGui() {
  std::wstring path;
  if (plat::FAILED(CUtilityFuncs::GetModulePath(&path, L"Quillmate.exe"))) return false;
  // Quoted: the program folder may hold blanks.
  const std::wstring command_line = L"\"" + path + L"\" " + kGuiStartArgument;
  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESHOWWINDOW;
  startup.wShowWindow = plat::SW_SHOWNORMAL;
  plat::PROCESS_INFORMATION info;
  if (!plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &info)) {
    TraceLog("CUsbManager::StartGui failed: %s", plat::WideToUtf8(command_line).c_str());
    return false;
  }
  plat::CloseHandle(info.hThread);
  plat::CloseHandle(info.hProcess);
  return true;
}

}  // namespace

CUsbManager::CUsbManager() {
  if (CProcessManager* process_manager = CProcessManager::GetInstance()) {
    process_manager->Register(this);
  }
}

CUsbManager::~CUsbManager() {
  // The scan thread is ended and joined before the list it uses goes away.
  Stop();
}

bool CUsbManager::Start() {
  plat::DWORD thread_id = 0;
  thread_ = plat::CreateThread(&CUsbManager::ThreadProc, this, &thread_id);
  if (thread_ == nullptr) {
    TraceLog("CUsbManager::Start: the USB scan thread could not be started");
    return false;
  }
  thread_id_ = thread_id;
  return true;
}

void CUsbManager::Stop() {
  StopForExit();
  if (thread_ == nullptr) return;
  plat::WaitForSingleObject(thread_, plat::INFINITE);
  plat::CloseHandle(thread_);
  thread_ = nullptr;
}

void CUsbManager::StopForExit() {
  stopping_ = true;
  if (thread_id_ != 0) plat::PostThreadMessage(thread_id_, plat::WM_CLOSE, 0, 0);
}

void CUsbManager::PostScan() { plat::PostThreadMessage(thread_id_, kMsgUsbScan, 0, 0); }

void CUsbManager::PostRescan() { plat::PostThreadMessage(thread_id_, kMsgUsbScan, kScanAfterRescan, 0); }

void CUsbManager::ReportNew(const USBDeviceInfo& info) { pending_.AddArrival(info); }

void CUsbManager::ReportChanged(const USBDeviceInfo& info) { pending_.AddChange(info); }

void CUsbManager::ReportLeft(const USBDeviceInfo& info) { pending_.AddRemoval(info); }

plat::DWORD CUsbManager::ThreadProc(void* parameter) {
  auto* self = static_cast<CUsbManager*>(parameter);
  plat::CoInitialize(nullptr);
  plat::MSG msg;
  plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);
  self->ready_ = true;
  while (!self->stopping_ && plat::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == plat::WM_CLOSE) break;
    if (msg.message == kMsgUsbScan) self->ScanDevices(msg.wParam == kScanAfterRescan);
  }
  plat::CoUninitialize();
  return 0;
}

void CUsbManager::ScanDevices(bool after_rescan) {
  plat::HANDLE gui_mutex = plat::OpenMutex(plat::MUTEX_ALL_ACCESS, plat::FALSE, kGuiMutexName);
  if (gui_mutex == nullptr) {
    StartGuiForNewDevices();
    return;
  }
  plat::CloseHandle(gui_mutex);

  int gui_count = 0;
  if (CUtilityFuncs::CountGuiProcesses(&gui_count) && gui_count > 1) {
    plat::Sleep(kSeveralGuisWaitMs);
  }

  // The records are taken out under the list's lock and reported without it: the reports send
  // to this program's own worker window, whose thread files new records in the same list.
  std::vector<DeviceRecord> records = pending_.Take();
  ReportRemovals(records);
  ReportArrivals(records);
  ReportChanges(records);
  if (after_rescan) WithdrawUnservedDevice();
}

void CUsbManager::StartGuiForNewDevices() {
  // Without the GUI the records stay: the GUI's start-up rescan reports the devices. The
  // identification (database, web) and the start run on a copy, without the list's lock; the
  // identification is kept in the list, so the next scan does not repeat it.
  for (DeviceRecord& record : pending_.Copy()) {
    if (stopping_) return;
    if (!IsArrivalOrChange(record)) continue;
    if (record.Info.PDAPlatform == 0) {
      IdentifyWhenUnknown(record);
      pending_.KeepIdentification(record);
    }
    if (!SkipsArrival(record.Info.PDAPlatform)) {
      StartGui();
      return;
    }
  }
}

void CUsbManager::ReportRemovals(std::vector<DeviceRecord>& records) {
  CDeviceManager* devices = CDeviceManager::GetInstance();
  for (const DeviceRecord& record : records) {
    if (stopping_) return;
    if (record.Info.ChangeKind != kDeviceRemoved || SkipsRemoval(record.Info.PDAPlatform)) continue;
    CDHAutoLock publication(&SlotPublicationLock());
    const std::optional<USBDeviceInfo> published = PublishedDevice();
    if (!published) continue;
    if (!(published->SerialNum.empty() && record.Info.SerialNum.empty()) &&
        published->SerialNum != record.Info.SerialNum) {
      continue;
    }
    if (devices != nullptr) {
      const auto current = devices->IsBusy();
      if (current != nullptr && !DeviceInfoEquals(current->Info, record.Info)) continue;
    }
    if (!WriteDeviceSlot(L"NULL")) continue;
    if (devices != nullptr) devices->DeleteDevice(record.Info);
    // The agent connections of the phone that left end.
    if (CAdbManager* adb = CAdbManager::GetInstance()) adb->onPause();
    SendToBothWindows(kMsgDeviceGone);
  }
}

void CUsbManager::ReportArrivals(std::vector<DeviceRecord>& records) {
  CDeviceManager* devices = CDeviceManager::GetInstance();
  for (DeviceRecord& record : records) {
    if (stopping_) return;
    IdentifyWhenUnknown(record);
    if (record.Info.ChangeKind != kDeviceArrived || SkipsArrival(record.Info.PDAPlatform)) continue;
    CDHAutoLock publication(&SlotPublicationLock());
    // One phone at a time. The phone served already is reported again after the GUI's rescan:
    // it stays served and runs its flow once more, so the GUI hears of it.
    const std::unique_ptr<DeviceRecord> current = devices != nullptr ? devices->IsBusy() : nullptr;
    const bool served = current != nullptr && DeviceInfoEquals(current->Info, record.Info);
    if (current != nullptr && !served) continue;
    if (!WriteDeviceSlot(SlotDeviceJson(record))) continue;
    const CDeviceManager::FlowHold hold(devices);
    if (served) {
      devices->RenewDevice(record.Info);
    } else if (devices != nullptr) {
      devices->AddDevice(record.Info);
    }
    SendToBothWindows(kMsgDevicePresent);
  }
}

void CUsbManager::ReportChanges(std::vector<DeviceRecord>& records) {
  CDeviceManager* devices = CDeviceManager::GetInstance();
  for (DeviceRecord& record : records) {
    if (stopping_) return;
    IdentifyWhenUnknown(record);
    if (record.Info.ChangeKind != kDeviceChanged || SkipsArrival(record.Info.PDAPlatform)) continue;
    CDHAutoLock publication(&SlotPublicationLock());
    if (devices != nullptr) {
      const auto current = devices->IsBusy();
      if (current != nullptr && !DeviceInfoEquals(current->Info, record.Info)) continue;
    }
    // A new reading of another phone than the published one (a phone without serial number
    // matches any on its port) never takes the slot from it.
    const std::optional<USBDeviceInfo> published = PublishedDevice();
    if (published && published->SerialNum != record.Info.SerialNum) continue;
    if (!WriteDeviceSlot(SlotDeviceJson(record))) continue;
    const CDeviceManager::FlowHold hold(devices);
    if (devices != nullptr) {
      devices->UpdateDevicePresence(record.Info, true);
      devices->UpdateDevicePresence(record.Info, false);
    }
    SendToBothWindows(kMsgDeviceChanged);
  }
}

void CUsbManager::WithdrawUnservedDevice() {
  // The rescan retired the workers of the phones no longer plugged: a device still published
  // but not served has left while nobody listened.
  CDeviceManager* devices = CDeviceManager::GetInstance();
  CDHAutoLock publication(&SlotPublicationLock());
  if (stopping_ || (devices != nullptr && devices->IsBusy() != nullptr) || !PublishedDevice()) return;
  if (WriteDeviceSlot(L"NULL")) SendToBothWindows(kMsgDeviceGone);
}
