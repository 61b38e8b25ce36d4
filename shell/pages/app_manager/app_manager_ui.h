// The app manager page: the phone's apps in three lists (updates, installed user apps, system
// apps) and the four media tabs, run by the page's media host. The window lives on
// "MgrUITHread"; "UIListThread" owns the rows: every row is added, changed and removed there,
// and the work that waits on the web (update check, download link of an update) runs there
// too, never on the window's thread.
#pragma once

#include <initializer_list>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/records/app_info.h"
#include "foundation/records/phone_info.h"
#include "platform/base/win_types.h"
#include "shell/pages/app_manager/media_host.h"
#include "shell/pages/pages.h"
#include "ui/core/paint_manager.h"
#include "ui/layouts/dialog_builder.h"
#include "ui/windows/window_wnd.h"

namespace ui {
class CContainerUI;
class CListUI;
class COptionUI;
class CTabLayoutUI;
}  // namespace ui

// Layouts of the page.
constexpr int kLayoutInstalledRow = 404;
constexpr int kLayoutSystemRow = 405;
constexpr int kLayoutUpdateRow = 406;
constexpr int kLayoutAppManager = 407;
constexpr int kLayoutUpdateSeparator = 429;

// List kinds (UpdateListCount, message 0x3413).
constexpr int kListUpdate = 0;
constexpr int kListInstalled = 1;
constexpr int kListSystem = 2;

// Messages of "UIListThread".
constexpr plat::UINT kMsgRowStatus = 0x2410;
constexpr plat::UINT kMsgMarkUninstalling = 0x3601;
constexpr plat::UINT kMsgMarkUpdating = 0x3602;
constexpr plat::UINT kMsgMaximizeLayout = 0x3603;
constexpr plat::UINT kMsgSortClicked = 0x3604;
constexpr plat::UINT kMsgClearAppLists = 0x3605;
// Work for "UIListThread" (lParam: a heap std::function).
constexpr plat::UINT kMsgListWork = 0x3606;
// Messages of the page's window.
constexpr plat::UINT kMsgAppInfoChanged = 0x3406;
constexpr plat::UINT kMsgAppListEnded = 0x5425;
constexpr plat::UINT kMsgMediaViewsMode = 0x5426;
// Asks the phone for its app list again (an install whose package name did not come back).
constexpr plat::UINT kMsgReloadAppList = 0x5427;

// Sort kinds (message 0x3604).
constexpr int kSortByName = 1;
constexpr int kSortBySize = 2;

