// The main frame's answers to the user: notifications of its controls, the hit test of its
// caption band, system commands and the tray icon.
#include "foundation/base/trace_log.h"
#include "foundation/web/ping_back.h"
#include "platform/process/shell_execute.h"
#include "platform/window/window.h"
#include "shell/frame/main_frame.h"
#include "shell/shell_defs.h"
#include "ui/core/edit.h"
#include "ui/display/window_across.h"
#include "ui/display/window_frame.h"
#include "ui/windows/caption_hit_test.h"

namespace {


// Turns what the user does to the frame into actions. Notify sorts a control's notification by
// type and then by control name, and a notification without a sender matches no name. The
// minimise, maximise and restore buttons send WM_SYSCOMMAND instead of changing the window
// themselves; OnSysCommand changes it and calls ResizePages when the maximised state flips. The
// typed search text is kept in search_text_ as it changes, for the search button to use later.
// Tray clicks and menu commands bring the window back or start the exit.
bool Named(const ui::TNotifyUI& msg, const wchar_t* name) {
  return msg.pSender && msg.pSender->GetName() == name;
}

}  // namespace

// Each type has its own block and leaves at its end, so a name is compared only within its type; a
// name that is not listed does nothing.
void CQuilMAMainFrameWnd::Notify(ui::TNotifyUI& msg) {
  const std::wstring& type = msg.sType;
  if (type == ui::kNotifyClick) {
    if (Named(msg, L"closebtn")) {
      Statistics(L"wendalapp.103.11?logtype=2");
      Close(1);
    } else if (Named(msg, L"minbtn")) {
      Statistics(L"wendalapp.103.10?logtype=2");
      SendMessage(plat::WM_SYSCOMMAND, plat::SC_MINIMIZE, 0);
    } else if (Named(msg, L"maxbtn")) {
      Statistics(L"wendalapp.103.9?logtype=2");
      SendMessage(plat::WM_SYSCOMMAND, plat::SC_MAXIMIZE, 0);
      // The shadow is a window of its own and does not follow the frame's state, so it is hidden
      // here and brought back by the restore button. The sent command has been handled by this
      // point.
      if (plat::IsWindow(shadow_window_)) ui::ShowWindow(shadow_window_, plat::SW_HIDE);
    } else if (Named(msg, L"restorebtn")) {
      SendMessage(plat::WM_SYSCOMMAND, plat::SC_RESTORE, 0);
      // Shown without activation, so that the shadow does not take it from the frame.
      if (plat::IsWindow(shadow_window_)) ui::ShowWindow(shadow_window_, plat::SW_SHOWNOACTIVATE);
    } else if (Named(msg, L"opt_mainapppage")) {
      Statistics(L"wendalapp.103.3?logtype=2");
      ShowPageUI(2);
    } else if (Named(msg, L"opt_gamepage")) {
      Statistics(L"wendalapp.103.4?logtype=2");
      ShowPageUI(3);
    } else if (Named(msg, L"hor_nopda") || Named(msg, L"hor_onepad")) {
      // Page 0 while wizard_shown_ is set, otherwise page 1; the opt_homepage tab makes the same
      // choice.
      ShowPageUI(wizard_shown_ ? 0 : 1);
    } else if (Named(msg, L"btn_feedback")) {
      Statistics(L"wendalapp.103.6?logtype=2");
      ShowFeedbackDialog();
    } else if (Named(msg, L"btn_setting")) {
      Statistics(L"wendalapp.103.8?logtype=2");
      ShowSettingDialog();
    } else if (Named(msg, L"btn_dopda")) {
      // One button does two jobs and its present text decides which. Code that changes this label
      // has to use kTextDisconnect itself, or a click asks for a rescan instead of disconnecting.
      if (msg.pSender->GetText() == kTextDisconnect) {
        // The pages let the phone go: the strip and the home page say so, until the person
        // connects it again.
        Disconnect();
        ShowDisconnected();
      } else {
        RequestDeviceRescan();
      }
    } else if (Named(msg, L"btn_apptasknum") || Named(msg, L"btn_updateappnum")) {
      // The button and the "下载任务" text beside it.
      Statistics(L"wendalapp.103.19?logtype=2");
      // Another thread sets and clears download_, so it is read once into a local that is both
      // tested and captured. Before that window is made the click is only counted.
      if (IDownloadTaskWindow* download = download_) {
        CallOnPage(download->GetHWND(), [download] { download->CenterAndShow(); });
      }
    } else if (Named(msg, L"btn_search")) {
      Statistics(L"wendalapp.103.12?logtype=2");
      // The hint can stand in the box as ordinary text, so text equal to it means nothing was
      // typed.
      if (search_text_ != kTextSearchHint) {
        // The page comes before the search, because showing a store page sends it home.
        ShowPageUI(2);
        if (IStorePage* store = stores_[0]) CallOnPage(store->GetHWND(), [store, t = search_text_] { store->SearchApp(t); });
      }
    }
    return;
  }
  if (type == ui::kNotifySelectChanged) {
    // The option a selection took away reports too: only the one now selected shows its page,
    // or two tabs would take the selection from each other without end.
    auto* option = msg.pSender ? static_cast<ui::COptionUI*>(msg.pSender->GetInterface(L"Option")) : nullptr;
    if (!option || !option->IsSelected()) return;
    if (Named(msg, L"opt_homepage")) {
      // Chosen by the frame as it shows a phone page (the strip highlighted): nothing more.
      if (strip_highlight_ == 1) return;
      Statistics(L"wendalapp.103.1?logtype=2");
      ShowPageUI(wizard_shown_ ? 0 : 1);
    } else if (Named(msg, L"opt_bookpage")) {
      Statistics(L"wendalapp.103.5?logtype=2");
      ShowPageUI(4);
    } else if (Named(msg, L"opt_appmanagerui")) {
      Statistics(L"wendalapp.103.2?logtype=2");
      ShowAppManagerPage();
    }
    return;
  }
  if (type == ui::kNotifyMouseEnter || type == ui::kNotifyMouseLeave) {
    // The hover picture is set and removed only while the strip is not highlighted; otherwise the
    // pointer's passing would replace or clear the highlighted background.
    if ((Named(msg, L"hor_nopda") || Named(msg, L"hor_onepad")) && strip_highlight_ == 0) {
      msg.pSender->SetBkImage(type == ui::kNotifyMouseEnter ? L"res='341' restype='PNG'" : L"");
    }
    return;
  }
  // The sender is tested for null as well, since a missing edt_search_ would otherwise equal a
  // missing sender. The text is read from the edit itself, not from search_text_.
  if (type == ui::kNotifyReturn && msg.pSender && msg.pSender == edt_search_) {
    Statistics(L"wendalapp.103.12?logtype=2");
    ShowPageUI(2);
    if (IStorePage* store = stores_[0]) {
      CallOnPage(store->GetHWND(), [store, t = edt_search_->GetText()] { store->SearchApp(t); });
    }
    return;
  }
  if (type == ui::kNotifyMenuClicked) {
    if (Named(msg, L"menu_about")) {
      auto* about = new CAboutDialog;
      // Only a dialog whose window could not be made is deleted here; a created one outlives this
      // call.
      if (!about->Create(hwnd_)) delete about;
    } else if (Named(msg, L"menu_setting")) {
      ShowSettingDialog();
    } else if (Named(msg, L"menu_help")) {
      OpenHelpPage();
    }
    return;
  }
  if (type == ui::kNotifyTextChanged && Named(msg, L"edt_searchapp")) {
    search_text_ = msg.pSender->GetText();
    auto* edit = static_cast<ui::CEditUI*>(msg.pSender->GetInterface(L"Edit"));
    // With 999 the focus picture and the button go, whatever the text is. Otherwise the button
    // needs two characters: "a" keeps it hidden, "ab" shows it.
    if (msg.wParam == 999) {
      if (edit) edit->SetFocusedImage(L"");
      if (btn_search_) btn_search_->SetVisible(false);
    } else {
      if (edit) edit->SetFocusedImage(L"res='316' restype='PNG'");
      if (btn_search_) btn_search_->SetVisible(search_text_.size() > 1);
    }
  }
}

