/*
 * Builds the frame window, starts the threads that make the pages, and switches pages as tabs are
 * chosen and phones come and go. The pages live on other threads, so the frame reads their atomic
 * pointers and reaches them by message or through CallOnPage. A page or connection state that
 * comes before the pages it needs is parked in a pending member and replayed on kMsgPlacePages.
 * Shutdown goes from WM_CLOSE to WM_DESTROY, which ends the loop in Run; the destructor then joins
 * what still runs.
 */
#include "shell/frame/main_frame.h"

#include <vector>

#include "foundation/base/thread_manager.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/named/named_object.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/frame/ui_ipc_window.h"
#include "shell/shell_defs.h"
#include "shell/startup_steps.h"
#include "ui/core/controls.h"
#include "ui/display/window_across.h"
#include "ui/display/window_frame.h"

namespace {

// The mask clears the two caption bits (0x00C00000) and kClipFlags adds clipping of siblings and
// children. Applied to kMainFrameStyle, 0x10CF0000 becomes 0x100F0000 and then 0x160F0000.
constexpr plat::DWORD kNoCaption = 0xFF3FFFFF;
constexpr plat::DWORD kClipFlags = 0x06000000;
constexpr ui::RECT kShadowMargins{30, 20, 30, 40};

std::wstring Attr(const wchar_t* res) { return std::wstring(L"res='") + res + L"' restype='PNG'"; }

}  // namespace

CQuilMAMainFrameWnd::CQuilMAMainFrameWnd(const MainFrameParts& parts) : parts_(parts) {
  SetPaintManager(&paint_manager_);
  stop_adb_event_ = plat::CreateEvent(nullptr, plat::TRUE, plat::FALSE, kStopAdbEvent);
  // Manual-reset, like the one below: once set it stays set, so a thread that starts waiting late
  // still sees it.
  closing_event_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
  first_page_made_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
}

CQuilMAMainFrameWnd::~CQuilMAMainFrameWnd() {
  {
    // Under the prompt lock: a prompt thread either made its dialog already or makes none.
    CDHAutoLock lock(&prompt_lock_);
    // Set before any join below, so that threads waiting on it can leave their waits instead of
    // holding up the destructor.
    plat::SetEvent(closing_event_);
  }
  if (stop_adb_event_) plat::CloseHandle(stop_adb_event_);
  if (CThreadManager* threads = CThreadManager::GetInstance()) threads->StopAllThreads();
  // A prompt still open is closed; its thread deletes it and ends.
  HideHistoryDialog();
  if (prompt_thread_) {
    plat::WaitForSingleObject(prompt_thread_, plat::INFINITE);
    plat::CloseHandle(prompt_thread_);
  }
  // Null when OnDestroy already joined the thread; this branch serves a frame whose window did not
  // go through WM_DESTROY.
  if (install_thread_) {
    plat::PostThreadMessage(install_thread_id_, plat::WM_QUIT, 0, 0);
    plat::WaitForSingleObject(install_thread_, plat::INFINITE);
    plat::CloseHandle(install_thread_);
  }
  if (hwnd_) plat::DestroyWindow(hwnd_);
  // The shadow closes on a message of this thread, which no loop may run any more.
  if (plat::IsWindow(shadow_window_)) plat::DestroyWindow(shadow_window_);
  // Closed after the window is gone: DestroyWindow above can still run OnDestroy, which sets this
  // event.
  plat::CloseHandle(closing_event_);
  plat::CloseHandle(first_page_made_);
}

const wchar_t* CQuilMAMainFrameWnd::GetWindowClassName() const { return kMainFrameClass; }

ui::UINT CQuilMAMainFrameWnd::GetClassStyle() const { return plat::CS_DBLCLKS; }

