// Stand-ins for the pages whose own code is not here yet: an empty page of the page's window
// class and title that records every program message and call it gets (PageTrace) and frees
// the payloads the IPC window hands it. The home page also shows the phone's model on the
// frame when the device-properties answer arrives.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/frame/ui_ipc_window.h"
#include "shell/pages/pages.h"
#include "ui/core/paint_manager.h"
#include "ui/windows/window_wnd.h"

// What the stand-ins were sent, "<title> <what>" per entry, process-wide.
class PageTrace {
 public:
  static void Add(const std::wstring& entry);
  static std::vector<std::wstring> Entries();
  static void Clear();
};

class CPlaceholderPage : public ui::CWindowWnd,
                         public IWizardPage,
                         public IHomePage,
                         public IStorePage,
                         public IAppManagerPage {
 public:
  CPlaceholderPage(const wchar_t* class_name, const wchar_t* title, IpcTarget target);
  ~CPlaceholderPage() override;
  // A hidden child of the frame; false when the window cannot be made.
  bool CreatePage(IPageFrame* frame);

  plat::HWND GetHWND() const override { return hwnd_; }
  void ShowWizard(int show, int modal) override;
  void ShowDebugHelp() override;
  void ShowHomePage(int show) override;
  void ShowConnecting() override;
  void ShowConnectInit() override;
  void ShowConnectPrompt() override;
  void ShowDriverDownloading() override;
  void ShowDriverProgress(const std::wstring& text) override;
  void ShowRetryText(const std::wstring& text) override;
  void SetTopApps(std::vector<AppInfo>, int) override {}
  void NavigateHome() override;
  void PostNavigate(const std::wstring& url) override;
  void ShowAppDetail(std::int64_t app_id) override;
  void SearchApp(const std::wstring& text) override;
  void UpdateApp(const std::wstring& text) override;
  void ShowUpdateTab() override;
  void StopUIListThread() override;

 protected:
  const wchar_t* GetWindowClassName() const override { return class_name_; }
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;

 private:
  void Trace(const std::wstring& what);
  void OnDeviceProps(const unsigned char* block, plat::DWORD length);

  const wchar_t* class_name_;
  const wchar_t* title_;
  IpcTarget target_;
  IPageFrame* frame_ = nullptr;
  ui::CPaintManagerUI paint_manager_;
};
