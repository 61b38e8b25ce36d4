/*
 * Runs a thread that waits for scan messages and passes USB arrivals, changes and removals on to
 * the GUI and the worker window. The reporting methods only file records in a list under a lock; a
 * posted message then wakes the thread to work through them. When the GUI's mutex does not exist,
 * the thread looks for a phone worth starting the GUI for and leaves the list alone. Otherwise it
 * takes the whole list and goes through it three times, for removals, arrivals and changes,
 * updating the device manager and the shared slot before it tells the windows.
 */
#include "services/usb_manager.h"

#include <algorithm>

#include "devicelink/device_identify.h"
#include "foundation/json/json_utility.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/code_page.h"
#include "platform/named_object.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "services/device_manager.h"
#include "services/process_manager.h"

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
  // Platform 0 stands for not yet identified. If it is still 0 afterwards the record is reported
  // all the same, since SkipsArrival lets 0 through.
  if (record.Info.PDAPlatform != 0 || !IsArrivalOrChange(record)) return;
  CDeviceIdentify identify;
  identify.Identify(record);
}

// Only the code is sent, with no data: the device itself is read from the shared slot, so callers
// write the slot first. Without a channel nobody is told, and the caller does not learn of it.
void SendToBothWindows(plat::DWORD code) {
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  if (channel == nullptr) return;
  channel->SendCopyDataToUI(0, code, nullptr);
  channel->SendCopyDataToWorkerTimeout(0, code, nullptr);
}

DeviceRecord RecordOf(const USBDeviceInfo& info, int change_kind) {
  DeviceRecord record;
  record.Info = info;
  record.Info.ChangeKind = change_kind;
  return record;
}

bool StartGui() {
  std::wstring path;
  if (plat::FAILED(CUtilityFuncs::GetModulePath(&path, L"Quillmate.exe"))) return false;
  const std::wstring command_line = path + L" " + kGuiStartArgument;
  plat::STARTUPINFO startup;
  // Windows heeds wShowWindow only when this flag is set.
  startup.dwFlags = plat::STARTF_USESHOWWINDOW;
  startup.wShowWindow = plat::SW_SHOWNORMAL;
  plat::PROCESS_INFORMATION info;
  if (!plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &info)) {
    TraceLog("CUsbManager::StartGui failed: %s", plat::WideToUtf8(command_line).c_str());
    return false;
  }
  // Nobody waits for the GUI, so both handles are given back at once; closing them does not end
  // the process.
  plat::CloseHandle(info.hThread);
  plat::CloseHandle(info.hProcess);
  return true;
}

}  // namespace

CUsbManager::CUsbManager() {
  // The thread id filled in here is the address that PostScan and Stop post their messages to.
  thread_ = plat::CreateThread(&CUsbManager::ThreadProc, this, &thread_id_);
  if (CProcessManager* process_manager = CProcessManager::GetInstance()) {
    process_manager->Register(this);
  }
}

CUsbManager::~CUsbManager() {
  // The scan thread is ended and joined before the list it uses goes away.
  Stop();
  // Stop only posts a message, so this wait is what guarantees that the thread no longer uses the
  // object's members.
  if (thread_ != nullptr) {
    plat::WaitForSingleObject(thread_, plat::INFINITE);
    plat::CloseHandle(thread_);
  }
  CDHAutoLock lock(&lock_);
  pending_.clear();
}

// Returns without waiting. The message queues behind scans posted earlier, so those still run
// first.
void CUsbManager::Stop() { plat::PostThreadMessage(thread_id_, plat::WM_CLOSE, 0, 0); }

void CUsbManager::PostScan() { plat::PostThreadMessage(thread_id_, kMsgUsbScan, 0, 0); }

void CUsbManager::ReportNew(const USBDeviceInfo& info) {
  const DeviceRecord record = RecordOf(info, kDeviceArrived);
  CDHAutoLock lock(&lock_);
  pending_.push_back(record);
}

void CUsbManager::ReportChanged(const USBDeviceInfo& info) {
  const DeviceRecord record = RecordOf(info, kDeviceChanged);
  CDHAutoLock lock(&lock_);
  pending_.push_back(record);
}

void CUsbManager::ReportLeft(const USBDeviceInfo& info) {
  const DeviceRecord record = RecordOf(info, kDeviceRemoved);
  CDHAutoLock lock(&lock_);
  // Plugging in and pulling out between two scans cancel out: a pending arrival of P followed by
  // this call leaves neither record. Without a pending arrival the removal is appended. The lock
  // covers both the search and the erase, since a record filed in between could invalidate the
  // iterator.
  const auto arrival = std::find_if(pending_.begin(), pending_.end(), [&](const DeviceRecord& r) {
    return r.Info.ChangeKind == kDeviceArrived && DeviceInfoEquals(r.Info, record.Info);
  });
  if (arrival != pending_.end()) {
    pending_.erase(arrival);
    return;
  }
  pending_.push_back(record);
}

plat::DWORD CUsbManager::ThreadProc(void* parameter) {
  auto* self = static_cast<CUsbManager*>(parameter);
  plat::CoInitialize(nullptr);
  plat::MSG msg;
  // Makes Windows create the thread's message queue, taking nothing out of it. A message posted to
  // a thread without a queue is lost, so ready_ is set only after this call.
  plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);
  self->ready_ = true;
  // GetMessage returns 0 for WM_QUIT and -1 on an error; the test for more than 0 ends the loop on
  // both.
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == plat::WM_CLOSE) break;
    if (msg.message == kMsgUsbScan) self->ScanDevices();
  }
  plat::CoUninitialize();
  return 0;
}