void CQuilMAMainFrameWnd::Run() {
  // GetMessage gives 0 for WM_QUIT and -1 for an error; the test for a positive value ends the
  // loop on both.
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
  TraceLog("CQuilMAMainFrameWnd::Run end\n");
  if (const plat::HWND wizard = plat::FindWindow(kWizardClass, nullptr)) {
    plat::SendMessage(wizard, plat::WM_CLOSE, 0, 0);
  }
}

// Runs inside WM_CREATE. The order matters: the layout must be attached before InitControls looks
// controls up, sized_ must be set before pages can be placed, and the threads start last because
// the pages they make need both.
ui::LRESULT CQuilMAMainFrameWnd::OnCreate() {
  ui::SetWindowStyle(hwnd_, (ui::GetWindowStyle(hwnd_) & kNoCaption) | kClipFlags);
  paint_manager_.Init(hwnd_);
  ui::CDialogBuilder builder;
  if (ui::CControlUI* root = builder.Create(kLayoutMainFrame, L"XML", &builder_callback_, &paint_manager_)) {
    paint_manager_.AttachDialog(root);
    paint_manager_.AddNotifier(this);
  }
  if (!shadow_) {
    auto* shadow = new CShadowWindow;
    shadow->resizing = false;
    shadow->content_min_cx = 998;
    shadow->content_min_cy = 708;
    const ui::SIZE round = paint_manager_.GetRoundCorner();
    // From a successful Create on, the shadow belongs to its window and must not be deleted here;
    // after a failed one nothing else owns it, so it is deleted below. The handle is kept beside
    // the pointer because IsWindow can test it after the object has gone.
    if (shadow->Create(kShadowImage, hwnd_, shadow, nullptr, kShadowMargins, round.cx, round.cy)) {
      shadow_ = shadow;
      shadow_window_ = shadow->GetHWND();
    } else {
      delete shadow;
    }
  }
  InitControls();
  SetIcon(kTrayIconId);
  // A start that hides the frame relies on the tray icon to bring it back: without one the
  // frame shows.
  if (parts_.tray && !parts_.tray->Add(hwnd_, kMainFrameTitle) && g_bStartHidden) {
    TraceLog("the tray icon cannot be shown: the frame shows\n");
    g_bStartHidden = 0;
  }
  // Its size is set by now (a window made at its final size gets no WM_SIZE): pages can be placed.
  sized_ = 1;
  if (g_bStartHidden) {
    ShowWindow(false, true);
  } else {
    CenterWindow();
    ShowWindow(true, true);
    ui::SetForegroundWindow(hwnd_);
  }
  std::wstring version;
  CUtilityFuncs::ReadProductRegValue(L"Version", &version);
  if (ui::CControlUI* label = paint_manager_.FindControl(L"pc_version")) {
    label->SetText(L"V " + (version.empty() ? std::wstring(kDefaultVersion) : version));
  }
  StartThreads();
  return 0;
}

// The pointers are borrowed from the paint manager's control tree. A control missing from the
// layout leaves null, so code using one has to test it first.
void CQuilMAMainFrameWnd::InitControls() {
  const auto find = [this](const wchar_t* name) { return paint_manager_.FindControl(name); };
  close_btn_ = find(L"closebtn");
  max_btn_ = find(L"maxbtn");
  restore_btn_ = find(L"restorebtn");
  min_btn_ = find(L"minbtn");
  mypda_ = find(L"mypda");
  btn_dopda_ = find(L"btn_dopda");
  lab_model_ = find(L"lab_Model");
  edt_search_ = find(L"edt_searchapp");
  btn_tasknum_ = find(L"btn_apptasknum");
  btn_search_ = find(L"btn_search");
  hor_nopda_ = find(L"hor_nopda");
  hor_onepad_ = find(L"hor_onepad");
  if (ui::CControlUI* book = find(L"opt_bookpage")) {
    const std::wstring visible = CUtilityFuncs::ReadConfigString(kConfigEBookVisible);
    // The setting can only turn the tab on here: with another value or none, the layout's own
    // visibility stands.
    if (ui::NameEquals(visible, L"true")) book->SetVisible(true);
  }
  CUtilityFuncs::AllowCopyDataMessage();
}