ui::LRESULT CQuilMAMainFrameWnd::OnNcHitTest(ui::LPARAM lparam) {
  return CaptionHitTest(hwnd_, paint_manager_, lparam,
                        {L"ButtonUI", L"OptionUI", L"TextUI", L"EditUI", L"HorizontalLayoutUIDerived"});
}

void CQuilMAMainFrameWnd::OnSysCommand(ui::WPARAM command, ui::LPARAM lparam) {
  // The system uses the low four bits of the command for itself, so they are masked off before
  // comparing: 0xF032 becomes 0xF030, which is SC_MAXIMIZE.
  if ((command & 0xFFF0) == plat::SC_CLOSE) {
    plat::PostMessage(hwnd_, plat::WM_CLOSE, plat::SC_CLOSE, lparam);
    return;
  }
  const bool was_zoomed = ui::IsZoomed(hwnd_);
  switch (command & 0xFFF0) {
    case plat::SC_MINIMIZE: ui::ShowWindow(hwnd_, plat::SW_MINIMIZE); break;
    case plat::SC_MAXIMIZE: ui::ShowWindow(hwnd_, plat::SW_MAXIMIZE); break;
    case plat::SC_RESTORE: ui::ShowWindow(hwnd_, plat::SW_RESTORE); break;
    default: break;
  }
  const bool zoomed = ui::IsZoomed(hwnd_);
  // Maximising an already maximised window changes nothing and stops here. Going from maximised to
  // restored shows the maximise button, hides the restore button and passes false to ResizePages.
  if (zoomed == was_zoomed) return;
  if (max_btn_) max_btn_->SetVisible(!zoomed);
  if (restore_btn_) restore_btn_->SetVisible(zoomed);
  ResizePages(zoomed);
}

