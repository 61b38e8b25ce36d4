/*
 * Creates the hidden window and turns its messages into work for the USB, device, adb and task
 * managers. A device change restarts a short timer, and when that expires the host controllers are
 * walked and a scan is posted if the comparison reports a difference. WM_COPYDATA requests are
 * routed by code, and only the task command range passes a handler's answer back to the sender.
 * Destroying the window clears its handles and posts the quit message that ends the thread's
 * message loop.
 */
#include "services/runtime/worker_window.h"

#include <cstring>
#include <memory>

#include "foundation/ipc/message_codes.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "platform/window/window.h"
#include "services/adb/adb_manager.h"
#include "services/tasks/app_task_manager.h"
#include "services/usb/device_manager.h"
#include "services/runtime/process_manager.h"
#include "services/usb/usb_manager.h"
#include "services/usb/usb_mobile_enum.h"

namespace {

// 22 tries of 200 ms give the 4.4 s limit.
constexpr int kScanReadyTries = 22;
constexpr plat::DWORD kScanReadyPollMs = 200;

}  // namespace

CUsbListenWnd* CUsbListenWnd::GetInstance() {
  // The object is created with new and held by a plain static pointer, so no static destructor
  // runs for it at process exit.
  static CUsbListenWnd* instance = new CUsbListenWnd();
  return instance;
}

CUsbListenWnd::~CUsbListenWnd() { Stop(); }

bool CUsbListenWnd::Create(const wchar_t* title) {
  CUsbManager* usb = CUsbManager::GetInstance();
  // Running out of tries is no failure: the window is created even if the scan thread is still not
  // ready. A null manager skips the wait.
  for (int i = 0; i < kScanReadyTries && usb != nullptr && !usb->IsReady(); ++i) {
    plat::Sleep(kScanReadyPollMs);
  }

  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = &CUsbListenWnd::WndProc;
  window_class.lpszClassName = kWorkerWndClass;
  if (plat::RegisterClass(&window_class) == 0) return false;

  // WM_CREATE is handled inside this call, so the first walk of the controllers runs before hwnd_
  // is assigned.
  hwnd_ = plat::CreateWindowEx(0, kWorkerWndClass, title, plat::WS_OVERLAPPEDWINDOW,
                               plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT,
                               plat::CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  if (hwnd_ == nullptr) return false;
  // Lets WM_COPYDATA in from a sender of lower integrity, which Windows would otherwise block if
  // this process runs elevated.
  plat::ChangeWindowMessageFilter(plat::WM_COPYDATA, plat::MSGFLT_ADD);
  notify_ = plat::RegisterDeviceNotification(hwnd_);
  if (CProcessManager* process_manager = CProcessManager::GetInstance()) {
    process_manager->Register(this);
  }
  return true;
}

void CUsbListenWnd::Stop() {
  // DestroyWindow delivers WM_DESTROY before it returns, so OnDestroyed has already cleared hwnd_
  // and a second Stop does nothing.
  if (hwnd_ != nullptr) plat::DestroyWindow(hwnd_);
}

void CUsbListenWnd::OnDestroyed() {
  // Ends the device-change listener with the window it notifies.
  if (notify_ != nullptr) {
    plat::UnregisterDeviceNotification(notify_);
    notify_ = nullptr;
  }
  hwnd_ = nullptr;
}

void CUsbListenWnd::EnumerateAndCompare() {
  CUSBMobileEnum* enumerator = CUSBMobileEnum::GetInstance();
  CUsbManager* usb = CUsbManager::GetInstance();
  if (enumerator == nullptr || usb == nullptr) return;
  enumerator->EnumHostControllers();
  // The scan thread is woken only for a difference; Rescan, by contrast, posts its scan whatever
  // the comparison returns.
  if (enumerator->CompareDeviceLists(*usb)) usb->PostScan();
}

plat::LRESULT CUsbListenWnd::WndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                                     plat::LPARAM lparam) {
  switch (message) {
    case plat::WM_CREATE:
      EnumerateAndCompare();
      return 0;
    case plat::WM_DEVICECHANGE:
      if (wparam == plat::DBT_DEVNODES_CHANGED) {
        // Setting a timer with the same id restarts it, so a burst makes one walk: changes at 0,
        // 50 and 120 ms lead to a single walk at about 320 ms.
        plat::SetTimer(hwnd, kUsbDebounceTimerId, kUsbDebounceMs, nullptr);
      }
      return 0;
    case plat::WM_TIMER:
      if (wparam == kUsbDebounceTimerId) {
        // A window timer repeats until killed; without this the walk would run again every 200 ms.
        plat::KillTimer(hwnd, kUsbDebounceTimerId);
        EnumerateAndCompare();
      }
      return 0;
    case plat::WM_DESTROY:
      // The procedure is static, so the object whose handles must be cleared is reached through
      // GetInstance.
      GetInstance()->OnDestroyed();
      plat::PostQuitMessage(0);
      return 0;
    case plat::WM_COPYDATA:
      return lparam != 0 ? OnCopyData(*reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam)) : 0;
    default:
      return plat::DefWindowProc(hwnd, message, wparam, lparam);
  }
}