void CUsbManager::ScanDevices() {
  plat::HANDLE gui_mutex = plat::OpenMutex(plat::MUTEX_ALL_ACCESS, plat::FALSE, kGuiMutexName);
  if (gui_mutex == nullptr) {
    StartGuiForNewDevices();
    return;
  }
  // The handle served only to see whether the mutex exists. Kept open, it would keep the mutex
  // alive after the GUI had ended, and later scans would take the GUI for running.
  plat::CloseHandle(gui_mutex);

  int gui_count = 0;
  if (CUtilityFuncs::CountGuiProcesses(&gui_count) && gui_count > 1) {
    // The wait comes before the list is taken, so records filed during it still belong to this
    // scan. If the processes cannot be counted, there is no wait.
    plat::Sleep(kSeveralGuisWaitMs);
  }

  // The records are taken out under the lock and reported without it: the reports send to
  // this program's own worker window, whose thread files new records under the same lock.
  std::vector<DeviceRecord> records;
  {
    CDHAutoLock lock(&lock_);
    records.swap(pending_);
  }
  // Several wake-ups may be queued for one batch of records; the first takes them all and the
  // others end here.
  if (records.empty()) return;
  // Removals go first so that DeleteDevice has run for the phone that left before ReportArrivals
  // asks whether the manager is busy. When A is swapped for B in one batch, B would otherwise be
  // measured against A.
  ReportRemovals(records);
  ReportArrivals(records);
  ReportChanges(records);
}

void CUsbManager::StartGuiForNewDevices() {
  // Without the GUI the records stay: the GUI's start-up rescan reports the devices. The
  // identification (database, web) and the start run on a copy, without the list lock.
  std::vector<DeviceRecord> records;
  {
    CDHAutoLock lock(&lock_);
    records = pending_;
  }
  for (DeviceRecord& record : records) {
    if (!IsArrivalOrChange(record)) continue;
    IdentifyWhenUnknown(record);
    // One start is enough for the whole list. A device on platform 10 is passed over and the loop
    // goes on to the next; platform 0 starts the GUI.
    if (!SkipsArrival(record.Info.PDAPlatform)) {
      StartGui();
      return;
    }
  }
}

void CUsbManager::ReportRemovals(std::vector<DeviceRecord>& records) {
  CSharedDeviceState& shared = GetSharedDeviceState();
  CDeviceManager* devices = CDeviceManager::GetInstance();
  for (const DeviceRecord& record : records) {
    if (record.Info.ChangeKind != kDeviceRemoved || SkipsRemoval(record.Info.PDAPlatform)) continue;
    std::vector<wchar_t> slot(CSharedDeviceState::kSlotUnits);
    if (!shared.ReadDeviceJson(slot.data(), CSharedDeviceState::kSlotUnits)) continue;
    USBDeviceInfo published;
    // A removal only matters against a published device, so a slot that cannot be read or parsed
    // as one leaves nothing to withdraw.
    if (!CJsonUtility::ParseUsbDeviceInfo(WStringToAnsi(slot.data()), &published)) continue;
    // Goes on only for equal serial numbers, two empty ones included. A published "A1" against a
    // record without a serial number is passed over.
    if (!(published.SerialNum.empty() && record.Info.SerialNum.empty()) &&
        published.SerialNum != record.Info.SerialNum) {
      continue;
    }
    if (devices != nullptr) {
      const auto current = devices->IsBusy();
      // Two phones without serial numbers both pass the test above; here the phone being served
      // decides whether the removal is meant for it.
      if (current != nullptr && !DeviceInfoEquals(current->Info, record.Info)) continue;
      devices->DeleteDevice(record.Info);
    }
    shared.WriteDeviceJson(L"NULL");
    SendToBothWindows(kMsgDeviceGone);
  }
}

void CUsbManager::ReportArrivals(std::vector<DeviceRecord>& records) {
  CDeviceManager* devices = CDeviceManager::GetInstance();
  for (DeviceRecord& record : records) {
    // Comes before the test of the kind, so change records in the batch are identified here too.
    // ReportChanges sees the same records and repeats this only where the platform is still 0.
    IdentifyWhenUnknown(record);
    if (record.Info.ChangeKind != kDeviceArrived || SkipsArrival(record.Info.PDAPlatform)) continue;
    // The record has already left the pending list, so a phone passed over here is not tried again
    // unless it is filed anew.
    if (devices != nullptr && devices->IsBusy() != nullptr) continue;  // one phone at a time
    // Built after the identification, so the text is made from the record as Identify left it.
    const std::wstring json = CUtilityFuncs::GetDeviceJson(record);
    if (devices != nullptr) devices->AddDevice(record.Info);
    GetSharedDeviceState().WriteDeviceJson(json.c_str());
    SendToBothWindows(kMsgDevicePresent);
  }
}

void CUsbManager::ReportChanges(std::vector<DeviceRecord>& records) {
  CDeviceManager* devices = CDeviceManager::GetInstance();
  for (DeviceRecord& record : records) {
    IdentifyWhenUnknown(record);
    if (record.Info.ChangeKind != kDeviceChanged || SkipsArrival(record.Info.PDAPlatform)) continue;
    if (devices != nullptr) {
      const auto current = devices->IsBusy();
      // Unlike for an arrival, a busy manager is no obstacle when it serves this very phone; only
      // a change of some other phone is dropped. With no phone served, the change is published as
      // well.
      if (current != nullptr && !DeviceInfoEquals(current->Info, record.Info)) continue;
    }
    const std::wstring json = CUtilityFuncs::GetDeviceJson(record);
    if (devices != nullptr) {
      devices->UpdateDevicePresence(record.Info, true);
      devices->UpdateDevicePresence(record.Info, false);
    }
    GetSharedDeviceState().WriteDeviceJson(json.c_str());
    SendToBothWindows(kMsgDeviceChanged);
  }
}