class CAppManagerUI : public ui::CWindowWnd,
                      public ui::INotifyUI,
                      public ui::IDialogBuilderCallback,
                      public IAppManagerPage,
                      public IMediaPage {
 public:
  // How long a list walk may take before the refresh buttons come back on their own.
  static constexpr plat::UINT kRefreshLimitMs = 120000;

  // media: the media tabs' host (an inert one when null).
  explicit CAppManagerUI(std::unique_ptr<IMediaHost> media = nullptr, plat::UINT refresh_limit_ms = kRefreshLimitMs);
  ~CAppManagerUI() override;

  // A hidden child window of the frame ("QuilAppManagerUI") and "UIListThread"; false when
  // either could not be made.
  bool CreatePageWindow(IPageFrame* frame);

  plat::HWND GetHWND() const override { return hwnd_; }
  // Called by the frame on the page's thread.
  void UpdateApp(const std::wstring& package) override;
  void ShowUpdateTab() override;
  void ShowTab(int item) override;
  void StopUIListThread() override;

  void UpdateMediaCount(int count, int type) override;
  std::uint64_t ConnectStamp() const override { return connection_; }

  void Notify(ui::TNotifyUI& msg) override;
  ui::CControlUI* CreateControl(const wchar_t* class_name) override;

  // For tests: the page's controls, the phone list and the pending counters.
  ui::CPaintManagerUI& PaintManager() { return paint_manager_; }
  std::list<AppInfo> PhoneApps() const;
  int PendingUninstalls() const { return pending_uninstall_; }
  int PendingUpdates() const { return pending_update_; }
  plat::DWORD ListThreadId() const { return list_thread_id_; }

 protected:
  const wchar_t* GetWindowClassName() const override;
  plat::UINT GetClassStyle() const override;
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;

 private:
  // Window thread (app_manager_ui.cpp).
  void OnCreate();
  void FindControls();
  void OnSelectChanged(ui::CControlUI* sender);
  void OnClick(ui::CControlUI* sender);
  // The phone's tabs (their strip and pages), or the no-phone panel in their place.
  void ShowPhoneTabs(bool shown);
  void UpdateStoreButton();
  void OnSysCommand(ui::WPARAM command);
  void OnConnected();
  void OnDisconnected();
  bool OnTaskEvent(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
  void RequestAppList();
  void RequestTopApps();
  void StartRefreshLimit();
  int SelectedMediaType() const;
  // Posts work to "UIListThread"; false (work dropped) when the thread is gone.
  bool OnListThread(std::function<void()> work);
  void PostToFrame(plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam);

  // "UIListThread" (app_manager_list_thread.cpp).
  static plat::DWORD ThreadUIListProc(void* self);
  void OnListMessage(const plat::MSG& msg);
  void OnAppListFragment(const unsigned char* buffer, plat::DWORD length);
  // The end of a walk: failed when the services said the list could not be read whole.
  void OnAppListEnded(bool failed);
  void OnTopApps(const unsigned char* buffer, plat::DWORD length);
  void OnRefresh();
  void OnSortClicked(int kind);
  void ApplyMaximizeLayout(bool maximized);

  // Rows, on "UIListThread" (app_manager_rows.cpp).
  ui::CControlUI* MakeRow(ui::CDialogBuilder& builder);
  void AddAppRows(const std::list<AppInfo>& apps, bool system);
  void AddInstalledRow(const AppInfo& app);
  void FillAppRow(ui::CControlUI* row, const AppInfo& app);
  void UpdateListCount(int kind);
  void FillUpdateList(const std::list<AppInfo>& batch);
  void AddUpdateRow(const AppInfo& app);
  // Moves the list's rows into the order of the apps of each group in turn.
  void OrderRows(ui::CListUI* list, std::initializer_list<const std::list<AppInfo>*> groups);
  void AddSeparatorRow();
  void ClearAppLists();
  void RemoveAllRows();
  void ShowRefreshing(bool refreshing);
  // The lists' failure notes: shown after a walk that failed or never ended (in place of the
  // empty-state panels, which would say the phone has no apps), hidden when a walk begins.
  void ShowListFailed(bool failed);
  void SetHeaderShown(ui::CListUI* list, bool shown);
  // The update check of a batch and its rows.
  void CheckBatch(std::list<AppInfo> batch);

  // Actions and row states, on "UIListThread" (app_manager_actions.cpp).
  void Uninstall(const std::wstring& package);
  void StartUpdate(const std::wstring& package, bool from_page);
  void AddLocalApk();
  // Marks the app in the phone list (status, moved to the end) and copies it; false when the
  // phone list does not hold it.
  bool MarkAppStatus(const std::wstring& package, int status, AppInfo* copy);
  void SetRowStatus(const std::wstring& package, int status);
  void SetInstalledRowStatus(ui::CContainerUI* row, int status);
  void SetUpdateRowStatus(ui::CContainerUI* row, int status);
  void ApplyRowStatus(ui::CContainerUI* row, int status);
  void MarkRows(const std::wstring& package, int status);
  void OnInstallSucceeded(const unsigned char* buffer, plat::DWORD length);
  // The version the phone reports after an install or update, in the phone list and on the
  // app's installed row.
  void TakeInstalledVersion(const std::wstring& package, const std::wstring& version);
  void OnTaskResult(plat::UINT code, const unsigned char* buffer, plat::DWORD length);
  static void LowerCounter(std::atomic<int>& counter);

  // Window thread and "UIListThread": the phone list, the update and top-apps vectors.
  mutable std::recursive_mutex phone_lock_;
  // The connection's number: one more at every connect and at every unplug.
  std::atomic<std::uint64_t> connection_{0};
  // Whether a phone is connected (the window's thread).
  bool connected_ = false;
  std::unique_ptr<MobilePhoneInfo> phone_;
  std::vector<AppInfo> updates_;
  std::vector<AppInfo> top_apps_;

  ui::CPaintManagerUI paint_manager_;
  ui::CDialogBuilder update_row_builder_;
  ui::CDialogBuilder installed_row_builder_;
  ui::CDialogBuilder separator_builder_;
  ui::CDialogBuilder system_row_builder_;
  std::unique_ptr<IMediaHost> media_;
  plat::UINT refresh_limit_ms_;

  ui::CTabLayoutUI* tabs_ = nullptr;
  ui::COptionUI* options_[7] = {};
  ui::CControlUI* badge_ = nullptr;
  ui::CListUI* lists_[3] = {};
  ui::CControlUI* headers_[3] = {};
  ui::CControlUI* empty_panels_[3] = {};
  ui::CControlUI* refresh_buttons_[3] = {};
  ui::CControlUI* busy_[3] = {};
  ui::CControlUI* failed_notes_[3] = {};
  ui::CControlUI* no_phone_ = nullptr;
  ui::CControlUI* no_phone_content_ = nullptr;
  ui::CControlUI* tab_strip_ = nullptr;
  ui::CControlUI* store_button_ = nullptr;
  ui::CControlUI* name_icons_[3] = {};
  ui::CControlUI* size_icons_[3] = {};
  // The list whose sort icons are current (kListUpdate..kListSystem).
  std::atomic<int> current_icons_{kListInstalled};
  bool separator_ = false;  // "UIListThread"
  bool name_descending_ = false;  // "UIListThread"
  bool size_descending_ = false;  // "UIListThread"
  int media_type_ = -1;

  IPageFrame* frame_ = nullptr;
  plat::HANDLE list_thread_ = nullptr;
  std::atomic<plat::DWORD> list_thread_id_{0};
  std::atomic<int> pending_uninstall_{0};
  std::atomic<int> pending_update_{0};
  ui::RECT restored_padding_{0, 0, 0, 0};
  ui::RECT maximized_padding_{0, 0, 0, 0};
};
