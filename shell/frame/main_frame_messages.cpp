// The main frame's own window messages (from the IPC window, the pages and the bridge), by
// concern: device events, store routing, counts, notices.
#include <memory>

#include "foundation/base/trace_log.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/frame/main_frame.h"
#include "shell/shell_defs.h"
#include "shell/startup_steps.h"
#include "ui/display/window_frame.h"

// Routes the frame's program messages: the tray callback first, then the device, store, count and
// notice handlers, stopping at the first that returns true. False from all of them means the
// message was not handled here. Several messages carry a heap object in a parameter; it is taken
// into an owner before any other test, so it is freed even when no page can use it. Pages belong
// to other threads, so a handler copies the page pointer once, tests it and passes the work on
// through CallOnPage.
bool CQuilMAMainFrameWnd::OnProgramMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam,
                                           ui::LRESULT* result) {
  *result = 0;
  if (message == kMsgTrayCallback) {
    OnTrayCallback(lparam);
    return true;
  }
  return OnDeviceMessage(message, wparam, lparam) || OnStoreRouteMessage(message, wparam, lparam) ||
         OnCountMessage(message, wparam, lparam) || OnNoticeMessage(message, wparam, lparam);
}

bool CQuilMAMainFrameWnd::OnDeviceMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  switch (message) {
    case kMsgFrameDevicePresent:
      // Reset before OnDevicePresent runs; kMsgFrameDeviceChanged takes the same path but leaves
      // the event as it is.
      plat::ResetEvent(stop_adb_event_);
      OnDevicePresent();
      return true;
    case kMsgFrameDeviceChanged: OnDevicePresent(); return true;
    case kMsgFrameDeviceGone:
    case kMsgUiDeviceGone: OnDeviceGone(); return true;
    case kMsgFrameNoDevice:
    case kMsgPagesNoDevice: OnNoDevice(); return true;
    case kMsgUiAdbCallFailed:
      OnNoDevice();
      // Comes after OnNoDevice, so that the wizard page chosen here is the last choice made.
      ShowDebugGuidance();
      return true;
    case kMsgConnected: {
      auto block = plat::TakePostedObject<unsigned char[]>(lparam);
      // wParam is the size of the block in bytes. The block is only lent to the call and is freed
      // when this case ends.
      OnDeviceConnected(block.get(), static_cast<plat::DWORD>(wparam));
      return true;
    }
    case kMsgUiAndroidIdentified: OnPhoneIdentified(); return true;
    // The flow went past the wait for adb (the wizard shows its state).
    case kMsgUiDriverCheckBegins: EndDebugGuidance(); return true;
    case kMsgInstallStoreApp:
      // A hidden frame reports the message as not handled and leaves history_due_ untouched, so
      // the prompt can still come later.
      if (!plat::IsWindowVisible(hwnd_)) return false;
      TraceLog("app_CQuilMAMainFrameWnd::OnSiletntInstallAppOk\n");
      StartHistoryPrompt();
      return true;
    default: return false;
  }
}

bool CQuilMAMainFrameWnd::OnStoreRouteMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  switch (message) {
    case kMsgUpdateApp: {
      const auto text = plat::TakePostedObject<std::wstring>(lparam);
      IAppManagerPage* manager = app_manager_;
      // The lambda holds its own copy of the text and does not depend on the local, which ends
      // with this case.
      if (manager && text) CallOnPage(manager->GetHWND(), [manager, t = *text] { manager->UpdateApp(t); });
      return true;
    }
    case kMsgShowAppManager:
      ShowAppManagerPage();
      if (IAppManagerPage* manager = app_manager_) CallOnPage(manager->GetHWND(), [manager] { manager->ShowUpdateTab(); });
      return true;
    case kMsgNavigateSoftware: {
      const auto url = plat::TakePostedObject<std::wstring>(lparam);
      // The page is shown even when no address came; only the navigation needs one.
      ShowPageUI(kPageSoftware);
      IStorePage* store = stores_[0];
      if (store && url) CallOnPage(store->GetHWND(), [store, u = *url] { store->PostNavigate(u); });
      return true;
    }
    case kMsgShowStoreKind: {
      const auto kind = plat::TakePostedObject<std::wstring>(lparam);
      // The kind is searched for a part of its text and "game" is tried first, so a kind holding
      // both "game" and "app" opens the games page. A kind with neither shows nothing but still
      // counts as handled.
      if (kind && kind->find(L"game") != std::wstring::npos) {
        ShowPageUI(kPageGames);
      } else if (kind && kind->find(L"app") != std::wstring::npos) {
        ShowPageUI(kPageSoftware);
      }
      return true;
    }
    case kMsgNavigateStoreKind: {
      // Both parameters carry an object here, and both are taken before either is looked at.
      const auto kind = plat::TakePostedObject<std::wstring>(static_cast<plat::LPARAM>(wparam));
      const auto url = plat::TakePostedObject<std::wstring>(lparam);
      // A missing address becomes an empty target, which is still passed to PostNavigate.
      const std::wstring target = url ? *url : std::wstring();
      // Shown first: showing a store page sends it home, and the detail must come after.
      if (kind && kind->find(L"game") != std::wstring::npos) {
        ShowPageUI(kPageGames);
        if (IStorePage* games = stores_[1]) CallOnPage(games->GetHWND(), [games, target] { games->PostNavigate(target); });
      } else if (kind && kind->find(L"soft") != std::wstring::npos) {
        ShowPageUI(kPageSoftware);
        if (IStorePage* soft = stores_[0]) CallOnPage(soft->GetHWND(), [soft, target] { soft->PostNavigate(target); });
      }
      return true;
    }
    case kMsgShowAppDetail: {
      const auto id = plat::TakePostedObject<std::int64_t>(lparam);
      ShowPageUI(kPageSoftware);
      IStorePage* store = stores_[0];
      // Tests whether an id came, not its value, so an id of 0 is passed on as well.
      if (store && id) CallOnPage(store->GetHWND(), [store, app = *id] { store->ShowAppDetail(app); });
      return true;
    }
    case kMsgStorageReady:
    // lParam is handed over unread for both messages; nothing is taken or freed here.
    case kMsgRecommendApps: recommend_.Open(hwnd_, lparam); return true;
    default: return false;
  }
}

