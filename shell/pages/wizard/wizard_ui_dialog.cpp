/*
 * Guides the user through connecting a phone, as a child window of the frame that turns device and
 * driver messages into status texts, progress, prompts and page switches. HandleMessage offers a
 * message to the page calls, a few window messages and OnDeviceMessage, and what is left goes to
 * the paint manager and then the base window. Clicks and timer ticks come back through Notify, and
 * several buttons ask the frame for a page or a rescan. OnCreate looks the controls up once and
 * the other methods work through the kept pointers, so CreateWizard has to run before them.
 */
#include "shell/pages/wizard/wizard_ui_dialog.h"

#include <memory>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/shared_device_state.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/dialogs/small_dialogs.h"
#include "shell/shell_defs.h"
#include "ui/display/window_across.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/dialog_builder.h"

namespace {

constexpr plat::DWORD kPageStyle = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
// Eight characters hold the seven letters of a name and its terminator. The index here is also the
// index into help_boxes_.
constexpr wchar_t kHelpBoxes[3][8] = {L"hor_2_3", L"hor_4_0", L"hor_4_2"};

// Without a ping-back instance the event is dropped.
void Statistics(const wchar_t* key) {
  if (CPingBack* ping = CPingBack::GetInstance()) ping->PostPingback(key, true);
}

}  // namespace

CWizardUIDialog::CWizardUIDialog(IPageFrame* frame, DriverStateReader read_driver_state)
    : frame_(frame), read_driver_state_(std::move(read_driver_state)) {
  // A caller that passes no reader gets the shared device state, so read_driver_state_ can be
  // called without a test.
  if (!read_driver_state_) read_driver_state_ = [](int* state) { return GetSharedDeviceState().ReadState(state); };
  SetPaintManager(&paint_manager_);
}

CWizardUIDialog::~CWizardUIDialog() {
  if (hwnd_) plat::DestroyWindow(hwnd_);
}

const wchar_t* CWizardUIDialog::GetWindowClassName() const { return kWizardClass; }

bool CWizardUIDialog::CreateWizard() {
  plat::CoInitialize(nullptr);
  return Create(frame_->GetFrameWindow(), kWizardTitle, kPageStyle, 0) != nullptr;
}

void CWizardUIDialog::OnCreate() {
  paint_manager_.Init(hwnd_);
  ui::CDialogBuilder builder;
  ui::CControlUI* root = builder.Create(kLayoutWizard, L"XML", nullptr, &paint_manager_);
  if (!root) {
    TraceLog("CWizardUIDialog: layout %d does not load\n", kLayoutWizard);
    return;
  }
  paint_manager_.AttachDialog(root);
  paint_manager_.AddNotifier(this);
  // A control the layout lacks leaves a null pointer, which the methods using it test for. The
  // layout must be attached before the names are looked up.
  const auto find = [this](const wchar_t* name) { return paint_manager_.FindControl(name); };
  title_ = find(L"lab_title");
  if (ui::CControlUI* progress = find(L"prog_dldriver")) {
    progress_ = static_cast<ui::CProgressUI*>(progress->GetInterface(L"Progress"));
  }
  driver_gif_ = find(L"gif_insdriver");
  if (ui::CControlUI* tabs = find(L"tab_conwizard")) tabs_ = static_cast<ui::CTabLayoutUI*>(tabs->GetInterface(L"TabLayout"));
  background_ = find(L"hor_bg");
  opt_debug_ = find(L"opt_errdebug");
  opt_errors_ = find(L"opt_errconn");
  for (int i = 0; i < 3; ++i) help_boxes_[i] = find(kHelpBoxes[i]);
  reconnect_ = find(L"btn_reconnectpda");
}

// Shows or hides the wizard, plainly or as a modal window. Hiding with modal set gives the owner
// back its input only if a modal show came before; otherwise it is a plain hide. A hide with modal
// 0 leaves modal_ as it was.
void CWizardUIDialog::ShowWizard(int show, int modal) {
  if (!modal) {
    if (show) {
      ShowWindow(true, true);
      return;
    }
  } else if (show) {
    // Set first, so that a modal hide handled while ShowModal is still running finds it.
    modal_ = true;
    ShowModal();
    return;
  } else if (modal_) {
    modal_ = false;
    if (const plat::HWND owner = plat::GetParent(hwnd_)) {
      // The owner is enabled before the wizard is hidden. Were it still disabled at that moment,
      // Windows could activate another program's window instead.
      ui::EnableWindow(owner, plat::TRUE);
      plat::PostMessage(owner, plat::WM_SETFOCUS, 0, 0);
      ui::ShowWindow(owner, plat::SW_SHOWNORMAL);
    }
  }
  ShowWindow(false, false);
}

