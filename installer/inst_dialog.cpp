/*
 * Runs the install dialog from its first page to its close. Clicks arrive in Notify, which
 * switches pages or starts work; the two long jobs, running the package and waiting for the
 * services, each go to their own thread, which ends by posting a message that HandleMessage passes
 * to OnInstallEnded or OnServicesChecked. A successful install goes on through a short timer to
 * the finished page, a failed one straight to the failed page. Of the members, the install thread
 * writes only install_result_; the page state and flags belong to the dialog's thread. The dialog
 * must be made with new, because it deletes itself with its window.
 */
#include "installer/inst_dialog.h"

#include <memory>

#include "foundation/base/trace_log.h"
#include "installer/package/package_contract.h"
#include "installer/setup_defs.h"
#include "installer/setup_steps.h"
#include "platform/base/code_page.h"
#include "platform/file/file_util.h"
#include "platform/file/known_folders.h"
#include "platform/process/program_names.h"
#include "platform/system/user_prompt.h"
#include "platform/window/window.h"
#include "ui/backend/user_prompt_gtk.h"
#include "ui/base/skin.h"
#include "ui/core/controls.h"
#include "ui/layouts/layouts.h"

namespace {

constexpr int kDialogWidth = 552;
constexpr int kDialogHeight = 402;
// The bar's range while the package runs: it begins at 3 and waits at 99, so 100 shows only after
// a successful end.
constexpr int kProgressStart = 3;
constexpr int kProgressCeiling = 99;
constexpr wchar_t kLicenceTick[] = L"✓";

// A control the layout lacks is null and matches no click, not even one without a sender.
bool IsClick(const ui::TNotifyUI& msg, const ui::CControlUI* control) {
  return control && msg.pSender == control;
}

// The folder the programs go below, for the program folder (or the folder) the edit shows.
std::wstring FolderBelow(std::wstring shown) {
  while (shown.size() > 1 && shown.back() == L'/') shown.pop_back();
  const std::wstring product = std::wstring(L"/") + kProductFolder;
  // With the product folder P, "/opt/P/" loses its slash and then "/P", which leaves "/opt";
  // "/opt" stays as it is. The strict size test keeps the result from becoming empty.
  if (shown.size() > product.size() && shown.ends_with(product)) shown.resize(shown.size() - product.size());
  return shown;
}

}  // namespace

CInstDlg::~CInstDlg() {
  // Destroying a std::thread that is still joinable ends the process, and the install thread
  // writes to this object, so both must have ended before the members go.
  if (install_thread_.joinable()) install_thread_.join();
  if (services_thread_.joinable()) services_thread_.join();
}

std::wstring CInstDlg::GetSkinFile() const {
  ui::SetSkinFolder(plat::GetProgramFolder() + kSetupResFolder);
  return kSetupLayout;
}

ui::LRESULT CInstDlg::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  // The base class goes first; the controls are looked up afterwards. A lookup may give null, so
  // each use of these pointers tests for it.
  CUIDialogBase::OnCreate(wparam, lparam, handled);
  if (!shadow_) shadow_ = AddShadow(kSetupShadowImage);
  prog_inst_ = static_cast<ui::CProgressUI*>(paint_manager_.FindControl(L"prog_inst"));
  tab_content_ = static_cast<ui::CTabLayoutUI*>(paint_manager_.FindControl(L"tab_content"));
  dlg_bk_ = paint_manager_.FindControl(L"dlg_bk");
  edt_instfolder_ = paint_manager_.FindControl(L"edt_instfolder");
  readme_checkbox_ = paint_manager_.FindControl(L"readme_checkbox");
  custominst_ = paint_manager_.FindControl(L"custominst");
  quickinst_ = paint_manager_.FindControl(L"quickinst");
  bottom_bar_ = paint_manager_.FindControl(L"bottom_bar");
  back_btn_ = paint_manager_.FindControl(L"back_btn");
  custom_btn_ = paint_manager_.FindControl(L"custom_btn");
  ShowLicenceState();
  const std::wstring folder = DefaultInstallFolder();
  if (!folder.empty()) SetFolderText(folder);
  return 0;
}

