// The download-task window: one row per task of the services program's task queue, with its
// progress, state and buttons. The window lives on "MgrUITHread"; the task events reach its own
// worker thread, which changes the rows and sends the task commands. Closing the window only
// hides it; Release ends the worker and destroys it.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "foundation/records/app_task_info.h"
#include "platform/base/win_types.h"
#include "shell/pages/pages.h"
#include "ui/layouts/dialog_builder.h"
#include "ui/windows/dialog_base.h"

namespace ui {
class CListUI;
}

// Resource numbers of the window's layouts.
constexpr int kLayoutDownloadTasks = 403;
constexpr int kLayoutDownloadTaskRow = 402;
constexpr int kLayoutDownloadTaskPlaceholder = 419;

// Row states the window shows (task states of the queue, plus the window's own).
constexpr int kRowWaitDownload = 3;
constexpr int kRowDownloading = 4;
constexpr int kRowDownloadFailed = 5;
constexpr int kRowPaused = 6;
constexpr int kRowDownloaded = 7;
constexpr int kRowInstalling = 8;
constexpr int kRowWaitInstall = 9;
constexpr int kRowInstallFailed = 11;
constexpr int kRowInstalled = 12;
constexpr int kRowNoPhone = 23;
// Cancel sent, the services' answer not yet here.
constexpr int kRowCancelling = 100;

// Task events broadcast to the device event windows (message 0x6401, wParam).
constexpr int kTaskEventInstalled = 1;
constexpr int kTaskEventWaitDownload = 2;
constexpr int kTaskEventPaused = 3;
constexpr int kTaskEventContinued = 5;
constexpr int kTaskEventCancelled = 6;
constexpr int kTaskEventInstallFailed = 7;
constexpr int kTaskEventDownloadFailed = 8;

// A click on a row's button, to the worker (lParam: a heap RowClick).
constexpr plat::UINT kMsgRowClick = 0x0501;

class CAppDownloadManagerUI : public CUIDialogBase,
                              public ui::IDialogBuilderCallback,
                              public IDownloadTaskWindow {
 public:
  static constexpr plat::UINT kInstalledRowLingerMs = 3000;

  // linger_ms: how long an installed row stays (tests shorten it).
  explicit CAppDownloadManagerUI(plat::UINT linger_ms = kInstalledRowLingerMs);
  ~CAppDownloadManagerUI() override;

  // Makes the hidden window (title "下载任务", 708 x 481) and starts the worker; false when
  // either fails.
  bool Create(plat::HWND app_manager, plat::HWND parent);

  plat::HWND GetHWND() const override { return hwnd_; }
  void CenterAndShow() override;
  void Hide() override;
  plat::DWORD WorkerThreadId() const override { return worker_id_; }
  void Release() override;

  void Notify(ui::TNotifyUI& msg) override;
  ui::CControlUI* CreateControl(const wchar_t* class_name) override;

  // The row of a task (null when none); the list and the tip label. For tests and benchmarks:
  // the worker thread removes (and frees) rows, so other threads hold the tree's lock while
  // they look for a row and use it.
  ui::CControlUI* FindRow(const std::wstring& id) const;
  ui::CListUI* List() const { return list_; }
  ui::CControlUI* TipLabel() const { return tip_; }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"QuilAppDownloadMgrWnd"; }
  int GetSkinResource() const override { return kLayoutDownloadTasks; }
  ui::IDialogBuilderCallback* GetBuilderCallback() override { return this; }
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  ui::LRESULT OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  // A click on a row's button, handed from the window's thread to the worker.
  struct RowClick {
    std::wstring id;
    std::wstring button;
    std::wstring retry_kind;
    std::wstring reason;
  };

  // Worker thread.
  static plat::DWORD WorkerThreadProc(void* self);
  void OnWorkerMessage(const plat::MSG& msg);
  void OnTaskEvent(plat::UINT code, const unsigned char* payload, plat::DWORD length);
  void OnRowClick(const RowClick& click);
  void OnRowTimer(plat::UINT_PTR timer);
  void ClearList(plat::UINT code);
  // Sends a task command for the row; false when the services did not take it.
  bool SendTaskCommand(plat::DWORD code, std::uint16_t command, const std::wstring& id,
                       const std::wstring& reason = L"", const wchar_t* kind = nullptr);
  void Broadcast(int event, const std::wstring& id);
  void TellFrameCount();

  // Rows (app_download_manager_rows.cpp).
  int FindRowIndex(const std::wstring& id) const;
  void AddTaskRow(const std::wstring& id, const std::wstring& name, const std::wstring& icon,
                  const std::wstring& size_text, int state, int progress);
  void SetTaskRowState(const std::wstring& id, int state, const std::wstring& reason);
  void UpdateTaskRowFromTask(const AppTaskInfo& task);
  void SetRowSizeAndProgress(ui::CControlUI* size_label, ui::CControlUI* progress, plat::INT64 total,
                             int percent);
  void RemoveTaskRow(int index);
  // Removes the row after the linger time (a timer of the worker thread).
  void RemoveRowLater(const std::wstring& id);

  plat::UINT linger_ms_;
  ui::CDialogBuilder row_builder_;
  ui::CDialogBuilder placeholder_builder_;
  ui::CListUI* list_ = nullptr;
  ui::CControlUI* tip_ = nullptr;
  CShadowWindow* shadow_ = nullptr;
  plat::HWND parent_ = nullptr;
  plat::HWND app_manager_ = nullptr;
  plat::HANDLE worker_ = nullptr;
  std::atomic<plat::DWORD> worker_id_{0};
  // Worker thread only: the state each row shows, the removal timers.
  std::map<std::wstring, int> row_states_;
  std::map<plat::UINT_PTR, std::wstring> removal_timers_;
};

// A percent as a row shows it: within 0..100.
int ClampPercent(int percent);
