/*
 * Sends a raise of another process's window as a posted message, and turns the two posted requests
 * back into local calls in the process that owns the window.
 */
#include "ui/display/window_across.h"

#include "ui/display/display.h"

namespace ui {

BOOL SetForegroundWindow(HWND hwnd) {
  if (IsWindowOfOtherProcess(hwnd)) return plat::PostMessage(hwnd, kMsgForegroundAcross, 0, 0);
  if (!plat::IsWindow(hwnd)) return FALSE;
  // Brought forward as it is: a maximised window stays maximised.
  if (plat::IsWindowVisible(hwnd)) Display().WindowShown(hwnd, plat::SW_SHOW);
  return plat::SetForegroundWindow(hwnd);
}

void AcceptAcrossMessages(HWND hwnd) {
  plat::ChangeWindowMessageFilterEx(hwnd, kMsgShowWindowAcross, plat::MSGFLT_ALLOW);
  plat::ChangeWindowMessageFilterEx(hwnd, kMsgForegroundAcross, plat::MSGFLT_ALLOW);
}

bool HandleAcrossMessage(HWND hwnd, UINT message, WPARAM wparam) {
  if (message == kMsgShowWindowAcross) {
    ui::ShowWindow(hwnd, static_cast<int>(wparam));
    return true;
  }
  if (message == kMsgForegroundAcross) {
    // The window belongs to this process here, so the call takes its local path and isn't posted
    // again.
    ui::SetForegroundWindow(hwnd);
    return true;
  }
  return false;
}

}  // namespace ui
