// The store's window.external: the 30 methods a store page (and the home page) calls. Most
// post a message to the hosting page or to the main frame; installs and cancels are sent to
// the services program's worker window. Runs on the hosting page's thread.
//
// Unlike the methods' first design: arguments are checked by count and kind, app ids and
// sizes are 64-bit, a send to the services that fails shows the cannot-download notice,
// cancels reach the task queue, the methods that do nothing answer 0, the navigation methods
// take only http and https links of the store's own origins, and OpenDownloadPath opens only
// a folder that exists.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/win_types.h"
#include "shell/pages/store/web_browser_javascript_help.h"

// Dispatch ids of the method table.
enum JsMethodId : ui::DISPID {
  kJsLogger = 13600,
  kJsInstallApp = 13601,
  kJsReDownloadAllApp = 13602,
  kJsReDownloadOneApp = 13603,
  kJsReInstallAllApp = 13604,
  kJsReInstallOneApp = 13605,
  kJsUpdateAllApp = 13606,
  kJsUpdateOneApp = 13607,
  kJsUnInstallApp = 13608,
  kJsUnInstallOneApp = 13609,
  kJsPauseAllApp = 13610,
  kJsPauseOneApp = 13611,
  kJsCancelAllApp = 13612,
  kJsCancelOneApp = 13613,
  kJsResumeAllApp = 13614,
  kJsResumeOneApp = 13615,
  kJsReGetApp = 13616,
  kJsExInstallAppJson = 13617,
  kJsLookAllUpApp = 13618,
  kJsOpenWebviewPageByUrl = 13619,
  kJsSetTabSelStatus = 13620,
  kJsOpenDownloadPath = 13650,
  kJsRefreshScreenShot = 13700,
  kJsSaveScreenShot = 13701,
  kJsOpenAppDetail = 13702,
  kJsJudgeNetWork = 13703,
  kJsGetTMSData = 13704,
  kJsSetUpdateAppNum = 13705,
  kJsIsWebForwardBackJS = 13706,
  kJsSwitch2AppDetailPage = 13707,
};

// Bounds on what a page may hand over.
constexpr std::size_t kJsMaxTextChars = 64 * 1024;
constexpr std::size_t kJsMaxListEntries = 500;

class CAppWebBrowserJavaScript : public CWebBrowserJavascriptHelp {
 public:
  // page: the hosting page's window; parent: the main frame's window (either may be null).
  CAppWebBrowserJavaScript(plat::HWND page, plat::HWND parent);

  // The connected phone's key and serial (empty when none).
  void SetDevice(const std::wstring& key, const std::wstring& serial);
  std::wstring DeviceKey() const;
  std::wstring DeviceSerial() const;
  // Origins ("scheme://host[:port]") the navigation methods may lead to.
  void SetAllowedOrigins(std::vector<std::string> origins);

  void CommandStateChange(long command, bool enable) override;

  // The table: 30 methods.
  static const JsMethod* MethodTable(std::size_t* count);

  // The download folder OpenDownloadPath opens: the configured one when it is an existing
  // folder (empty otherwise); when none is configured, the data folder's "download", made
  // and stored as the setting.
  static std::wstring DownloadFolderToOpen();

 protected:
  ~CAppWebBrowserJavaScript() override = default;
  bool GetMethodTable(const JsMethod** table, std::size_t* count) const override;
  plat::HRESULT InvokeMethod(ui::DISPID id, const std::vector<ui::Variant>& params,
                             ui::Variant* result) override;

 private:
  void JsLogger(long long level, const std::wstring& title, const std::wstring& description);
  // True when the services queued the task.
  bool InstallApp(const std::vector<ui::Variant>& params);
  bool ExInstallAppJson(const std::wstring& text);
  void UpdateApps(const std::wstring& list);
  void UninstallApps(const std::wstring& list);
  void CancelApps(const std::vector<std::int64_t>& app_ids);
  void OpenDownloadPath();
  bool IsNavigable(const std::wstring& url) const;

  void PostToPage(plat::UINT message, plat::WPARAM wparam = 0, plat::LPARAM lparam = 0);
  void PostToParent(plat::UINT message, plat::WPARAM wparam = 0, plat::LPARAM lparam = 0);
  void PostText(plat::HWND target, plat::UINT message, const std::wstring& text);

  const plat::HWND page_;
  const plat::HWND parent_;
  mutable std::mutex mutex_;
  std::wstring device_key_;
  std::wstring device_serial_;
  std::vector<std::string> origins_;
  bool forward_enabled_ = false;
  bool back_enabled_ = false;
};