void CInstDlg::OnFinalMessage(ui::HWND) {
  // The window is gone here and the object goes with it: nothing may touch the dialog after this
  // call.
  shadow_ = nullptr;
  delete this;
}

void CInstDlg::ShowPage(int page, bool bottom_bar) {
  if (tab_content_) tab_content_->SelectItem(page);
  if (bottom_bar_) bottom_bar_->SetVisible(bottom_bar);
}

void CInstDlg::SetBackground(const wchar_t* image) {
  if (dlg_bk_) dlg_bk_->SetBkImage(image);
}

// The edit shows where the programs go: the program folder below the install folder.
void CInstDlg::SetFolderText(const std::wstring& folder) {
  // The member holds the parent folder while the edit shows the program folder inside it. An empty
  // folder is shown empty, not as a bare product folder.
  install_folder_ = folder;
  if (!edt_instfolder_) return;
  const std::wstring shown = folder.empty() ? folder : ProductFolderIn(folder);
  edt_instfolder_->SetText(shown);
  edt_instfolder_->SetToolTip(shown);
}

// The licence box shows its tick only while ticked, and the install buttons follow it.
void CInstDlg::ShowLicenceState() {
  if (!readme_checkbox_) return;
  const bool ticked = static_cast<ui::CCheckBoxUI*>(readme_checkbox_)->GetCheck();
  readme_checkbox_->SetText(ticked ? kLicenceTick : L"");
  if (custominst_) custominst_->SetEnabled(ticked);
  if (quickinst_) quickinst_->SetEnabled(ticked);
}

// The two buttons swap places: exactly one of them shows, depending on the mode.
void CInstDlg::ShowModeButtons(bool custom) {
  if (back_btn_) back_btn_->SetVisible(custom);
  if (custom_btn_) custom_btn_->SetVisible(!custom);
}

void CInstDlg::Notify(ui::TNotifyUI& msg) {
  if (msg.sType != ui::kNotifyClick) {
    CUIDialogBase::Notify(msg);
    return;
  }
  if (IsClick(msg, custom_btn_) || IsClick(msg, back_btn_)) {
    // One branch serves both directions: the custom button sets mode 1, the back button mode 0.
    // The mode is kept so that btn_ok can return from the licence to the page the user came from.
    custom_mode_ = IsClick(msg, custom_btn_) ? 1 : 0;
    SetBackground(kBackground);
    ShowPage(custom_mode_ ? kPageCustom : kPageQuick, true);
    ShowModeButtons(custom_mode_ != 0);
    return;
  }
  // A message without a sender gets an empty name, matches no branch and ends in the base class.
  const std::wstring name = msg.pSender ? msg.pSender->GetName() : std::wstring();
  if (name == L"btn_ok") {
    SetBackground(kBackground);
    ShowPage(custom_mode_ ? kPageCustom : kPageQuick, true);
    ShowModeButtons(custom_mode_ != 0);
  } else if (name == L"readme_btn") {
    SetBackground(kBackgroundLicence);
    ShowPage(kPageLicence, false);
  } else if (IsClick(msg, readme_checkbox_)) {
    ShowLicenceState();  // the box has already changed
  } else if (name == L"btn_browsedlg") {
    BrowseForFolder();
  } else if (IsClick(msg, quickinst_) || IsClick(msg, custominst_)) {
    StartInstall();
  } else if (name == L"btn_run") {
    RunInstalledProgram();
    StartServices(true);
  } else if (name == L"btn_leave") {
    StartServices(true);
  } else if (IsClick(msg, btn_close_)) {
    if (!installing_) StartServices(true);
  } else {
    CUIDialogBase::Notify(msg);
  }
}

