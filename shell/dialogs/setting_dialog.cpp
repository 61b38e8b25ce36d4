/*
 * Fills a dialog from the stored download folder and the APK association, then writes both back on
 * confirmation. OnCreate and ShowSettings both go through Fill, while Notify turns button clicks
 * into hiding, browsing or Apply. Browsing changes only the text field; nothing is stored until
 * Apply has passed the field through CheckDownloadFolder. Apply then tells the worker window,
 * writes the configuration and finally brings the association into line with the check box.
 */
#include "shell/dialogs/setting_dialog.h"

#include "foundation/association/apk_association.h"
#include "foundation/base/task_words.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/run_task_word.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/base/text_case.h"
#include "platform/file/file_util.h"
#include "platform/file/folder_tree.h"
#include "platform/system/shell_notify.h"
#include "platform/system/user_prompt.h"
#include "ui/core/controls.h"

namespace {

constexpr uint32_t kTagDownloadFolder = 301;

// Gives null when no control has that name, so callers test the result before use.
ui::COptionUI* Option(ui::CPaintManagerUI& manager, const wchar_t* name) {
  ui::CControlUI* control = manager.FindControl(name);
  return control ? static_cast<ui::COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

}  // namespace

// The returned text doubles as the verdict: empty means usable, anything else is shown to the
// person as the reason. A call can create folders, since the walk is asked to make what is
// missing.
std::wstring CheckDownloadFolder(const std::wstring& folder) {
  if (folder.empty() || folder.front() != L'/') return L"下载目录必须是完整路径，例如 /home/用户/下载";
  // Made as far as it is missing and judged folder by folder on what was opened or made;
  // nothing is made below a folder other accounts can write.
  const plat::FolderWalk walk = plat::WalkToFolder(folder, true);
  // Tested before the general failure, so that a walk stopped at a folder others can write gives
  // that specific reason instead of the "cannot be created" text.
  if (!walk.open_to_others.empty()) return kDownloadFolderOpenText;
  if (!walk.folder.IsOpen() || !plat::IsFolderWritable(walk.folder.Path())) return L"下载目录无法创建或写入，请重新选择";
  return {};
}

ui::HWND CSettingDialog::CreateSettingDialog(ui::HWND parent) {
  plat::CoInitialize(nullptr);
  const ui::HWND hwnd = CreateDialogWnd(parent, L"设置", 0, 0, 280, 140, false);
  CenterWindow();
  return hwnd;
}

ui::LRESULT CSettingDialog::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  CUIDialogBase::OnCreate(wparam, lparam, handled);
  // The null test keeps a second shadow from being added while one is held.
  if (!shadow_) shadow_ = AddShadow(kShadowImageTwoBlanks, 508, 351);
  Fill();
  return 0;
}

// The object frees itself with its window, so it must have been made with new and must not be
// touched afterwards.
void CSettingDialog::OnFinalMessage(ui::HWND) {
  shadow_ = nullptr;
  delete this;
}

// Closing and cancelling only hide the window, so edits that were never applied are still in the
// controls; the refill discards them.
void CSettingDialog::ShowSettings() {
  Fill();
  ShowDialog(true);
}

void CSettingDialog::Fill() {
  // Trailing slashes are dropped for display, but the root survives: "/home/a//" becomes
  // "/home/a", while "/" stays because the loop stops at length 1.
  std::wstring folder = CUtilityFuncs::GetDownloadFolder();
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  SetFolderText(folder);
  if (ui::COptionUI* exit = Option(paint_manager_, L"opt_exit")) exit->Selected(true);
  // Ticked only when the program is known to own the tie: a state that could not be read is
  // no tie.
  if (ui::COptionUI* box = Option(paint_manager_, L"setdlg_chkb_relapk")) {
    box->Selected(CApkAssociation().IsApkRelated() == kApkRelationOurs);
  }
}

void CSettingDialog::SetFolderText(const std::wstring& folder) {
  if (ui::CControlUI* edit = paint_manager_.FindControl(L"edt_downloadfolder")) {
    edit->SetText(folder);
    // The tooltip repeats the path, so one longer than the field can still be read in full.
    edit->SetToolTip(folder);
  }
}