void CUsbListenWnd::Rescan() {
  CUSBMobileEnum* enumerator = CUSBMobileEnum::GetInstance();
  CUsbManager* usb = CUsbManager::GetInstance();
  if (enumerator == nullptr || usb == nullptr) return;
  // Cleared before the walk, so that the comparison below does not start from the devices of
  // earlier walks.
  enumerator->Clear();
  enumerator->EnumHostControllers();
  // A phone still plugged keeps its worker: it stays served while the scan reports it again,
  // so the requests queued for it (an install handed over meanwhile) are not dropped.
  if (CDeviceManager* devices = CDeviceManager::GetInstance()) devices->RetireAllDevices(enumerator->CurrentDevices());
  enumerator->CompareDeviceLists(*usb);
  // The scan runs even when the walk found nothing new: a phone that left while the GUI was
  // away is still to be withdrawn.
  usb->PostRescan();
}

plat::LRESULT CUsbListenWnd::OnCopyData(const plat::COPYDATASTRUCT& data) {
  // Routed on the whole value: a code with high bits set is none of ours.
  const plat::ULONG_PTR code = data.dwData;
  CDeviceManager* devices = CDeviceManager::GetInstance();
  CAppTaskManager* tasks = CAppTaskManager::GetInstance();
  // Handlers get a copy one byte longer than the payload, ending in 0 (text payloads).
  std::unique_ptr<unsigned char[]> payload;
  if (data.cbData > 0 && data.lpData != nullptr) {
    // A payload of 5 bytes gets a 6-byte buffer with the 0 at index 5. With no payload the pointer
    // stays null, and handlers are given null.
    payload = std::make_unique<unsigned char[]>(data.cbData + 1);
    std::memcpy(payload.get(), data.lpData, data.cbData);
    payload[data.cbData] = 0;
  }
  if (code == kMsgRescanUsb) {
    Rescan();
  } else if (code == kMsgRetryFirstDevice) {
    if (devices != nullptr) devices->OnRetryAuthorized();
  } else if (code >= kMsgAdbRequestFirst && code <= kMsgAdbRequestLast) {
    if (CAdbManager* adb = CAdbManager::GetInstance()) {
      adb->DispatchRequest(static_cast<int>(code), data.lpData, static_cast<int>(data.cbData));
    }
  } else if (code >= kMsgTaskCommandFirst && code <= kMsgTaskCommandLast) {
    if (code == kMsgTaskGuiClosing) {
      // The adb side is paused before the task manager hears that the GUI is closing; the command
      // itself still goes on to it below.
      if (CAdbManager* adb = CAdbManager::GetInstance()) adb->onPause();
    }
    if (tasks != nullptr) return tasks->HandleCommand(code, payload.get(), data.cbData);
  } else if (code == kMsgDevicePresent || code == kMsgDeviceGone) {
    // One message feeds two receivers: the device manager's flag is set first, so the task manager
    // already finds the new state when its own command arrives.
    if (devices != nullptr) devices->SetDevicePresent(code == kMsgDevicePresent ? 1 : 0);
    if (tasks != nullptr) {
      tasks->HandleCommand(code == kMsgDevicePresent ? kMsgTaskDevicePresent : kMsgTaskDeviceGone,
                           nullptr, 0);
    }
  } else if (code == kMsgDeviceChanged) {
    if (tasks != nullptr) tasks->HandleCommand(kMsgTaskDeviceChanged, nullptr, 0);
  } else if (code == kMsgDownloadFolder) {
    // This code lies outside the task command range tested above, so it needs its own branch; the
    // handler's answer is dropped and the sender gets 0.
    if (tasks != nullptr) tasks->HandleCommand(code, payload.get(), data.cbData);
  }
  return 0;
}