// The services' wait runs off the dialog's thread; the dialog keeps drawing meanwhile. A close
// asked for while it runs waits for its end.
void CInstDlg::StartServices(bool close) {
  // A close request sticks: a later call with close false does not take it back.
  close_when_started_ = close_when_started_ || close;
  if (close && btn_close_) btn_close_->SetEnabled(false);
  // The running wait will see the flag set above when its message arrives, so a second thread is
  // not needed.
  if (starting_services_) return;
  if (services_thread_.joinable()) {  // the services were seen to run (or their wait ended)
    if (close_when_started_) CloseDialog();
    return;
  }
  starting_services_ = true;
  // The thread gets copies of the window handle and the path and touches no member.
  const ui::HWND dialog = hwnd_;
  const std::wstring services = ProductFolderIn(install_folder_) + L"/" +
                                plat::LinuxProgramName(L"QuilmServices.exe");
  services_thread_ = std::thread([dialog, services] {
    EnsureServicesStarted(services);
    plat::PostMessage(dialog, kMsgServicesChecked, 0, 0);
  });
}

void CInstDlg::OnServicesChecked() {
  // The thread is not joined here: that it is still joinable tells StartServices that the wait has
  // been done once. The destructor joins it.
  starting_services_ = false;
  if (close_when_started_) CloseDialog();
}

void CInstDlg::BrowseForFolder() {
  plat::FolderDialogRequest request;
  request.owner = hwnd_;
  request.title = kBrowseTitle;
  request.initial_folder = install_folder_;
  const std::wstring folder = plat::GetUserPrompt().BrowseForFolder(request);
  // An empty answer keeps the folder chosen before.
  if (!folder.empty()) SetFolderText(folder);
}

void CInstDlg::StartInstall() {
  // The edit's text counts, since it may differ from install_folder_; it shows the program folder,
  // so the product part is taken off first.
  const std::wstring folder = edt_instfolder_ ? FolderBelow(edt_instfolder_->GetText()) : install_folder_;
  const std::wstring refused = CheckInstallFolder(folder);
  if (!refused.empty()) {
    plat::GetUserPrompt().MessageBox(hwnd_, refused, kFailedCaption, plat::MB_OK);
    return;
  }
  SetFolderText(folder);
  // Set before the thread starts: from here to OnInstallEnded, WM_CLOSE and the close button are
  // ignored.
  installing_ = true;
  if (prog_inst_) prog_inst_->SetValue(kProgressStart);
  SetBackground(kBackground);
  ShowPage(kPageProgress, false);
  if (btn_close_) {
    btn_close_->SetEnabled(false);
    btn_close_->SetToolTip(L"");
  }
  const ui::HWND dialog = hwnd_;
  // The quotes enclose switch and folder together, so a folder with blanks stays one argument.
  const std::wstring parameters = L"\"" + std::wstring(kFolderSwitch) + folder + L"\"";
  install_thread_ = std::thread([this, dialog, parameters, folder] {
    const PackageRun run = RunInstallPackage(kInstallPackage, parameters, kInstallTimeoutMs, folder);
    // A good result from the package is not enough: the main program must also be in its folder.
    const bool installed = run.succeeded() &&
                           plat::PathFileExists(ProductFolderIn(folder) + L"/" +
                                                plat::LinuxProgramName(L"Quillmate.exe"));
    // Stored before the message is posted, so OnInstallEnded finds the result of this run.
    install_result_ = installed ? 1 : 0;
    plat::PostMessage(dialog, kMsgInstallEnded, 0, 0);
  });
  plat::SetTimer(hwnd_, kTimerProgress, kProgressIntervalMs, nullptr);
}

// The bar follows the clock, not the package: each tick adds one, and at 99 the next value, 100,
// is set back to 99.
void CInstDlg::OnProgressTimer() {
  if (!prog_inst_) return;
  int value = prog_inst_->GetValue() + 1;
  if (value >= 100) value = kProgressCeiling;
  if (value < 0) value = kProgressStart;
  prog_inst_->SetValue(value);
}