bool CQuilMAMainFrameWnd::OnCountMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  switch (message) {
    case kMsgFrameTaskAdded:
      if (!ui::IsZoomed(hwnd_)) ShowWindow(true, false);
      // The new total is stored and passed on in one step: with 2 tasks counted, SetTaskCount gets
      // 3.
      SetTaskCount(++task_count_);
      return true;
    case kMsgTaskCountAdd: {
      const auto value = plat::TakePostedObject<int>(lparam);
      // Changes the stored count only, without calling SetTaskCount.
      if (value) task_count_ += *value;
      return true;
    }
    case kMsgTaskCount: {
      // The number in this message is for SetTaskCount alone, so the frame's own count is put back
      // afterwards. With 5 stored and 2 in the message, SetTaskCount gets 2 and the next added
      // task makes 6.
      const int stored = task_count_;
      SetTaskCount(static_cast<int>(wparam));
      task_count_ = stored;
      return true;
    }
    case kMsgUpdateCountDown: --update_count_; return true;
    case kMsgUpdateCountSet: {
      const auto value = plat::TakePostedObject<int>(lparam);
      if (value) update_count_ = *value;
      return true;
    }
    case kMsgAppCount:
      // Passed on with both parameters unchanged; without a home page the count is dropped.
      if (IHomePage* home = home_) plat::PostMessage(home->GetHWND(), message, wparam, lparam);
      // An app count also brings up the phone strip if it is still hidden.
      if (hor_onepad_ && !hor_onepad_->IsVisible()) ShowStrip(true);
      return true;
    case kMsgMediaCount:
      if (IHomePage* home = home_) plat::PostMessage(home->GetHWND(), message, wparam, lparam);
      return true;
    default: return false;
  }
}

bool CQuilMAMainFrameWnd::OnNoticeMessage(ui::UINT message, ui::WPARAM, ui::LPARAM lparam) {
  switch (message) {
    case kMsgAgentRefusedNotice: {
      // Every such message makes a new dialog, unlike ShowAppNotice. lParam is a plain number that
      // selects the texts, and they are set only once the window exists.
      auto* notice = new CMalwareDialog;
      if (notice->CreateDialogWnd(hwnd_, kMainFrameTitle, 0, 0, 380, 300, false)) {
        notice->SetTexts(static_cast<int>(lparam));
        notice->CenterWindow();
        notice->ShowDialog(true);
      } else {
        delete notice;
      }
      return true;
    }
    case kMsgTaskNeedsPhone: ShowAppNotice(); return true;
    default: return false;
  }
}

// One notice at a time; a notice closed by the desktop is gone, and the next one is new.
void CQuilMAMainFrameWnd::ShowAppNotice() {
  if (!plat::IsWindow(notice_window_)) {
    auto* notice = new CAppNoticeDialog;
    notice_window_ = notice->CreateDialogWnd(hwnd_, kMainFrameTitle, 0, 0, 380, 300, false);
    // After a failure the handle stays null, so the next call tries again.
    if (!notice_window_) {
      delete notice;
      return;
    }
  }
  // Only the window handle is kept, so the object is fetched from the window's user data, and no
  // pointer is left behind when the desktop closes the notice. A notice that is already open is
  // centred and shown again.
  auto* notice = reinterpret_cast<ui::CWindowWnd*>(plat::GetWindowLongPtr(notice_window_, plat::GWLP_USERDATA));
  if (notice) notice->CenterWindow();
  ui::ShowWindow(notice_window_, plat::SW_SHOWNORMAL);
}