// "mypda" fills the frame below its strips at either size; the pages are told and placed there.
void CQuilMAMainFrameWnd::ResizePages(bool maximised) {
  // The layout has to run first, or the height read from mypda_ would still belong to the old
  // window size.
  paint_manager_.UpdateLayout();
  const int height = mypda_ ? mypda_->GetPos().Height() : 0;
  const plat::WPARAM command = maximised ? plat::SC_MAXIMIZE : plat::SC_RESTORE;
  const IPage* pages[] = {wizard_.load(), home_.load(), stores_[0].load(), stores_[1].load(),
                          stores_[2].load(), app_manager_.load()};
  for (const IPage* page : pages) {
    // Posted, so the frame does not wait for the threads that own the pages. The height travels in
    // lParam, and a page not made yet is skipped.
    if (page) plat::PostMessage(page->GetHWND(), plat::WM_SYSCOMMAND, command, height);
  }
  PlacePages();
}

void CQuilMAMainFrameWnd::OnTrayCallback(ui::LPARAM lparam) {
  if (lparam == kWmLButtonDown) {
    // A maximised frame is shown maximised again; centring is for the normal size only.
    if (ui::IsZoomed(hwnd_)) {
      ui::ShowWindow(hwnd_, plat::SW_MAXIMIZE);
    } else {
      CenterWindow();
      ShowWindow(true, true);
    }
    ui::SetForegroundWindow(hwnd_);
    Statistics(L"wendalapp.111.2?logtype=2");
  }
}

void CQuilMAMainFrameWnd::OnCommand(ui::WPARAM wparam) {
  switch (static_cast<plat::UINT>(wparam & 0xFFFF)) {
    case kMenuOpen:
      CenterWindow();
      ShowWindow(true, true);
      ui::SetForegroundWindow(hwnd_);
      break;
    case kMenuExit:
      // The exit command travels in lParam with wParam 0, whereas the close from OnSysCommand
      // carries SC_CLOSE in wParam.
      SendMessage(plat::WM_CLOSE, 0, kMenuExit);
      break;
    default:
      break;
  }
}
