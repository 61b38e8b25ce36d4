/*
 * Runs five small windows that follow one pattern: OnCreate lets the base class build the window
 * before a shadow is added, and Notify handles the dialog's own buttons and passes other events to
 * the base. The resume prompt differs most, because it must answer once at most; its buttons, its
 * close handler and Withdraw all go through one atomic flag. Four of the classes delete themselves
 * when their window ends, whereas the resume prompt does not.
 */
#include "shell/dialogs/small_dialogs.h"

#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "shell/shell_defs.h"
#include "ui/core/controls.h"
#include "ui/layouts/layouts.h"

namespace {

struct NoticeRow {
  const wchar_t* text1;
  const wchar_t* text2;
};

// The position is the row number SetTexts takes, so SetTexts(1) shows the pair about the failed
// connection. Reordering rows would change what existing callers display.
constexpr NoticeRow kMalwareRows[] = {
    {L"手机存储空间不足，无法使用文件管理功能!", L"请清理后重试"},
    {L"手机无法正常连接，请勾选", L"\"手机-设置-安全-未知来源\"选项"},
    {L"暂时无法下载该应用", L"请稍后重试"},
    {L"您的手机已掉线", L"请重新拔插手机"},
};

}  // namespace

// About box.
ui::HWND CAboutDialog::Create(ui::HWND owner) {
  plat::CoInitialize(nullptr);
  const ui::HWND hwnd = CreateDialogWnd(owner, L"关于", 0, 0, 280, 140, true);
  CenterWindow();
  // Needs the window to have been made first, because it looks the label up among the dialog's
  // controls.
  ShowVersion();
  return hwnd;
}

// An unreadable or empty version, or a missing label, leaves the layout's own text standing. A
// stored "1.2" is shown ending in "V1.2".
void CAboutDialog::ShowVersion() {
  std::wstring version;
  if (!CUtilityFuncs::ReadProductRegValue(L"Version", &version)) return;
  ui::CControlUI* label = paint_manager_.FindControl(L"lbl_version");
  if (!version.empty() && label) label->SetText(L"DunmerraV" + version);
}

ui::LRESULT CAboutDialog::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  CUIDialogBase::OnCreate(wparam, lparam, handled);
  if (!shadow_) shadow_ = AddShadow(kShadowImage, 500, 280, false);
  return 0;
}

// Deletes the object along with its window, so Create must be called on one made with new.
void CAboutDialog::OnFinalMessage(ui::HWND) {
  shadow_ = nullptr;
  delete this;
}

// Task-count notice: hidden by its close button, shown again by the next request.
void CAppNoticeDialog::Notify(ui::TNotifyUI& msg) {
  if (msg.sType == ui::kNotifyClick && msg.pSender && msg.pSender->GetName() == L"closebtn") {
    ShowDialog(false);
    return;
  }
  CUIDialogBase::Notify(msg);
}

ui::LRESULT CAppNoticeDialog::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  CUIDialogBase::OnCreate(wparam, lparam, handled);
  if (!shadow_) shadow_ = AddShadow(kShadowImage, 400, 228, false);
  return 0;
}

void CAppNoticeDialog::OnFinalMessage(ui::HWND) {
  shadow_ = nullptr;
  delete this;
}

// Phone-problem notice.
void CMalwareDialog::SetTexts(int row) {
  // With four rows, 4 and -1 both return here before the table is indexed. The size is cast to int
  // so that the comparison stays signed.
  if (row < 0 || row >= static_cast<int>(std::size(kMalwareRows))) return;
  ui::CControlUI* text1 = paint_manager_.FindControl(L"text_1");
  ui::CControlUI* text2 = paint_manager_.FindControl(L"text_2");
  // Both labels are required, so a row is never shown by halves.
  if (!text1 || !text2) return;
  text1->SetText(kMalwareRows[row].text1);
  text2->SetText(kMalwareRows[row].text2);
}

void CMalwareDialog::Notify(ui::TNotifyUI& msg) {
  // Returns straight after CloseDialog, since the object is deleted once its window ends.
  if (msg.sType == ui::kNotifyClick && msg.pSender && msg.pSender->GetName() == L"btn_commit") {
    CloseDialog();
    return;
  }
  CUIDialogBase::Notify(msg);
}

void CMalwareDialog::OnFinalMessage(ui::HWND) { delete this; }

// History-task prompt.
ui::HWND CTaskPromptDlg::Create(ui::HWND owner, int* result) {
  // Both are stored before the window exists, so handlers that run during creation already find
  // them. The result pointer may be null; otherwise its target must outlive the prompt, as it is
  // written when the person answers.
  prompt_owner_ = owner;
  result_ = result;
  return CreateDialogWnd(owner, kMainFrameTitle, 0, 0, 350, 200, false);
}