// Switches between the two help tabs: tab 0 for debug mode, tab 1 for connection errors.
// Background, selected tab and both text colours change together, with white marking the chosen
// option and dark grey the other.
void CWizardUIDialog::SetLook(bool connection_errors) {
  if (background_) background_->SetBkImage(connection_errors ? L"res='382' restype='PNG'" : L"res='380' restype='PNG'");
  if (tabs_) tabs_->SelectItem(connection_errors ? 1 : 0);
  if (opt_debug_) opt_debug_->SetAttribute(L"textcolor", connection_errors ? L"#FF333333" : L"#FFFFFFFF");
  if (opt_errors_) opt_errors_->SetAttribute(L"textcolor", connection_errors ? L"#FFFFFFFF" : L"#FF333333");
}

void CWizardUIDialog::ShowDebugHelp() { SetLook(false); }

void CWizardUIDialog::ResizePage(bool) {
  // Without a browser the page only follows the frame's size, which the frame sets.
  paint_manager_.NeedUpdate();
}

void CWizardUIDialog::ShowHelpBox(const wchar_t* shown) {
  for (int i = 0; i < 3; ++i) {
    // Compared by content, since the caller passes its own literal. At most one box stays visible,
    // and a name that matches none hides all three.
    if (help_boxes_[i]) help_boxes_[i]->SetVisible(std::wstring(kHelpBoxes[i]) == shown);
  }
}

void CWizardUIDialog::ToFront(plat::HWND window) {
  // A frame started hidden must not push a window in front of the user's work, so nothing is
  // raised then.
  if (!frame_->IsHiddenStart() && window) ui::SetForegroundWindow(window);
}

// Goes to page 1 and then asks for the rescan. A null key means the button is not counted in the
// statistics.
void CWizardUIDialog::Rescan(const wchar_t* statistics_key) {
  frame_->ShowPageUI(1);
  frame_->RequestDeviceRescan();
  if (statistics_key) Statistics(statistics_key);
}

void CWizardUIDialog::ShowStatus(const std::function<void(IConnectStatus*)>& show) {
  // The frame may have no status strip; the text is then dropped.
  if (IConnectStatus* status = frame_->ConnectStatus()) show(status);
}

bool CWizardUIDialog::DriverStateIsOne() const {
  int state = 0;
  // A failed read counts as "not one", whatever it left in state.
  return read_driver_state_(&state) && state == 1;
}

void CWizardUIDialog::StartDriverProgress() {
  if (!progress_) return;
  progress_->SetValue(0);
  if (driver_gif_) driver_gif_->SetVisible(true);
  // A second start resets the bar to 0 but keeps the running timer. The result of SetTimer is
  // stored, so a timer that could not be set is tried again at the next start.
  if (!progress_running_) progress_running_ = paint_manager_.SetTimer(progress_, kDriverProgressTimer, kDriverProgressTickMs);
}

void CWizardUIDialog::StopDriverProgress() {
  // Several messages end the progress, some with none running, so a repeated stop does nothing.
  // The bar keeps its last value.
  if (!progress_running_ || !progress_) return;
  paint_manager_.KillTimer(progress_, kDriverProgressTimer);
  progress_running_ = false;
  if (driver_gif_) driver_gif_->SetVisible(false);
}

// The adb state: the exact text, as long as the sender said.
void CWizardUIDialog::OnAdbState(const std::string& text) {
  TraceLog("CWizardUIDialog: adb state [%s]\n", text.c_str());
  // Only the two exact words have their own prompt. Any other text, the empty one included, is
  // treated as a connection error.
  if (text == "unauthorized") {
    ShowUnauthorizedPrompt();
  } else if (text == "offline") {
    ShowOfflineNotice();
    frame_->ShowNotConnectedPanel();
  } else {
    // A connection error: the strip no longer says the phone is being connected.
    SetLook(true);
    frame_->ShowNotConnectedPanel();
    frame_->ShowPageUI(0);
    ToFront(frame_->GetFrameWindow());
  }
}

