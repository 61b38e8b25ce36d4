// The main frame: the caption-less top-level window of the GUI with its tab strip, device
// strip, tray icon and the "mypda" area where one page is shown at a time. It starts the IPC
// thread and the three UI threads that own the pages, turns the services program's device
// events into page changes, counts the download tasks and owns the shutdown of the threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "foundation/base/sync_objects.h"
#include "shell/dialogs/feedback_dialog.h"
#include "shell/dialogs/setting_dialog.h"
#include "shell/dialogs/small_dialogs.h"
#include "shell/frame/frame_controls.h"
#include "shell/frame/tray_icon.h"
#include "shell/pages/pages.h"
#include "shell/pages/recommend/recommend_app_host.h"
#include "ui/core/paint_manager.h"
#include "ui/layouts/dialog_builder.h"
#include "ui/layouts/layouts.h"
#include "ui/windows/dialog_base.h"
#include "ui/windows/window_wnd.h"

struct AppTaskInfo;

// Resource number of the frame's layout.
constexpr int kLayoutMainFrame = 426;
constexpr plat::DWORD kMainFrameStyle = 0x10CF0000;
// The frame's own message: a UI thread made its pages; place them on "mypda".
constexpr plat::UINT kMsgPlacePages = 0xC011;

// What the frame needs from outside (tests replace them).
struct MainFrameParts {
  IPageFactory* pages = nullptr;
  ITrayIcon* tray = nullptr;
  // How long the install thread waits for the download-task window, test by test.
  int ready_tests = 61;
  plat::DWORD ready_interval_ms = 1000;
};

class CQuilMAMainFrameWnd : public ui::CWindowWnd, public ui::INotifyUI, public IPageFrame, public IConnectStatus {
 public:
  explicit CQuilMAMainFrameWnd(const MainFrameParts& parts);
  ~CQuilMAMainFrameWnd() override;

  // The message loop until WM_QUIT; then the connection wizard is closed.
  void Run();
  void ShowPageUI(int index) override;
  void SetTaskCount(int count);
  void NotifyPagesConnected(int connected);
  void HideHistoryDialog();
  void Notify(ui::TNotifyUI& msg) override;

  // IPageFrame (any thread).
  void SetConnectedLabel(const std::wstring& model) override;
  void ShowNotConnectedPanel() override;
  void BringToFront() override;
  void RequestDeviceRescan() override;
  void RequestDeviceWorkerRetry() override;
  bool IsHiddenStart() const override;
  ui::HWND GetFrameWindow() const override { return hwnd_; }
  int UpdateCount() const override { return update_count_; }
  void SetUpdateCount(int count) override { update_count_ = count; }
  void SetBookTabVisible(bool visible) override;
  void OpenFeedbackDialog() override;
  IWizardPage* Wizard() const override { return wizard_; }
  IHomePage* HomePage() const override { return home_; }
  IStorePage* StorePage(int index) const override;
  IAppManagerPage* AppManager() const override { return app_manager_; }
  IDownloadTaskWindow* DownloadTaskWindow() const override { return download_; }
  IConnectStatus* ConnectStatus() override { return this; }

  // IConnectStatus (any thread): the home page's state, with the home page shown.
  void ShowConnectInit() override;
  void ShowConnectPrompt() override;
  void ShowDriverDownloading() override;
  void ShowDriverProgress(const std::wstring& text) override;
  void ShowRetryText(const std::wstring& text) override;

  ui::CPaintManagerUI& PaintManager() { return paint_manager_; }
  int TaskCount() const { return task_count_; }
  bool IsDevicePresent() const { return device_present_; }
  bool IsHistoryPromptDue() const { return history_due_; }
  bool IsManagerUiReady() const { return mgr_ui_ready_; }
  bool AreStorePagesReady() const { return stores_[2] != nullptr; }
  bool AllPagesMade() const;
  plat::HWND CurrentPage() const { return current_page_; }
  plat::HANDLE StopAdbEvent() const { return stop_adb_event_; }

  // The thread procedures (the frame is the parameter).
  static plat::DWORD UIThreadProc(void* parameter);
  static plat::DWORD WebUIThreadProc(void* parameter);
  static plat::DWORD MgrUIThreadProc(void* parameter);
  static plat::DWORD ThreadDealCmdAppInstall(void* parameter);
  static plat::DWORD PromptHistoryTaskThread(void* parameter);
  // How long a UI thread of pages not shown at start waits for the first page to be made, and
  // then for each drawing of the frame.
  static constexpr plat::DWORD kFirstPageWaitMs = 60000;
  static constexpr plat::DWORD kFirstPaintWaitMs = 3000;

 protected:
  const wchar_t* GetWindowClassName() const override;
  ui::UINT GetClassStyle() const override;
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;

 private:
  friend class MainFrameTestAccess;

