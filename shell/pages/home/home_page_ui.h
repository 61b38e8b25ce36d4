// The home page: page 1 of the main frame. Without a phone it shows the connection status the
// wizard drives; with one, the phone panel: the model picture with the live screenshot, the
// storage figures, the app and media counts, the manager buttons and the local web page
// "apps.htm" with the featured and recommended apps. It lives on "UIThread"; SetTopApps is
// the one call made from another thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/records/app_info.h"
#include "shell/pages/home/recommend_fetcher.h"
#include "shell/pages/home/screenshot_layout.h"
#include "shell/pages/pages.h"
#include "shell/pages/store/app_web_browser_javascript.h"
#include "ui/core/controls.h"
#include "ui/core/paint_manager.h"
#include "ui/layouts/layouts.h"
#include "ui/web/web_browser.h"
#include "ui/windows/window_wnd.h"

constexpr int kLayoutHomePage = 417;
// The phone's agent starts after the connected event: a storage request it could not answer
// yet is asked again, a bounded number of times.
constexpr plat::UINT_PTR kStorageRetryTimer = 1;
constexpr plat::UINT kStorageRetryMs = 2000;
constexpr int kStorageRetries = 15;
inline constexpr wchar_t kAppsPage[] = L"pcskin/web/apps.htm";

// The connected phone's properties and storage figures.
struct PhoneInfo {
  std::wstring AndroidVersion;
  int SdkLevel = 0;
  std::wstring Model;
  std::wstring Manufacturer;
  int BatteryLevel = 0;
  plat::INT64 MemoryTotal = 0;
  plat::INT64 MemoryAvailable = 0;
  plat::INT64 CardTotal = 0;
  plat::INT64 CardAvailable = 0;
};

// Used share of a total in percent, 0..100; 0 when the total is 0 or less.
int UsedPercent(plat::INT64 total, plat::INT64 available);

// The texts the page functions get (JSON, see the .cpp).
std::wstring FetchAppsText(const std::vector<AppInfo>& apps, int total);
std::wstring TmsDataFromListText(const std::vector<AppInfo>& apps);
std::wstring RefreshDataText(const std::wstring& package_name, int kind);

class CHomePageUI : public ui::CWindowWnd, public ui::INotifyUI, public IHomePage {
 public:
  // fetch: the recommended-apps request (default: the store endpoint); installed: whether the
  // phone has a package (default: the connected phone, through adb).
  explicit CHomePageUI(IPageFrame* frame, CRecommendFetcher::Fetch fetch = {},
                       CRecommendFetcher::Installed installed = {});
  ~CHomePageUI() override;

  // Makes the window as a hidden child of the frame and loads "apps.htm"; false when it fails.
  bool CreatePage();
  // Detaches the bridge from the browser and releases it (before the window goes).
  void ReleasePage();

  plat::HWND GetHWND() const override { return hwnd_; }
  void ShowHomePage(int show) override;
  // From the app manager's thread: the featured apps and the count of apps with updates.
  void SetTopApps(std::vector<AppInfo> apps, int total) override;

  // Connection states (item 0 of "tab_mypda"); the frame shows the page.
  void ShowConnecting() override;
  void ShowConnectInit() override;
  void ShowConnectPrompt() override;
  void ShowDriverDownloading() override;
  void ShowDriverProgress(const std::wstring& text) override;
  void ShowRetryText(const std::wstring& text) override;

  void Notify(ui::TNotifyUI& msg) override;

  ui::CPaintManagerUI& PaintManager() { return paint_manager_; }
  PhoneInfo GetPhoneInfo() const { return phone_; }
  std::wstring SavePath() const { return save_path_; }

 protected:
  const wchar_t* GetWindowClassName() const override;
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  void OnFinalMessage(ui::HWND) override {}

 private:
  void OnCreate();
  void FreeQueuedPayloads();
  bool OnPageMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT* result);
  void SetStatus(const std::wstring& text);
  void SetPhoneConnected(bool connected);
  void OnMobilePhoneConnectSuccess();
  void OnDeviceLeave();
  void OnManagerButton(ui::TNotifyUI& msg);
  void OnButtonClick(const std::wstring& name);
  void SetAppCount(int kind, int count);
  void SetMediaCount(int type, int count);

  // The phone's replies and the requests (home_page_phone.cpp).
  void RequestDeviceInfo();
  void RequestStorage();
  void RequestScreenshot();
  void SaveScreenshot();
  void OnDeviceInfo(const unsigned char* block, plat::DWORD length);
  void OnScreenshot(const unsigned char* block, plat::DWORD length);
  void OnStorageInfo(const unsigned char* block, plat::DWORD length);
  void LayoutScreenshot();
  void ShowStorage();

  // The web page (home_page_web.cpp).
  plat::HRESULT CallPage(const wchar_t* name, const std::vector<std::wstring>& args = {});
  bool HasScript() const;
  void NavigateAppsPage();
  void RequestRecommendApps();
  void OnRecommendFetched(bool answered, const std::string& text);
  void CallFetchApps();
  void CallSetTMSDataFromList();
  void CallRefreshData(int kind, const std::wstring& package_name);
  void CallFetchNumberOfUpdateApp(int count);
  void OnModelReady();
  plat::HRESULT OnClearPhoneData();
  plat::HRESULT SetInternetOffline(bool offline);
  void OnAppTaskEvent(int kind, plat::INT64 key);
  void PostOffline(bool offline);

  IPageFrame* frame_;
  ui::CPaintManagerUI paint_manager_;
  // The store's bridge serves "apps.htm" too (GetTMSData, RefreshScreenShot, SaveScreenShot,
  // JSLogger); one reference.
  CAppWebBrowserJavaScript* bridge_ = nullptr;
  ui::CWebBrowserUI* browser_ = nullptr;
  CRecommendFetcher fetcher_;

  PhoneInfo phone_;
  std::wstring frame_picture_path_;
  ScreenBox screen_box_;
  std::wstring screenshot_path_;
  std::wstring save_path_;
  bool save_pending_ = false;
  int storage_retries_ = 0;
  int connected_ = 0;
  int installed_apps_ = 0;
  int system_apps_ = 0;

  // The featured-app state; guarded because SetTopApps runs on the app manager's thread.
  std::mutex apps_lock_;
  std::vector<AppInfo> apps_;
  int app_total_ = 0;
  int list_received_ = 0;

  ui::CTabLayoutUI* tab_ = nullptr;
};