void CInstDlg::OnInstallEnded() {
  // Stopped before the bar is set to 100: a further tick would make 101 of it and put it back to
  // 99.
  plat::KillTimer(hwnd_, kTimerProgress);
  // Posting the message is the thread's last step, so this wait is short. It also frees
  // install_thread_, as assigning to a joinable std::thread would end the process.
  if (install_thread_.joinable()) install_thread_.join();
  installing_ = false;
  if (install_result_ == 1) {
    if (prog_inst_) prog_inst_->SetValue(100);
    // The full bar stays in view for this delay; the close button remains disabled until
    // OnFinishedTimer.
    plat::SetTimer(hwnd_, kTimerFinished, kFinishedDelayMs, nullptr);
    SendPingbackNow(kStatSetupFinished);
    // A completed install runs its services, as the silent one does: a phone plugged in now is
    // seen, however the dialog is left.
    StartServices(false);
    return;
  }
  ShowPage(kPageFailed, false);
  if (btn_close_) {
    btn_close_->SetEnabled(true);
    btn_close_->SetToolTip(kCloseTip);
  }
}

void CInstDlg::OnFinishedTimer() {
  // The timer would fire again and again; stopping it makes it a single delay.
  plat::KillTimer(hwnd_, kTimerFinished);
  ShowPage(kPageFinished, false);
  if (btn_close_) {
    btn_close_->SetEnabled(true);
    btn_close_->SetToolTip(kCloseTip);
  }
}

void CInstDlg::RunInstalledProgram() {
  const std::wstring program = ProductFolderIn(install_folder_) + L"/" + plat::LinuxProgramName(L"Quillmate.exe");
  // A missing program and a failed start end in the same message; after it, the btn_run branch
  // still goes on to close the dialog.
  if (plat::PathFileExists(program) && StartAtMediumIntegrity(program)) return;
  plat::GetUserPrompt().MessageBox(hwnd_, kCannotStartText, kFailedCaption, plat::MB_OK);
}

ui::LRESULT CInstDlg::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (message == plat::WM_TIMER && wparam == kTimerProgress) {
    OnProgressTimer();
    return 0;
  }
  if (message == plat::WM_TIMER && wparam == kTimerFinished) {
    OnFinishedTimer();
    return 0;
  }
  if (message == kMsgInstallEnded) {
    OnInstallEnded();
    return 0;
  }
  if (message == kMsgServicesChecked) {
    OnServicesChecked();
    return 0;
  }
  // The package is never left to run on without the dialog that waits for it; a close while
  // the services start waits for their start.
  if (message == plat::WM_CLOSE && installing_) return 0;
  if (message == plat::WM_CLOSE && starting_services_) {
    // The close is not lost: OnServicesChecked carries it out.
    close_when_started_ = true;
    return 0;
  }
  return CUIDialogBase::HandleMessage(message, wparam, lparam);
}

int RunInstallDialog() {
  plat::CoInitialize(nullptr);
  // The folder chooser and the messages are GTK dialogs on a display.
  const std::unique_ptr<plat::UserPrompt> prompt = ui::CreateGtkUserPrompt();
  if (prompt) plat::SetUserPrompt(prompt.get());
  auto* dialog = new CInstDlg;
  if (dialog->CreateDialogWnd(nullptr, kDialogTitle, 0, 0, kDialogWidth, kDialogHeight, true)) {
    dialog->CenterWindow();
    dialog->ShowModal();
  } else {
    // Only a dialog whose window was not made is deleted here; otherwise OnFinalMessage has done
    // it, and the pointer must not be used after ShowModal.
    delete dialog;
  }
  // Taken back before the unique_ptr frees the prompt, or the global setting would point to a dead
  // object.
  if (prompt) plat::SetUserPrompt(nullptr);
  plat::CoUninitialize();
  return 0;
}
