// The main frame's UI threads, each owning its pages from creation to deletion, and the
// short-lived thread of the history-task prompt.
#include "foundation/base/trace_log.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/shell_defs.h"
#include "ui/backend/display_gtk.h"
#include "ui/display/window_across.h"
#include "ui/display/window_frame.h"

namespace {

void PumpUntilQuit() {
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
}

}  // namespace

bool CQuilMAMainFrameWnd::WaitForDrawing() const {
  // The display draws what was queued before the frame's next drawing: the previous page's
  // windows are made by then. A frame that is hidden or not drawn answers at once.
  ui::WaitForWindowDrawn(hwnd_, kFirstPaintWaitMs);
  return plat::WaitForSingleObject(closing_event_, 0) != plat::WAIT_OBJECT_0;
}

bool CQuilMAMainFrameWnd::WaitForFirstPaint() const {
  // A first page that takes longer than that holds the other pages back no longer.
  const plat::HANDLE events[] = {first_page_made_, closing_event_};
  if (plat::WaitForMultipleObjects(2, events, plat::FALSE, kFirstPageWaitMs) == plat::WAIT_OBJECT_0 + 1) return false;
  return WaitForDrawing();
}

plat::DWORD CQuilMAMainFrameWnd::UIThreadProc(void* parameter) {
  auto* frame = static_cast<CQuilMAMainFrameWnd*>(parameter);
  std::unique_ptr<IWizardPage> wizard = frame->parts_.pages->CreateWizard(frame);
  // The home page finds the wizard through the frame.
  frame->wizard_ = wizard.get();
  std::unique_ptr<IHomePage> home = frame->parts_.pages->CreateHomePage(frame);
  if (!wizard || !home) {
    frame->wizard_ = nullptr;
    plat::SetEvent(frame->first_page_made_);
    return static_cast<plat::DWORD>(-1);
  }
  const plat::HWND home_window = home->GetHWND();
  // The home page tells its web page whether the store can be reached as it shows. It shows
  // before the frame holds it: a page the frame chooses from then on stays chosen.
  home->ShowHomePage(1);
  frame->current_page_ = home_window;
  frame->home_ = home.get();
  plat::PostMessage(home_window, plat::WM_SETFOCUS, 0, 0);
  plat::PostMessage(frame->hwnd_, kMsgPlacePages, 0, 0);
  plat::SetEvent(frame->first_page_made_);
  PumpUntilQuit();
  frame->wizard_ = nullptr;
  frame->home_ = nullptr;
  return 0;
}

plat::DWORD CQuilMAMainFrameWnd::WebUIThreadProc(void* parameter) {
  auto* frame = static_cast<CQuilMAMainFrameWnd*>(parameter);
  std::unique_ptr<IStorePage> pages[3];
  const StoreKind kinds[3] = {StoreKind::Software, StoreKind::Games, StoreKind::Topics};
  for (int i = 0; i < 3; ++i) {
    const bool due = i == 0 ? frame->WaitForFirstPaint() : frame->WaitForDrawing();
    if (due) pages[i] = frame->parts_.pages->CreateStorePage(kinds[i], frame);
    if (!pages[i]) {
      for (auto& slot : frame->stores_) slot = nullptr;
      return static_cast<plat::DWORD>(-1);
    }
    ui::ShowWindow(pages[i]->GetHWND(), plat::SW_HIDE);
    frame->stores_[i] = pages[i].get();
  }
  plat::PostMessage(frame->hwnd_, kMsgPlacePages, 0, 0);
  PumpUntilQuit();
  for (auto& slot : frame->stores_) slot = nullptr;
  return 0;
}

