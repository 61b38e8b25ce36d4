// A window built from layout text that records every notification as "type:sender name".
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "ui/core/paint_manager.h"
#include "ui/layouts/dialog_builder.h"
#include "ui/windows/window_wnd.h"

class TestWindow : public ui::CWindowWnd, public ui::INotifyUI {
 public:
  // The callback is not owned and is first used when the window is created, so it has to live at
  // least until then.
  explicit TestWindow(std::wstring layout, ui::IDialogBuilderCallback* callback = nullptr)
      : layout_(std::move(layout)), callback_(callback) {}

  // Creates the window at (0, 0) with the given size.
  ui::HWND Open(int cx, int cy);
  ui::CPaintManagerUI& Manager() { return manager_; }
  std::vector<std::wstring> Notes();
  void ClearNotes();
  template <typename T = ui::CControlUI>
  T* Find(const std::wstring& name) {
    // The cast is unchecked: T must be a type the named control really has. A null result stays
    // null, so a test that may miss the control has to check.
    return static_cast<T*>(manager_.FindControl(name));
  }

  void Notify(ui::TNotifyUI& msg) override;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"QuilTestWindow"; }
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;

 private:
  std::wstring layout_;
  ui::IDialogBuilderCallback* callback_;
  ui::CPaintManagerUI manager_;
  // Guards notes_ alone; the paint manager is reached without it.
  std::mutex mutex_;
  std::vector<std::wstring> notes_;
};
