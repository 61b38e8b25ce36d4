// The connection wizard: page 0 of the main frame while a phone is not usable yet. It shows
// how to switch on USB debugging (help by Android version) and the connection errors, creeps
// a driver progress bar, and turns the device link's state messages into home-page states,
// the unauthorised-device prompt and the phone-offline notice. It lives on "UIThread".
#pragma once

#include <functional>
#include <string>

#include "shell/pages/pages.h"
#include "ui/core/controls.h"
#include "ui/core/paint_manager.h"
#include "ui/layouts/layouts.h"
#include "ui/windows/window_wnd.h"

constexpr int kLayoutWizard = 431;
// The driver progress bar's timer: a step of 3 per tick, up to 90.
constexpr ui::UINT kDriverProgressTimer = 1;
constexpr ui::UINT kDriverProgressTickMs = 1000;
constexpr int kDriverProgressStep = 3;
constexpr int kDriverProgressCeiling = 90;

class CWizardUIDialog : public ui::CWindowWnd, public ui::INotifyUI, public IWizardPage {
 public:
  // read_driver_state: the shared device block's driver state (default: the block itself).
  using DriverStateReader = std::function<bool(int*)>;
  explicit CWizardUIDialog(IPageFrame* frame, DriverStateReader read_driver_state = {});
  ~CWizardUIDialog() override;

  // A hidden child of the frame's window; false when the window cannot be made.
  bool CreateWizard();

  plat::HWND GetHWND() const override { return hwnd_; }
  void ShowWizard(int show, int modal) override;
  // The USB-debugging help look.
  void ShowDebugHelp() override;
  void ResizePage(bool restored);
  void Notify(ui::TNotifyUI& msg) override;

  ui::CPaintManagerUI& PaintManager() { return paint_manager_; }

 protected:
  const wchar_t* GetWindowClassName() const override;
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  void OnFinalMessage(ui::HWND) override {}

 private:
  void OnCreate();
  bool OnDeviceMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
  void OnAdbState(const std::string& text);
  void ShowUnauthorizedPrompt();
  void ShowOfflineNotice();
  void SetLook(bool connection_errors);
  void ShowHelpBox(const wchar_t* shown);
  void StartDriverProgress();
  void StopDriverProgress();
  bool DriverStateIsOne() const;
  void ToFront(plat::HWND window);
  void Rescan(const wchar_t* statistics_key);
  // The home page's connection state (through the frame, which shows the home page).
  void ShowStatus(const std::function<void(IConnectStatus*)>& show);

  IPageFrame* frame_;
  DriverStateReader read_driver_state_;
  ui::CPaintManagerUI paint_manager_;
  ui::CControlUI* title_ = nullptr;
  ui::CProgressUI* progress_ = nullptr;
  ui::CControlUI* driver_gif_ = nullptr;
  ui::CTabLayoutUI* tabs_ = nullptr;
  ui::CControlUI* background_ = nullptr;
  ui::CControlUI* opt_debug_ = nullptr;
  ui::CControlUI* opt_errors_ = nullptr;
  ui::CControlUI* help_boxes_[3] = {};
  ui::CControlUI* reconnect_ = nullptr;
  bool modal_ = false;
  bool progress_running_ = false;
};
