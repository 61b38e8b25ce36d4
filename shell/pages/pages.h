// The pages the main frame shows in its "mypda" area and the download-task window, each seen
// through the small interface the frame needs of it. Pages live on UI threads of their own;
// the frame reaches them only through CallOnPage (posted to the page's thread) or messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/records/app_info.h"
#include "platform/base/win_types.h"
#include "shell/pages/page_frame.h"

class IPage {
 public:
  virtual ~IPage() = default;
  virtual plat::HWND GetHWND() const = 0;
};

class IWizardPage : public virtual IPage {
 public:
  virtual void ShowWizard(int show, int modal) = 0;
  // The help to turn USB debugging on (its tab); which page shows is the frame's choice.
  virtual void ShowDebugHelp() = 0;
};

class IHomePage : public virtual IPage, public IConnectStatus {
 public:
  virtual void ShowHomePage(int show) = 0;
  virtual void ShowConnecting() = 0;
  // The app manager's featured apps and its count of apps with updates (any thread).
  virtual void SetTopApps(std::vector<AppInfo> apps, int total) = 0;
};

class IStorePage : public virtual IPage {
 public:
  virtual void NavigateHome() = 0;
  virtual void PostNavigate(const std::wstring& url) = 0;
  virtual void ShowAppDetail(std::int64_t app_id) = 0;
  virtual void SearchApp(const std::wstring& text) = 0;
};

class IAppManagerPage : public virtual IPage {
 public:
  virtual void UpdateApp(const std::wstring& text) = 0;
  // The update tab: strip colour, tab item and option.
  virtual void ShowUpdateTab() = 0;
  // An item of the manager's tabs with its option (the layout's order); a page without them
  // ignores it.
  virtual void ShowTab(int /*item*/) {}
  virtual void StopUIListThread() = 0;
};

// A top-level window with caption and close button (title "下载任务"): closing it (the
// desktop's close, its own close button) hides it, and CenterAndShow shows it again.
class IDownloadTaskWindow : public virtual IPage {
 public:
  virtual void CenterAndShow() = 0;
  virtual void Hide() = 0;
  virtual plat::DWORD WorkerThreadId() const = 0;
  // Ends the worker thread and destroys the window (on the window's own thread).
  virtual void Release() = 0;
};

// Store pages by their frame index.
enum class StoreKind { Software = 2, Games = 3, Topics = 4 };

// Makes the pages; each call runs on the UI thread that will own the page, and the page is a
// hidden child of frame->GetFrameWindow() (the download-task window is a top-level window of
// its own). A null result ends that thread with -1. The frame outlives every page.
class IPageFactory {
 public:
  virtual ~IPageFactory() = default;
  virtual std::unique_ptr<IWizardPage> CreateWizard(IPageFrame* frame) = 0;
  virtual std::unique_ptr<IHomePage> CreateHomePage(IPageFrame* frame) = 0;
  virtual std::unique_ptr<IStorePage> CreateStorePage(StoreKind kind, IPageFrame* frame) = 0;
  virtual std::unique_ptr<IAppManagerPage> CreateAppManager(IPageFrame* frame) = 0;
  virtual std::unique_ptr<IDownloadTaskWindow> CreateDownloadTaskWindow(IPageFrame* frame,
                                                                        plat::HWND app_manager) = 0;
};

// The message that carries a call into a page's thread (lParam: a heap std::function).
constexpr plat::UINT kMsgPageCall = 0xC010;
// Posts work to the thread of the page's window; dropped (and freed) when the window is gone.
void CallOnPage(plat::HWND page, std::function<void()> work);
// Destroys a page's window on the page's own thread and returns when it is gone (a parent
// that goes away first would otherwise destroy it from another thread), or after timeout_ms;
// a close the page started by then runs to its end there.
constexpr plat::UINT kPageCloseTimeoutMs = 5000;
void DestroyPageWindow(plat::HWND page, plat::UINT timeout_ms = kPageCloseTimeoutMs);
// Runs a kMsgPageCall's work (pages call it from their window procedure); true when it was one.
bool RunPageCall(plat::UINT message, plat::LPARAM lparam);
