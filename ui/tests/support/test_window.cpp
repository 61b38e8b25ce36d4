/*
 * Builds a control tree inside a test window and records what its controls report. The tree is
 * made while WM_CREATE is handled, so controls can be found only after the window is created.
 * Later messages go to the paint manager first and reach the base window only if it leaves them.
 * The record is guarded by a mutex, so threads may read it while notes arrive.
 */
#include "ui/tests/support/test_window.h"

ui::HWND TestWindow::Open(int cx, int cy) {
  return Create(nullptr, L"test", plat::WS_POPUP, 0, 0, 0, cx, cy);
}

std::vector<std::wstring> TestWindow::Notes() {
  std::lock_guard lock(mutex_);
  return notes_;
}

void TestWindow::ClearNotes() {
  std::lock_guard lock(mutex_);
  notes_.clear();
}

void TestWindow::Notify(ui::TNotifyUI& msg) {
  std::lock_guard lock(mutex_);
  notes_.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : L""));
}

ui::LRESULT TestWindow::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (message == plat::WM_CREATE) {
    manager_.Init(hwnd_);
    ui::CDialogBuilder builder;
    ui::CControlUI* root = builder.Create(layout_, L"XML", callback_, &manager_);
    // Without a root there is nothing to attach and no notes will come, yet creation itself still
    // succeeds.
    if (root) {
      manager_.AttachDialog(root);
      manager_.AddNotifier(this);
    }
    return 0;
  }
  ui::LRESULT result = 0;
  if (manager_.MessageHandler(message, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}