  ui::LRESULT OnCreate();
  void InitControls();
  void StartThreads();
  void OnClose();
  void OnDestroy();
  ui::LRESULT OnNcHitTest(ui::LPARAM lparam);
  void OnSysCommand(ui::WPARAM command, ui::LPARAM lparam);
  void ResizePages(bool maximised);
  void PlacePages();
  // The pages not shown at start are made after the frame and its first page are drawn, one at a
  // time: false when the frame goes away meanwhile.
  bool WaitForFirstPaint() const;
  bool WaitForDrawing() const;
  // The program's own messages, by concern (main_frame_messages.cpp); true when handled.
  bool OnProgramMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT* result);
  bool OnDeviceMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
  bool OnStoreRouteMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
  bool OnCountMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
  bool OnNoticeMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
  void ShowAppNotice();
  void OnTrayCallback(ui::LPARAM lparam);
  void OnCommand(ui::WPARAM wparam);

  void OnDevicePresent();
  void OnDeviceGone();
  void OnNoDevice();
  void OnDeviceConnected(const unsigned char* block, plat::DWORD length);
  // The connection's pages (main_frame_connect.cpp): which of the wizard and the home page
  // shows while a phone is being connected.
  void ShowConnectState(std::function<void(IConnectStatus*)> show);
  void OnPhoneIdentified();
  void ShowDebugGuidance();
  void ShowPendingDebugHelp();
  void EndDebugGuidance();
  void Disconnect();
  // The strip ("未连接手机", "连接手机") and the home page's connect prompt.
  void ShowDisconnected();
  // Brings the visible frame to the front, keeping it maximised when it is.
  void Raise();
  void StartHistoryPrompt();
  void ShowFeedbackDialog();
  void ShowSettingDialog();
  void OpenHelpPage();

  void SelectTab(int index);
  void ShowPage(int index);
  void ShowAppManagerPage();
  void HideOtherPages(plat::HWND keep);
  void FocusCurrent();
  void ShowStrip(bool connected);
  void SetModelText(const std::wstring& text);
  void Statistics(const wchar_t* key);
  // Runs work now on the frame's thread, else posts it there.
  void OnFrameThread(std::function<void()> work);
  bool IsFrameThread() const;

  // Install requests (WM_COPYDATA 201395) and the install thread.
  ui::LRESULT OnCopyData(ui::WPARAM wparam, ui::LPARAM lparam);
  void AddInstallAppFromWeb(const std::string& text, int kind);
  void HandleInstallRequest(int kind, const std::string& text);
  void AddAppInstallTaskFromDisk(const std::wstring& path);
  void AddAppInstallTaskFromParleyo(const std::string& body);
  // Queues the task of an install link or a package name as the store's installs are queued;
  // the notice tells the person when there is no task or the queue does not take it.
  void QueueLinkTask(const AppTaskInfo* task);

  MainFrameParts parts_;
  ui::CPaintManagerUI paint_manager_;
  CDialogBuilderCallbackEx builder_callback_;
  CShadowWindow* shadow_ = nullptr;  // deletes itself with its window
  plat::HWND shadow_window_ = nullptr;

  ui::CControlUI* close_btn_ = nullptr;
  ui::CControlUI* max_btn_ = nullptr;
  ui::CControlUI* restore_btn_ = nullptr;
  ui::CControlUI* min_btn_ = nullptr;
  ui::CControlUI* mypda_ = nullptr;
  ui::CControlUI* btn_dopda_ = nullptr;
  ui::CControlUI* lab_model_ = nullptr;
  ui::CControlUI* edt_search_ = nullptr;
  ui::CControlUI* btn_tasknum_ = nullptr;
  ui::CControlUI* btn_search_ = nullptr;
  ui::CControlUI* hor_nopda_ = nullptr;
  ui::CControlUI* hor_onepad_ = nullptr;

  // Pages, owned by the UI threads that made them (null before and after).
  std::atomic<IWizardPage*> wizard_{nullptr};
  std::atomic<IHomePage*> home_{nullptr};
  std::atomic<IStorePage*> stores_[3] = {nullptr, nullptr, nullptr};
  std::atomic<IAppManagerPage*> app_manager_{nullptr};
  std::atomic<IDownloadTaskWindow*> download_{nullptr};
  std::atomic<plat::HWND> current_page_{nullptr};

  plat::HANDLE thread_handles_[4] = {};
  plat::DWORD thread_ids_[4] = {};

  std::atomic<int> device_present_{0};
  std::atomic<int> history_due_{0};
  int wizard_shown_ = 0;
  int strip_highlight_ = 1;
  int sized_ = 0;
  bool was_zoomed_ = false;
  std::atomic<int> mgr_ui_ready_{0};
  // The connection state the pages missed while some were not made yet (-1: none); frame thread.
  int pending_pages_state_ = -1;
  // The page asked for while some pages were not made yet (-1: none), shown once they all
  // exist; frame thread.
  int pending_page_ = -1;
  // The guidance to turn USB debugging on is up for the phone and adb has not come: the
  // home page's "连接中..." does not take its place; frame thread.
  bool debug_guidance_ = false;
  // The guidance came before the wizard existed: it gets it once it does; frame thread.
  bool debug_help_pending_ = false;
  std::atomic<int> task_count_{0};
  std::atomic<int> update_count_{0};
  std::wstring search_text_;
  plat::HANDLE stop_adb_event_ = nullptr;
  // Set at destruction: interrupts the install thread's waits and the making of pages.
  plat::HANDLE closing_event_ = nullptr;
  // Set once "UIThread" made (or failed to make) the wizard and the home page.
  plat::HANDLE first_page_made_ = nullptr;

  plat::HANDLE install_thread_ = nullptr;
  std::atomic<plat::DWORD> install_thread_id_{0};

  CDHCriticalSection prompt_lock_;
  CTaskPromptDlg* prompt_ = nullptr;       // made and deleted by its prompt thread
  plat::HANDLE prompt_thread_ = nullptr;   // joined at destruction
  // The notice deletes itself with its window: the frame keeps only the window.
  plat::HWND notice_window_ = nullptr;
  // Made once, shown and hidden; each deletes itself when its window goes, so the pointer is
  // used only while its window lives.
  CFeedbackDialog* feedback_ = nullptr;
  ui::HWND feedback_window_ = nullptr;
  CSettingDialog* settings_ = nullptr;
  ui::HWND settings_window_ = nullptr;
  CRecommendAppHost recommend_;
};