void CSettingDialog::Notify(ui::TNotifyUI& msg) {
  const std::wstring name = msg.pSender ? msg.pSender->GetName() : std::wstring();
  if (msg.sType != ui::kNotifyClick) {
    CUIDialogBase::Notify(msg);
    return;
  }
  if (plat::EqualsIgnoringCase(name, L"btn_close") || plat::EqualsIgnoringCase(name, L"btn_Cancel")) {
    ShowDialog(false);
  } else if (plat::EqualsIgnoringCase(name, L"btn_browsedlg")) {
    BrowseForFolder();
  } else if (plat::EqualsIgnoringCase(name, L"btn_Confirm")) {
    // A refused folder leaves the dialog open with the typed text in place, ready to be corrected.
    if (Apply()) ShowDialog(false);
  } else {
    CUIDialogBase::Notify(msg);
  }
}

// Starts from the configured folder, not from what is typed in the field, and falls back to the
// application's own download folder when none is set. An empty answer leaves the field as it was.
void CSettingDialog::BrowseForFolder() {
  std::wstring current;
  CUtilityFuncs::GetDownloadFolderSetting(&current);
  if (current.empty()) current = CUtilityFuncs::GetAppDataPath(L"download");
  plat::FolderDialogRequest request;
  request.owner = hwnd_;
  request.title = kBrowseFolderTitle;
  request.initial_folder = current;
  const std::wstring chosen = plat::GetUserPrompt().BrowseForFolder(request);
  if (!chosen.empty()) SetFolderText(chosen);
}

bool CSettingDialog::Apply() {
  ui::CControlUI* edit = paint_manager_.FindControl(L"edt_downloadfolder");
  // A missing field yields an empty path, which CheckDownloadFolder refuses at its first test.
  const std::wstring folder = edit ? edit->GetText() : std::wstring();
  // Must come before the message and the configuration writes, so that a refusal changes neither
  // of them.
  const std::wstring refused = CheckDownloadFolder(folder);
  if (!refused.empty()) {
    plat::GetUserPrompt().MessageBox(hwnd_, refused, L"设置", plat::MB_OK | plat::MB_ICONWARNING);
    return false;
  }
  CTaggedMsgBuilder message;
  message.Begin(kCmdDownloadFolder);
  const std::string bytes = plat::WideToUtf8(folder);
  // The size counts UTF-8 bytes, not characters, and leaves out the terminating null: "/下载" is 3
  // characters but 7 bytes (1 + 3 + 3).
  message.AddField(kTagDownloadFolder, static_cast<uint32_t>(bytes.size()), bytes.data());
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(message.Size(), kMsgDownloadFolder, message.Data());
  CUtilityFuncs::WriteConfigString(L"DownloadFolder", folder);
  CUtilityFuncs::WriteConfigString(L"CloseToTray", L"0");
  const ui::COptionUI* box = Option(paint_manager_, L"setdlg_chkb_relapk");
  ApplyAssociation(box && box->IsSelected());
  return true;
}

// Compares the wish with the present state and acts only where they differ. Ticked with the tie
// already ours does nothing; unticked leaves a tie that belongs to another program alone.
void CSettingDialog::ApplyAssociation(bool ticked) {
  const CApkAssociation association;
  const int state = association.IsApkRelated();
  if (ticked) {
    TraceLog("ApkRelatedQuilApk spkState=%d\n", state);
    // An unreadable state goes straight to the task word; otherwise the tie is first attempted
    // here, and the task word runs only if that attempt fails.
    if (state == kApkRelationError) {
      RunTaskWord(kWordApkRelatedQuilApk, 0);
    } else if ((state == kApkRelationNone || state == kApkRelationOther) && !association.ApkRelatedQuilApk()) {
      RunTaskWord(kWordApkRelatedQuilApk, 0);
    }
    return;
  }
  TraceLog("UnInstallQuilApk spkState=%d\n", state);
  if (state == kApkRelationError) {
    RunTaskWord(kWordUnInstallQuilApk, 0);
  } else if (state == kApkRelationOurs) {
    // The short circuit matters: the key is deleted only when the open command is the current one.
    // If either step says no, the task word takes over.
    const bool removed = association.IsOpenCommandCurrent() && association.DeleteQuilApkForQuilApkKey();
    if (removed) {
      plat::SHChangeNotify(plat::SHCNE_ASSOCCHANGED, plat::SHCNF_IDLIST, nullptr, nullptr);
    } else {
      RunTaskWord(kWordUnInstallQuilApk, 0);
    }
  }
}