void CTaskPromptDlg::Notify(ui::TNotifyUI& msg) {
  if (msg.sType == ui::kNotifyClick && msg.pSender) {
    const std::wstring name = msg.pSender->GetName();
    if (name == L"btn_ok" || name == L"btn_no" || name == L"btn_close") {
      const bool accepted = name == L"btn_ok";
      // exchange returns the earlier value, so only the first caller sees false and answers. A
      // second click, or the close that follows, finds true and skips to closing.
      if (!settled_.exchange(true)) {
        if (result_) *result_ = accepted ? 1 : 0;
        SendAnswer(accepted);
      }
      Close(1);
      return;
    }
  }
  CUIDialogBase::Notify(msg);
}

// Looks the receiving window up at each call; if there is none, no answer is sent.
void CTaskPromptDlg::SendAnswer(bool accepted) {
  const ui::HWND ipc = plat::FindWindow(kUiWndClass, kUiWndTitle);
  if (!ipc) return;
  plat::COPYDATASTRUCT data;
  data.dwData = accepted ? kMsgHistoryTasksAccepted : kMsgHistoryTasksDeclined;
  plat::DWORD_PTR answer = 0;
  // The wait is limited to 3000 ms, so a receiver that does not respond cannot hold the prompt
  // open indefinitely.
  plat::SendMessageTimeout(ipc, plat::WM_COPYDATA, reinterpret_cast<ui::WPARAM>(hwnd_),
                           reinterpret_cast<ui::LPARAM>(&data), plat::SMTO_NORMAL, 3000, &answer);
}

ui::LRESULT CTaskPromptDlg::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  CUIDialogBase::OnCreate(wparam, lparam, handled);
  if (!shadow_) shadow_ = AddShadow(kShadowImageTwoBlanks, 350, 200, false);
  if (ui::CControlUI* ok = paint_manager_.FindControl(L"btn_ok")) ok->SetFocus();
  CenterWindow();
  return 0;
}

ui::LRESULT CTaskPromptDlg::OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  // After a button click the flag is already set, so closing does not send a refusal on top of an
  // acceptance.
  if (!settled_.exchange(true)) {
    if (result_) *result_ = 0;
    SendAnswer(false);
  }
  return CUIDialogBase::OnClose(wparam, lparam, handled);
}

void CTaskPromptDlg::Withdraw() {
  // Set before Close, so that OnClose finds the prompt settled, sends nothing and leaves the
  // caller's result untouched.
  settled_ = true;
  Close(0);
}

// The object outlives its window here; whoever made it must release it.
void CTaskPromptDlg::OnFinalMessage(ui::HWND) { shadow_ = nullptr; }

// Unauthorised-device prompt.
void CUnAuthorizeDialog::Notify(ui::TNotifyUI& msg) {
  if (msg.sType == ui::kNotifyClick && msg.pSender) {
    const std::wstring name = msg.pSender->GetName();
    if (name == L"btn_retry") {
      // The request goes out before CloseDialog, while the object and its frame pointer are
      // certainly still there.
      if (frame_) frame_->RequestDeviceWorkerRetry();
      CloseDialog();
      return;
    }
    if (name == L"btn_other" || name == L"btn_close") {
      ShowConnectionErrors();
      CloseDialog();
      return;
    }
  }
  CUIDialogBase::Notify(msg);
}

// The wizard and the frame are handled independently, so either pointer may be null. Within the
// wizard, each control that is not found is skipped.
void CUnAuthorizeDialog::ShowConnectionErrors() {
  if (wizard_) {
    if (ui::CControlUI* background = wizard_->FindControl(L"hor_bg")) {
      background->SetBkImage(L"res='382' restype='PNG'");
    }
    if (auto* tabs = static_cast<ui::CTabLayoutUI*>(wizard_->FindControl(L"tab_conwizard"))) {
      // Items count from zero, so this selects the second tab.
      tabs->SelectItem(1);
    }
    if (ui::CControlUI* debug = wizard_->FindControl(L"opt_errdebug")) {
      debug->SetAttribute(L"textcolor", L"#FF333333");
    }
    if (ui::CControlUI* errors = wizard_->FindControl(L"opt_errconn")) {
      errors->SetAttribute(L"textcolor", L"#FFFFFFFF");
    }
  }
  if (!frame_) return;
  frame_->ShowPageUI(0);
  // A program started hidden gets its page switched but is not brought to the front.
  if (!frame_->IsHiddenStart()) plat::SetForegroundWindow(frame_->GetFrameWindow());
}

ui::LRESULT CUnAuthorizeDialog::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  CUIDialogBase::OnCreate(wparam, lparam, handled);
  if (!shadow_) shadow_ = AddShadow(kShadowImageTwoBlanks, 655, 513, false);
  return 0;
}

void CUnAuthorizeDialog::OnFinalMessage(ui::HWND) {
  shadow_ = nullptr;
  delete this;
}