void CWizardUIDialog::ShowUnauthorizedPrompt() {
  // The state may be reported again while the prompt is open; finding the window by class and
  // title keeps it to one. The device-gone message finds the prompt the same way in order to close
  // it.
  if (plat::FindWindow(kUnAuthorizeDialogClass, kMainFrameTitle)) return;
  auto* prompt = new CUnAuthorizeDialog(frame_, &paint_manager_);
  // The frame's dialog: the desktop keeps it above the frame.
  if (!prompt->CreateDialogWnd(frame_->GetFrameWindow(), kMainFrameTitle, 0, 0, 380, 300, false)) {
    // Only a prompt whose window was never created is deleted here.
    delete prompt;
    return;
  }
  ui::RECT frame_rect;
  ui::RECT own;
  if (ui::GetWindowRect(frame_->GetFrameWindow(), &frame_rect) && ui::GetWindowRect(prompt->GetHWND(), &own)) {
    // Placed relative to the frame with its size kept: a frame at 100, 50 puts the prompt at 415,
    // 170. If either rectangle cannot be read, the prompt stays where it was created.
    ui::MoveWindow(prompt->GetHWND(), frame_rect.left + 315, frame_rect.top + 120, own.Width(), own.Height(), plat::TRUE);
  }
  prompt->ShowDialog(true);
  ToFront(prompt->GetHWND());
  TraceLog("CWizardUIDialog: unauthorised-device prompt shown\n");
}

void CWizardUIDialog::ShowOfflineNotice() {
  // One notice at a time, as with the unauthorised prompt.
  if (plat::FindWindow(kMalwareDialogClass, kMainFrameTitle)) return;
  auto* notice = new CMalwareDialog;
  if (!notice->CreateDialogWnd(hwnd_, kMainFrameTitle, 0, 0, 380, 300, false)) {
    delete notice;
    return;
  }
  // The dialog class is reused for this notice. Its two lines are replaced before it is shown, to
  // say that the phone dropped off and should be plugged in again.
  if (ui::CControlUI* text1 = notice->PaintManager().FindControl(L"text_1")) text1->SetText(L"您的手机已掉线");
  if (ui::CControlUI* text2 = notice->PaintManager().FindControl(L"text_2")) text2->SetText(L"请重新拔插手机");
  notice->CenterWindow();
  notice->ShowDialog(true);
  ToFront(notice->GetHWND());
}

// Returns true when the message is dealt with, even if it was ignored because of the driver state;
// HandleMessage then passes it no further. Some messages carry a heap buffer that this method now
// owns and must free on each path.
bool CWizardUIDialog::OnDeviceMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  const plat::HWND frame = frame_->GetFrameWindow();
  switch (message) {
    case kMsgUiAdbState: {
      auto text = plat::TakePostedObject<unsigned char[]>(lparam);
      // wparam is the length in bytes, so the text needs no terminator. A missing buffer becomes
      // an empty text, and the posted one is freed when text leaves scope.
      OnAdbState(text ? std::string(reinterpret_cast<const char*>(text.get()), wparam) : std::string());
      return true;
    }
    case kMsgConnected:
      // Here the buffer comes in wparam. Its content is not used, but it still has to be freed.
      delete[] reinterpret_cast<unsigned char*>(wparam);
      StopDriverProgress();
      frame_->ShowPageUI(1);
      return true;
    // Nothing to show for this message; it is handled only to free its buffer.
    case kMsgUiAndroidIdentified: delete[] reinterpret_cast<unsigned char*>(wparam); return true;
    case kMsgUiDriverCheckBegins:
      ShowStatus([](IConnectStatus* status) { status->ShowConnectInit(); });
      ToFront(frame);
      return true;
    case kMsgUiUsbInfoReread: ToFront(hwnd_); return true;
    case kMsgUiDeviceGone:
      ShowStatus([](IConnectStatus* status) { status->ShowConnectPrompt(); });
      ToFront(frame);
      if (const plat::HWND prompt = plat::FindWindow(kUnAuthorizeDialogClass, kMainFrameTitle)) {
        // Sent rather than posted, so the prompt has handled the close before this message
        // returns.
        plat::SendMessage(prompt, plat::WM_CLOSE, 0, 0);
      }
      return true;
    case kMsgUiWizardTitle:
    case kMsgUiWizardTitleForwarded: {
      // Forwarded without a text by the event window: nothing to show.
      std::unique_ptr<wchar_t[]> text(reinterpret_cast<wchar_t*>(wparam));
      // Returning here also keeps a message without a text from showing the wizard.
      if (!text) return true;
      if (title_) title_->SetText(text.get());
      ShowWizard(1, 0);
      return true;
    }
    case kMsgUiDriverDownloadBegins:
      ShowStatus([](IConnectStatus* status) { status->ShowDriverDownloading(); });
      StartDriverProgress();
      ToFront(frame);
      return true;
    // The progress is left running, because installation follows. It stops when the driver is
    // installed, when a step fails or when a phone connects.
    case kMsgUiDriverDownloaded:
      if (!DriverStateIsOne()) return true;
      ShowStatus([](IConnectStatus* status) { status->ShowDriverProgress(L"\t驱动下载完成！"); });
      ToFront(frame);
      return true;
    case kMsgUiDriverDownloadFailed:
      if (!DriverStateIsOne()) return true;
      StopDriverProgress();
      ShowStatus([](IConnectStatus* status) { status->ShowRetryText(L"驱动下载失败！"); });
      ToFront(frame);
      frame_->ShowNotConnectedPanel();
      return true;
    case kMsgUiDriverRaiseFrame:
      if (DriverStateIsOne()) ToFront(frame);
      return true;
    case kMsgUiDriverInstalled:
      if (!DriverStateIsOne()) return true;
      StopDriverProgress();
      ShowStatus([](IConnectStatus* status) { status->ShowDriverProgress(L"驱动安装完成！"); });
      ToFront(frame);
      return true;
    // Acts whatever the driver state is, like the start of the download; the messages about an
    // outcome need state 1.
    case kMsgUiDriverInstallBegins:
      ShowStatus([](IConnectStatus* status) { status->ShowDriverProgress(L"驱动安装中..."); });
      ToFront(frame);
      return true;
    case kMsgUiDriverInstallFailed:
      if (!DriverStateIsOne()) return true;
      StopDriverProgress();
      ShowStatus([](IConnectStatus* status) { status->ShowRetryText(L"驱动安装失败"); });
      ToFront(frame);
      frame_->ShowNotConnectedPanel();
      return true;
    default: return false;
  }
}

