/*
 * Keeps window handles under one lock and sends an event to them synchronously, one after another,
 * in the order they were added.
 */
#include "shell/frame/device_event_wnd_list.h"

#include <algorithm>

#include "platform/window/window.h"
#include "shell/shell_defs.h"

void CDeviceEventWndList::Add(plat::HWND hwnd) {
  CDHAutoLock lock(&lock_);
  if (!hwnd || !plat::IsWindow(hwnd)) return;
  if (std::find(windows_.begin(), windows_.end(), hwnd) != windows_.end()) return;
  windows_.push_back(hwnd);
}

void CDeviceEventWndList::Broadcast(int event, void* data) {
  CDHAutoLock lock(&lock_);
  for (const plat::HWND hwnd : windows_) {
    if (!plat::IsWindow(hwnd)) continue;
    plat::DWORD_PTR result = 0;
    // Neither a timeout nor the receiver's answer is looked at: the loop goes on to the next
    // window.
    plat::SendMessageTimeout(hwnd, WM_APPTASK_EVENT, static_cast<plat::WPARAM>(event),
                             reinterpret_cast<plat::LPARAM>(data), plat::SMTO_NORMAL, kSendTimeoutMs,
                             &result);
  }
}
