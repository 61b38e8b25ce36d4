// A store page: a child window of the main frame holding a web view (layout 420, control
// "ie_mainapppage") whose window.external is the store's bridge. CMainAppPageUI is the
// software store and the base of the other browser pages. The page lives on its UI thread:
// the frame drives it through CallOnPage and messages.
#pragma once

#include <functional>
#include <string>

#include "shell/pages/pages.h"
#include "shell/pages/store/app_web_browser_javascript.h"
#include "ui/core/paint_manager.h"
#include "ui/layouts/dialog_builder.h"
#include "ui/web/web_browser.h"
#include "ui/windows/window_wnd.h"

// Resource number of the store pages' layout.
constexpr int kLayoutStorePage = 420;
// The local page shown while the store cannot be reached (in the program's web pages folder).
inline constexpr wchar_t kOfflinePage[] = L"nonetworkconnect.htm";

class CMainAppPageUI : public ui::CWindowWnd,
                       public ui::INotifyUI,
                       public ui::IDialogBuilderCallback,
                       public IStorePage {
 public:
  // The software store ("/v2/frame.htm?type=soft" on the store's web endpoint).
  CMainAppPageUI();
  ~CMainAppPageUI() override;

  // Creates the hidden child window of parent, its bridge, and navigates home (no network
  // test); false when the window or the bridge cannot be made.
  bool CreatePage(plat::HWND parent);
  // Detaches and releases the bridge, destroys the window; called once on the page's thread.
  void ReleasePage();

  plat::HWND GetHWND() const override { return hwnd_; }
  // The home page when the store can be reached, else the local offline page.
  void NavigateHome() override;
  bool NavigateHomePage();
  // Posts kMsgWebReNavigate with the URL to the page.
  void PostNavigate(const std::wstring& url) override;
  void ShowAppDetail(std::int64_t app_id) override;
  void SearchApp(const std::wstring& keyword) override;
  // The frame was maximised or restored: the page is laid out anew at the size the frame
  // gives it, the browser filling it.
  void ResizePage();

  void Notify(ui::TNotifyUI& msg) override;
  ui::CControlUI* CreateControl(const wchar_t*) override { return nullptr; }

  CAppWebBrowserJavaScript* Bridge() const { return bridge_; }
  ui::CWebBrowserUI* Browser() const { return browser_; }
  ui::CPaintManagerUI& PaintManager() { return paint_manager_; }
  bool IsOffline() const { return offline_; }
  // The store's address for a path (the StoreWeb endpoint without its trailing '/').
  static std::wstring StoreUrl(const std::wstring& path);
  static std::wstring MarketplaceUrl(const std::wstring& path);
  // The detail address of an app on a page whose home is home_url.
  static std::wstring DetailUrl(const std::wstring& home_url, std::int64_t app_id);
  // The search address of a keyword.
  static std::wstring SearchUrl(const std::wstring& keyword);

 protected:
  CMainAppPageUI(const wchar_t* title, std::wstring home_url);
  const wchar_t* GetWindowClassName() const override { return L"CQuilAppWnd"; }
  ui::UINT GetClassStyle() const override;
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  // After the page's window and bridge exist.
  virtual void OnPageCreated() {}
  void NavigateOffline();

 private:
  ui::LRESULT OnCreate();
  void OnDeviceConnected();
  void OnGetMinMaxInfo(ui::LPARAM lparam);
  void FocusBrowser();

  const wchar_t* title_;
  ui::CPaintManagerUI paint_manager_;
  plat::HWND parent_ = nullptr;
  ui::CWebBrowserUI* browser_ = nullptr;
  CAppWebBrowserJavaScript* bridge_ = nullptr;  // one reference
  bool offline_ = false;
  std::wstring home_url_;
};