void CQuilMAMainFrameWnd::StartThreads() {
  mgr_ui_ready_ = 0;
  // Raised before the first thread starts, so that it cannot overwrite the clearing done once the
  // pages are made.
  GetUIIpcNode()->pages_being_made = true;
  CThreadManager* threads = CThreadManager::GetInstance();
  if (!threads) return;
  const struct {
    const wchar_t* name;
    plat::LPTHREAD_START_ROUTINE routine;
  } list[] = {{L"UIIOThread", &UIIOThreadProc},
              {L"UIThread", &UIThreadProc},
              {L"WebUIThread", &WebUIThreadProc},
              {L"MgrUITHread", &MgrUIThreadProc}};
  // The position in the list is the thread's index in both arrays: 0 is the I/O thread, 1 to 3 are
  // the UI threads. OnDestroy relies on this when it posts WM_QUIT from index 1 on.
  for (int i = 0; i < 4; ++i) {
    threads->CreateThread(this, &thread_ids_[i], list[i].name, &thread_handles_[i], list[i].routine);
  }
}

ui::LRESULT CQuilMAMainFrameWnd::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  // Work handed over with CallOnPage arrives as a message of this window and is run here, before
  // the switch can see it. For the rest, a message left with handled true returns its result at
  // once; handled false passes it to the paint manager and then to the base class.
  if (RunPageCall(message, lparam)) return 0;
  bool handled = true;
  ui::LRESULT result = 0;
  switch (message) {
    case plat::WM_CREATE: result = OnCreate(); break;
    case plat::WM_DESTROY:
      OnDestroy();
      handled = false;
      break;
    case plat::WM_SIZE: {
      const ui::SIZE round = paint_manager_.GetRoundCorner();
      // A minimised window is left out because its rectangle is not the frame's real size; the
      // region would be cut to the wrong shape.
      if (!ui::IsIconic(hwnd_) && (round.cx != 0 || round.cy != 0)) ui::SetWindowRoundRegion(hwnd_, round);
      sized_ = 1;
      PlacePages();
      handled = false;
      break;
    }
    case plat::WM_SETFOCUS: FocusCurrent(); break;
    // OnClose only prepares. handled stays false so that the default processing goes on to destroy
    // the window, which brings WM_DESTROY.
    case plat::WM_CLOSE:
      OnClose();
      handled = false;
      break;
    case plat::WM_COPYDATA: result = OnCopyData(wparam, lparam); break;
    // Zero keeps the proposed window rectangle as the client area, so no system border or caption
    // takes space from the layout.
    case plat::WM_NCCALCSIZE: result = 0; break;
    case plat::WM_NCHITTEST: result = OnNcHitTest(lparam); break;
    case plat::WM_NCPAINT:
      StartHistoryPrompt();
      result = 0;
      break;
    // For a deactivation (wparam 0) the answer must be 1, or Windows would refuse the change; an
    // activation is answered with 0. Neither reaches the default handler, which would draw a
    // caption, unless the frame is minimised.
    case plat::WM_NCACTIVATE:
      if (ui::IsIconic(hwnd_)) handled = false;
      result = wparam == 0 ? 1 : 0;
      break;
    case plat::WM_NCLBUTTONDBLCLK: handled = false; break;
    case kWmCommand: OnCommand(wparam); break;
    case plat::WM_SYSCOMMAND: OnSysCommand(wparam, lparam); break;
    case kMsgPlacePages:
      // Comes once for each batch of pages, so some may still be missing. The replays below are
      // safe to repeat: NotifyPagesConnected and ShowPage park their value again when a page they
      // need is not there, and the next message tries once more.
      PlacePages();
      if (AllPagesMade()) GetUIIpcNode()->pages_being_made = false;
      // What the services program sent for a page made by now reaches it.
      if (const plat::HWND ipc = GetUIIpcNode()->ipc_window) plat::PostMessage(ipc, kMsgIpcDeliverHeld, 0, 0);
      // A connection reported, the USB-debugging help or a page asked for while the pages
      // were being made reaches them now.
      if (pending_pages_state_ >= 0) NotifyPagesConnected(pending_pages_state_);
      ShowPendingDebugHelp();
      if (pending_page_ >= 0) ShowPage(pending_page_);
      break;
    default:
      handled = OnProgramMessage(message, wparam, lparam, &result);
      break;
  }
  if (handled) return result;
  if (paint_manager_.MessageHandler(message, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}

void CQuilMAMainFrameWnd::SetTaskCount(int count) {
  auto* button = btn_tasknum_ ? static_cast<ui::CButtonUI*>(btn_tasknum_->GetInterface(L"Button")) : nullptr;
  if (!button) return;
  // Zero and negative counts show no number. For example, 0 gives an empty text with images 181 to
  // 183, and 3 gives "3" with images 184 to 186.
  const bool none = count < 1;
  button->SetText(none ? std::wstring() : std::to_wstring(count));
  button->SetAttribute(L"normalimage", Attr(none ? L"181" : L"184"));
  button->SetAttribute(L"hotimage", Attr(none ? L"182" : L"185"));
  button->SetAttribute(L"pushedimage", Attr(none ? L"183" : L"186"));
}

void CQuilMAMainFrameWnd::SetModelText(const std::wstring& text) {
  if (!lab_model_) return;
  lab_model_->SetText(text);
  TraceLog("lab_Model: %s\n", plat::WideToUtf8(text).c_str());
}

void CQuilMAMainFrameWnd::SetConnectedLabel(const std::wstring& model) {
  // The text is built and captured by value, since the work may run after the caller has returned
  // and its model string is gone.
  OnFrameThread([this, text = kTextConnectedPrefix + model] { SetModelText(text); });
}

void CQuilMAMainFrameWnd::ShowNotConnectedPanel() {
  OnFrameThread([this] {
    ShowStrip(false);
    SetModelText(kTextNotConnected);
  });
}

void CQuilMAMainFrameWnd::BringToFront() {
  OnFrameThread([this] {
    if (!g_bStartHidden) Raise();
  });
}

void CQuilMAMainFrameWnd::OpenFeedbackDialog() {
  OnFrameThread([this] { ShowFeedbackDialog(); });
}

void CQuilMAMainFrameWnd::SetBookTabVisible(bool visible) {
  OnFrameThread([this, visible] {
    ui::CControlUI* book = paint_manager_.FindControl(L"opt_bookpage");
    if (book && book->IsVisible() != visible) book->SetVisible(visible);
  });
}

bool CQuilMAMainFrameWnd::AllPagesMade() const {
  return wizard_ && home_ && stores_[0] && stores_[1] && stores_[2] && app_manager_ && download_;
}

// Maps a page index to its slot, kPageSoftware being slot 0. An index outside the store pages and
// a page not made yet both give null, so callers must test the result.
IStorePage* CQuilMAMainFrameWnd::StorePage(int index) const {
  return index >= kPageSoftware && index <= kPageTopics ? stores_[index - kPageSoftware].load() : nullptr;
}

bool CQuilMAMainFrameWnd::IsFrameThread() const {
  return hwnd_ && plat::GetWindowThreadProcessId(hwnd_, nullptr) == plat::GetCurrentThreadId();
}

// On another thread the work is handed over and may run later: it must capture copies rather than
// references to the caller's locals, and the caller cannot count on its effect on return.
void CQuilMAMainFrameWnd::OnFrameThread(std::function<void()> work) {
  if (IsFrameThread()) {
    work();
  } else {
    CallOnPage(hwnd_, std::move(work));
  }
}

void CQuilMAMainFrameWnd::ShowStrip(bool connected) {
  if (hor_onepad_) hor_onepad_->SetVisible(connected);
  if (hor_nopda_) hor_nopda_->SetVisible(!connected);
  if (btn_dopda_) btn_dopda_->SetText(connected ? kTextDisconnect : L"连接手机");
}

void CQuilMAMainFrameWnd::Raise() {
  // A frame hidden in the tray stays there: this raises a visible window and does not bring back a
  // hidden one.
  if (!plat::IsWindowVisible(hwnd_)) return;
  // Shown normally, a maximised frame would be restored behind the person's back.
  if (!ui::IsZoomed(hwnd_)) ShowWindow(true, false);
  ui::SetForegroundWindow(hwnd_);
}

void CQuilMAMainFrameWnd::Statistics(const wchar_t* key) {
  if (CPingBack* ping = CPingBack::GetInstance()) ping->PostPingback(key, true);
}

// Device events.
void CQuilMAMainFrameWnd::OnDevicePresent() {
  // Set before the JSON is read, so the phone counts as present even when its description is
  // missing or does not parse.
  device_present_ = 1;
  std::vector<wchar_t> json(CSharedDeviceState::kSlotUnits, L'\0');
  if (!GetSharedDeviceState().ReadDeviceJson(json.data(), CSharedDeviceState::kSlotUnits)) return;
  USBDeviceInfo info;
  if (CJsonUtility::ParseUsbDeviceInfo(plat::WideToUtf8(json.data()), &info) != 1) {
    TraceLog("OnDevicePresent: the device JSON does not parse\n");
    return;
  }
  const int state = info.ChangeKind;
  // These four kinds leave the window and the label as they are; for example 4 returns here, while
  // 3 raises the frame and shows the connecting text.
  if (state == 1 || state == 2 || state == 4 || state == 5) return;
  if (!g_bStartHidden) Raise();
  SetModelText(kTextConnecting);
}

// The guidance and the history prompt belong to the phone that left, so they go first. Disconnect
// then tells the pages, and ShowDisconnected puts up the strip and the connect prompt.
void CQuilMAMainFrameWnd::OnDeviceGone() {
  device_present_ = 0;
  EndDebugGuidance();
  HideHistoryDialog();
  Disconnect();
  ShowDisconnected();
  if (!g_bStartHidden) Raise();
  // Posted rather than sent, so the frame does not wait for the dialog to close.
  if (const plat::HWND dialog = plat::FindWindow(kUnAuthorizeDialogClass, kMainFrameTitle)) {
    plat::PostMessage(dialog, plat::WM_CLOSE, 0, 0);
  }
}

// Lighter than OnDeviceGone: it resets the strip, the label and the pages, but leaves
// device_present_, the adb event and the connect prompt alone.
void CQuilMAMainFrameWnd::OnNoDevice() {
  ShowStrip(false);
  SetModelText(kTextNotConnected);
  NotifyPagesConnected(0);
}

void CQuilMAMainFrameWnd::Disconnect() {
  plat::SetEvent(stop_adb_event_);
  NotifyPagesConnected(0);
  recommend_.Close();
}

void CQuilMAMainFrameWnd::ShowDisconnected() {
  ShowStrip(false);
  SetModelText(kTextNotConnected);
  ShowConnectPrompt();
}

void CQuilMAMainFrameWnd::OnDeviceConnected(const unsigned char* block, plat::DWORD length) {
  CTaggedMsgParser parser(false, length, block);
  parser.Parse();
  // Reduces the number of unfinished tasks to a flag: 3 gives 1, 0 gives 0. It is set before the
  // WM_NCPAINT posted at the end, whose handler calls StartHistoryPrompt.
  history_due_ = CTaggedMsgParser::GetFieldInt(&parser, kTagUnfinishedTasks) > 0 ? 1 : 0;
  EndDebugGuidance();
  if (plat::IsWindowVisible(hwnd_) && !g_bStartHidden) Raise();
  NotifyPagesConnected(1);
  ShowPageUI(1);
  ShowStrip(true);
  recommend_.OnConnected(hwnd_);
  // The desktop repaints no frame border here: the repaint that shows the prompt is posted.
  if (plat::IsWindowVisible(hwnd_)) plat::PostMessage(hwnd_, plat::WM_NCPAINT, 0, 0);
}

void CQuilMAMainFrameWnd::NotifyPagesConnected(int connected) {
  IHomePage* home = home_;
  IStorePage* soft = stores_[0];
  IStorePage* games = stores_[1];
  IStorePage* topics = stores_[2];
  IDownloadTaskWindow* download = download_;
  if (!home || !soft || !games || !topics || !download) {
    // Nobody is told until all five exist, so no page hears a state the others missed. A later
    // call overwrites the parked value: a phone that connects (1) and leaves (0) meanwhile is
    // replayed as 0 alone. The app manager is not waited for.
    pending_pages_state_ = connected;
    return;
  }
  pending_pages_state_ = -1;
  IAppManagerPage* manager = app_manager_;
  const plat::HWND others[] = {soft->GetHWND(), games->GetHWND(), topics->GetHWND(),
                               manager ? manager->GetHWND() : nullptr, download->GetHWND()};
  if (connected) {
    // Sent, not posted: the home page has dealt with the connection before the other pages hear of
    // it and before OnDeviceConnected goes on to show page 1.
    plat::SendMessage(home->GetHWND(), kMsgConnected, 0, 0);
    for (const plat::HWND hwnd : others) {
      if (hwnd) plat::PostMessage(hwnd, kMsgConnected, 0, 0);
    }
    if (plat::IsWindow(notice_window_)) ui::ShowWindow(notice_window_, plat::SW_HIDE);
  } else {
    plat::PostMessage(home->GetHWND(), kMsgPagesNoDevice, 0, 0);
    for (const plat::HWND hwnd : others) {
      if (hwnd) plat::PostMessage(hwnd, kMsgPagesNoDevice, 0, 0);
    }
  }
}

// Pages.
void CQuilMAMainFrameWnd::HideOtherPages(plat::HWND keep) {
  // The wizard is not in this list; ShowPage and ShowAppManagerPage hide it through ShowWizard(0,
  // 0) on its own thread. A null keep hides all the pages listed.
  const IPage* pages[] = {home_.load(), stores_[0].load(), stores_[1].load(), stores_[2].load(),
                          app_manager_.load()};
  for (const IPage* page : pages) {
    if (page && page->GetHWND() != keep) ui::ShowWindow(page->GetHWND(), plat::SW_HIDE);
  }
}

void CQuilMAMainFrameWnd::FocusCurrent() {
  if (const plat::HWND current = current_page_) {
    plat::PostMessage(current, plat::WM_SETFOCUS, 0, 0);
  }
}

void CQuilMAMainFrameWnd::SelectTab(int index) {
  // Indexed by page number: 2 is opt_mainapppage and 6 is opt_appmanagerui. Pages 0 and 1 share
  // opt_homepage and are handled apart; 5 has no tab.
  static constexpr const wchar_t* kOptions[] = {nullptr, nullptr, L"opt_mainapppage", L"opt_gamepage",
                                                L"opt_bookpage", nullptr, L"opt_appmanagerui"};
  if (index == 0 || index == 1) {
    strip_highlight_ = 1;
    for (const wchar_t* name : kOptions) {
      auto* option = name ? static_cast<ui::COptionUI*>(paint_manager_.FindControl(name)) : nullptr;
      // The cast above is unchecked; GetInterface confirms that the control really is an option
      // before it is used as one.
      if (option && option->GetInterface(L"Option")) option->Selected(false);
    }
    // The phone's pages are the "我的手机" tab's: it shows as the one chosen.
    auto* home = static_cast<ui::COptionUI*>(paint_manager_.FindControl(L"opt_homepage"));
    if (home && home->GetInterface(L"Option")) home->Selected(true);
    return;
  }
  strip_highlight_ = 0;
  if (hor_nopda_) hor_nopda_->SetBkImage(L"");
  if (hor_onepad_) hor_onepad_->SetBkImage(L"");
  if (index < 0 || index > 6 || !kOptions[index]) return;
  auto* option = static_cast<ui::COptionUI*>(paint_manager_.FindControl(kOptions[index]));
  if (option && option->GetInterface(L"Option")) option->Selected(true);
}

void CQuilMAMainFrameWnd::ShowPageUI(int index) {
  OnFrameThread([this, index] { ShowPage(index); });
}

void CQuilMAMainFrameWnd::ShowPage(int index) {
  IWizardPage* wizard = wizard_;
  IHomePage* home = home_;
  IStorePage* stores[3] = {stores_[0], stores_[1], stores_[2]};
  IAppManagerPage* manager = app_manager_;
  // All six are needed even to show one, because a switch also hides the rest. The request is
  // parked, and a newer one replaces it, so just the last page asked for appears.
  if (!wizard || !home || !stores[0] || !stores[1] || !stores[2] || !manager) {
    TraceLog("ShowPageUI NULL:%d\n", index);
    pending_page_ = index;
    return;
  }
  pending_page_ = -1;
  // Tested after the parked request is cleared, so an unknown index such as 5 is dropped and not
  // tried again.
  if (index != 0 && index != 1 && !(index >= 2 && index <= 4) && index != 6) return;
  SelectTab(index);
  plat::HWND shown = nullptr;
  switch (index) {
    case 0:
      // The call runs on the wizard's own thread, which owns its window; the pointer is captured
      // by value from the local read above.
      CallOnPage(wizard->GetHWND(), [wizard] { wizard->ShowWizard(1, 0); });
      wizard_shown_ = 1;
      current_page_ = wizard->GetHWND();
      plat::PostMessage(wizard->GetHWND(), plat::WM_SETFOCUS, 0, 0);
      HideOtherPages(nullptr);
      return;
    case 1:
      CallOnPage(home->GetHWND(), [home] { home->ShowHomePage(1); });
      wizard_shown_ = 0;
      shown = home->GetHWND();
      break;
    case 2:
    case 3:
    case 4: {
      // Pages 2, 3 and 4 use slots 0, 1 and 2. Choosing the tab takes the store back to its start
      // page each time, even if it is already showing.
      IStorePage* store = stores[index - 2];
      CallOnPage(store->GetHWND(), [store] { store->NavigateHome(); });
      shown = store->GetHWND();
      ui::ShowWindow(shown, plat::SW_SHOWNORMAL);
      break;
    }
    default:
      shown = manager->GetHWND();
      ui::ShowWindow(shown, plat::SW_SHOWNORMAL);
      break;
  }
  current_page_ = shown;
  plat::PostMessage(shown, plat::WM_SETFOCUS, 0, 0);
  CallOnPage(wizard->GetHWND(), [wizard] { wizard->ShowWizard(0, 0); });
  // Called after current_page_ and the focus have moved to the new page, which it spares by its
  // handle.
  HideOtherPages(shown);
}

// Does the work of ShowPage(6) without needing the other pages. When the manager itself is not
// made yet, only the tab changes and no request is parked.
void CQuilMAMainFrameWnd::ShowAppManagerPage() {
  IAppManagerPage* manager = app_manager_;
  strip_highlight_ = 0;
  if (hor_nopda_) hor_nopda_->SetBkImage(L"");
  if (hor_onepad_) hor_onepad_->SetBkImage(L"");
  auto* option = static_cast<ui::COptionUI*>(paint_manager_.FindControl(L"opt_appmanagerui"));
  if (option && option->GetInterface(L"Option") && !option->IsSelected()) option->Selected(true);
  if (!manager) return;
  ui::ShowWindow(manager->GetHWND(), plat::SW_SHOWNORMAL);
  current_page_ = manager->GetHWND();
  if (IWizardPage* wizard = wizard_) CallOnPage(wizard->GetHWND(), [wizard] { wizard->ShowWizard(0, 0); });
  HideOtherPages(manager->GetHWND());
}

void CQuilMAMainFrameWnd::PlacePages() {
  if (!sized_ || !mypda_) return;
  // The layout is brought up to date first, or GetPos could return the rectangle from before a
  // resize. Pages not made yet are skipped and placed by a later call.
  paint_manager_.UpdateLayout();
  const ui::RECT rect = mypda_->GetPos();

  const IPage* pages[] = {wizard_.load(), home_.load(), stores_[0].load(), stores_[1].load(),
                          stores_[2].load(), app_manager_.load()};
  for (const IPage* page : pages) {
    if (page) ui::MoveWindow(page->GetHWND(), rect.left, rect.top, rect.Width(), rect.Height(), plat::TRUE);
  }
}

void CQuilMAMainFrameWnd::RequestDeviceRescan() {
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, nullptr);
}