plat::DWORD CQuilMAMainFrameWnd::MgrUIThreadProc(void* parameter) {
  auto* frame = static_cast<CQuilMAMainFrameWnd*>(parameter);
  if (!frame->WaitForFirstPaint()) return static_cast<plat::DWORD>(-1);
  std::unique_ptr<IAppManagerPage> manager = frame->parts_.pages->CreateAppManager(frame);
  if (!manager) return static_cast<plat::DWORD>(-1);
  ui::ShowWindow(manager->GetHWND(), plat::SW_HIDE);
  if (!frame->WaitForDrawing()) return static_cast<plat::DWORD>(-1);
  std::unique_ptr<IDownloadTaskWindow> download =
      frame->parts_.pages->CreateDownloadTaskWindow(frame, manager->GetHWND());
  if (!download) return static_cast<plat::DWORD>(-1);
  frame->app_manager_ = manager.get();
  frame->download_ = download.get();
  GetUIIpcNode()->download_thread_id = download->WorkerThreadId();
  frame->mgr_ui_ready_ = 1;
  plat::PostMessage(frame->hwnd_, kMsgPlacePages, 0, 0);
  PumpUntilQuit();
  frame->app_manager_ = nullptr;
  frame->download_ = nullptr;
  manager->StopUIListThread();
  GetUIIpcNode()->download_thread_id = 0;
  download->Release();
  return 0;
}

// The history-task prompt.
void CQuilMAMainFrameWnd::StartHistoryPrompt() {
  if (!device_present_ || !history_due_) return;
  if (!history_due_.exchange(0)) return;
  TraceLog("app_CQuilMAMainFrameWnd::OnNcPaint: should show dialog\n");
  if (prompt_thread_) {
    // The previous prompt's thread has ended or ends with its dialog.
    if (plat::WaitForSingleObject(prompt_thread_, 0) != plat::WAIT_OBJECT_0) return;
    plat::CloseHandle(prompt_thread_);
  }
  plat::DWORD id = 0;
  prompt_thread_ = plat::CreateThread(&CQuilMAMainFrameWnd::PromptHistoryTaskThread, this, &id);
}

plat::DWORD CQuilMAMainFrameWnd::PromptHistoryTaskThread(void* parameter) {
  auto* frame = static_cast<CQuilMAMainFrameWnd*>(parameter);
  if (!frame->device_present_) {
    TraceLog("app_CQuilMAMainFrameWnd::_threadPromptHistoryTask: not connected\n");
    return 0;
  }
  int result = 0;
  CTaskPromptDlg* prompt = nullptr;
  {
    CDHAutoLock lock(&frame->prompt_lock_);
    // A frame that is going away shows no prompt.
    if (plat::WaitForSingleObject(frame->closing_event_, 0) == plat::WAIT_OBJECT_0) return 0;
    if (!frame->prompt_) {
      frame->prompt_ = new CTaskPromptDlg;
      frame->prompt_->Create(frame->hwnd_, &result);
    }
    prompt = frame->prompt_;
  }
  // The modal loop runs without the lock; HideHistoryDialog closes the window meanwhile.
  if (prompt->GetHWND() && !plat::IsWindowVisible(prompt->GetHWND())) prompt->ShowModal();
  {
    CDHAutoLock lock(&frame->prompt_lock_);
    if (prompt->GetHWND()) plat::DestroyWindow(prompt->GetHWND());
    delete prompt;
    frame->prompt_ = nullptr;
  }
  // What the dialog left queued here (its shadow's close) runs before the thread ends.
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
  if (result == 1) {
    if (IDownloadTaskWindow* download = frame->download_) {
      CallOnPage(download->GetHWND(), [download] { download->CenterAndShow(); });
    }
  }
  return 0;
}

void CQuilMAMainFrameWnd::HideHistoryDialog() {
  CDHAutoLock lock(&prompt_lock_);
  TraceLog("app_CQuilMAMainFrameWnd::HideHistoryDialog\n");
  if (!prompt_ || !prompt_->GetHWND()) return;
  TraceLog("app_CQuilMAMainFrameWnd::HideHistoryDialog close\n");
  prompt_->Withdraw();
  if (hwnd_ && plat::IsWindowVisible(hwnd_)) ui::SetForegroundWindow(hwnd_);
}