ui::LRESULT CWizardUIDialog::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  // Calls handed over to the page's thread come first, ahead of any handling by message number.
  if (RunPageCall(message, lparam)) return 0;
  switch (message) {
    case plat::WM_CREATE: OnCreate(); return 0;
    case plat::WM_KILLFOCUS: return 0;
    case plat::WM_SYSCOMMAND:
      // Both commands lead to the same repaint, since ResizePage ignores its argument. They stop
      // here, so the child window is never maximised or restored by itself.
      if (wparam == plat::SC_MAXIMIZE) ResizePage(false);
      if (wparam == plat::SC_RESTORE) ResizePage(true);
      return 0;
    default: break;
  }
  // Device messages go before the paint manager, so their buffers reach the code that frees them.
  if (OnDeviceMessage(message, wparam, lparam)) return 0;
  ui::LRESULT result = 0;
  if (paint_manager_.MessageHandler(message, wparam, lparam, result)) return result;
  return CWindowWnd::HandleMessage(message, wparam, lparam);
}

void CWizardUIDialog::Notify(ui::TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (msg.sType == ui::kNotifyTimer) {
    // The sender is known to be non-null, so a match also proves progress_ is. The test comes
    // before the step, so the last step may pass the ceiling by less than one step; after that the
    // bar waits for a driver message.
    if (msg.pSender == progress_ && progress_->GetValue() < kDriverProgressCeiling) {
      progress_->SetValue(progress_->GetValue() + kDriverProgressStep);
    }
    return;
  }
  if (msg.sType == ui::kNotifySelectChanged) {
    // Each phone-version option opens the box whose name has the same ending: opt_4_0 shows
    // hor_4_0.
    if (name == L"opt_2_3") ShowHelpBox(L"hor_2_3");
    if (name == L"opt_4_0") ShowHelpBox(L"hor_4_0");
    if (name == L"opt_4_2") ShowHelpBox(L"hor_4_2");
    return;
  }
  if (msg.sType != ui::kNotifyClick) return;
  if (name == L"btn_close_wizard") {
    // Closing the wizard returns to the home page.
    frame_->ShowPageUI(1);
  } else if (name == L"btn_debugmodel") {
    Rescan(L"wendalapp.103.15?logtype=2");
  } else if (name == L"btn_errorok") {
    Rescan(L"wendalapp.103.16?logtype=2");
  } else if (name == L"btn_reconnectpda" || name == L"btn_returnconn") {
    // Both reconnect buttons rescan without sending statistics.
    Rescan(nullptr);
  } else if (name == L"btn_dia_feedback") {
    frame_->OpenFeedbackDialog();
  } else if (name == L"opt_errdebug") {
    SetLook(false);
  } else if (name == L"opt_errconn") {
    SetLook(true);
  }
}