void CQuilMAMainFrameWnd::RequestDeviceWorkerRetry() {
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgRetryFirstDevice, nullptr);
}

bool CQuilMAMainFrameWnd::IsHiddenStart() const { return g_bStartHidden != 0; }

// Close and destroy.
void CQuilMAMainFrameWnd::OnClose() {
  if (IDownloadTaskWindow* download = download_) CallOnPage(download->GetHWND(), [download] { download->Hide(); });
  plat::SetEvent(stop_adb_event_);
  if (parts_.tray && !parts_.tray->Remove()) TraceLog("DeleteTrayIcon Fail\n");
}

void CQuilMAMainFrameWnd::OnDestroy() {
  TraceLog("OnDestroy begin\n");
  recommend_.Close();
  // The dialogs made on this thread go with the frame (their objects delete themselves).
  for (const plat::HWND dialog : {feedback_window_, settings_window_}) {
    if (plat::IsWindow(dialog)) plat::DestroyWindow(dialog);
  }
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, kMsgTaskGuiClosing, nullptr);
  TraceLog("app task release\n");
  // Has to come before the wait below: the install thread may be testing for the download window,
  // by default up to 61 times at 1000 ms, and the event cuts that short. WM_QUIT then ends its
  // message loop.
  plat::SetEvent(closing_event_);
  GetUIIpcNode()->pages_being_made = false;
  if (install_thread_) {
    plat::PostThreadMessage(install_thread_id_, plat::WM_QUIT, 0, 0);
    plat::WaitForSingleObject(install_thread_, plat::INFINITE);
    plat::CloseHandle(install_thread_);
    // Tells the destructor that the thread is joined and its handle closed.
    install_thread_ = nullptr;
  }
  TraceLog("app InstallThread release\n");
  // The pages' windows go on their own threads before this window destroys its children.
  const IPage* pages[] = {wizard_.load(), home_.load(), stores_[0].load(), stores_[1].load(),
                          stores_[2].load(), app_manager_.load()};
  for (const IPage* page : pages) {
    if (page) DestroyPageWindow(page->GetHWND());
  }
  // Posted after the page windows are destroyed, because their threads must still be handling
  // messages for that. Index 0, the I/O thread, is left to StopAllThreads in the destructor.
  for (int i = 1; i < 4; ++i) plat::PostThreadMessage(thread_ids_[i], plat::WM_QUIT, 0, 0);
  // Makes GetMessage in Run return 0, so the frame's own loop ends.
  plat::PostQuitMessage(0);
  TraceLog("OnDestroy end\n");
}
