#include "shell/dialogs/update_dialog.h"

#include <algorithm>
#include <memory>

#include "devicelink/download/download_manager.h"
#include "devicelink/storeapp/store_app_updater.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/records/app_task_info.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/folder_tree.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"

namespace {

constexpr wchar_t kStatUpdateDownloaded[] = L"wendalapp.108.4?logtype=2&bOK=";
// While a cancelled download has not ended, its window is told to close again this often
// (a cancel can come before the download made its window).
constexpr plat::UINT_PTR kCancelTimer = 1;
constexpr plat::UINT kCancelRetryMs = 100;
constexpr plat::LRESULT kNoRecord = static_cast<plat::LRESULT>(static_cast<plat::HRESULT>(0x80004003));  // E_POINTER

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

CUpdateDlg::CUpdateDlg(UpdateCheckInfo remote, std::wstring path)
    : remote_(std::move(remote)), path_(std::move(path)) {}

CUpdateDlg::~CUpdateDlg() {
  if (download_thread_.joinable()) StopDownload();
}

bool CUpdateDlg::RunDialog(int* done) {
  if (plat::FAILED(plat::CoInitialize(nullptr))) return false;
  if (!CreateDialogWnd(nullptr, L"QuilAppUpdateDlg", 0, 0, 500, 500, true)) return false;
  CenterWindow();
  ShowModal();
  // The download has ended or was told to end: its thread goes before the answer is given.
  if (download_thread_.joinable()) download_thread_.join();
  if (done) *done = done_;
  return done_ == 1;
}

ui::LRESULT CUpdateDlg::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  CUIDialogBase::OnCreate(wparam, lparam, handled);
  SetStatus(L"0%");
  download_thread_ = std::thread(&CUpdateDlg::Download, this);
  return 0;
}

void CUpdateDlg::SetStatus(const std::wstring& text) {
  if (ui::CControlUI* label = paint_manager_.FindControl(L"Label_loadstatus")) label->SetText(text);
}

void CUpdateDlg::PostResult(bool whole) { plat::PostMessage(hwnd_, kMsgUpdateResult, whole ? 1 : 0, 0); }

void CUpdateDlg::Download() {
  if (remote_.DownloadUrl.empty() || path_.empty()) {
    ended_ = true;
    PostResult(false);
    return;
  }
  // The file is this program's own: what an earlier run left there is no part of this one.
  plat::DeleteFile(path_);
  const std::int64_t expected = remote_.SizeGiven ? remote_.Size : 0;
  auto control = std::make_shared<CDownloadControl>(L"", remote_.DownloadUrl, path_, hwnd_, expected);
  std::int64_t bytes = 0;
  const plat::HRESULT rc = CDownloadManager::GetInstance()->RunDownload(control, &bytes);
  bool whole = rc == plat::S_OK && (expected <= 0 || bytes == expected);
  if (whole && !remote_.Md5.empty() &&
      !CStoreAppUpdater::FileMatchesMd5(path_, LowerAscii(plat::WideToUtf8(remote_.Md5)))) {
    TraceLog("updater digest mismatch: %s\n", plat::WideToUtf8(path_).c_str());
    whole = false;
  }
  if (whole && !plat::SetFileExecutable(path_, true)) whole = false;
  // A cancel that came before the download could be stopped still leaves no updater.
  if (cancelled_) whole = false;
  if (!whole) plat::DeleteFile(path_);
  ended_ = true;
  if (CPingBack* ping = CPingBack::GetInstance()) {
    ping->PostPingback(std::wstring(kStatUpdateDownloaded) + (whole ? L"1" : L"0"), true);
  }
  // A cancelled dialog waits, hidden, for this to end its loop.
  if (cancelled_) {
    plat::PostMessage(hwnd_, kMsgUpdateDownloaded, 0, 0);
    return;
  }
  if (!whole) {
    PostResult(false);
    return;
  }
  PostResult(true);
  done_ = 1;
  plat::PostMessage(hwnd_, kMsgUpdateDownloaded, 0, 0);
}

// Returns at once: the dialog goes out of sight and its loop ends when the download thread
// reports its end, so the download's last progress records still reach a live window.
void CUpdateDlg::Cancel() {
  cancelled_ = true;
  if (ended_) {
    Close(ui::IDCANCEL);
    return;
  }
  ShowWindow(false, false);
  CDownloadManager::GetInstance()->CloseDownloadWindow(remote_.DownloadUrl);
  plat::SetTimer(hwnd_, kCancelTimer, kCancelRetryMs, nullptr);
}

void CUpdateDlg::StopDownload() {
  cancelled_ = true;
  CDownloadManager::GetInstance()->CloseDownloadWindow(remote_.DownloadUrl);
  // The download's last progress records are posted to this window: it stays until the
  // download has ended, so each of them is taken and freed.
  if (download_thread_.joinable()) download_thread_.join();
}

void CUpdateDlg::Notify(ui::TNotifyUI& msg) {
  if (msg.sType == ui::kNotifyClick && msg.pSender && msg.pSender->GetName() == L"btn_cancel") {
    Cancel();
    return;
  }
  CUIDialogBase::Notify(msg);
}

ui::LRESULT CUpdateDlg::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (message == kMsgDownloadProgressNotice) {
    const auto record = plat::TakePostedObject<AppTaskInfo>(lparam);
    if (!record) return kNoRecord;
    if (!result_shown_) SetStatus(std::to_wstring(std::clamp(record->Progress, 0, 100)) + L"%");
    return 0;
  }
  if (message == kMsgUpdateResult) {
    result_shown_ = true;
    SetStatus(wparam == 1 ? L"100%" : kUpdateFailedText);
    return 0;
  }
  if (message == kMsgUpdateDownloaded) {
    plat::KillTimer(hwnd_, kCancelTimer);
    Close(ui::IDOK);
    return 0;
  }
  if (message == plat::WM_TIMER && wparam == kCancelTimer) {
    if (ended_) {
      // A download that ended without reporting (nothing to fetch) has nothing left to send.
      plat::KillTimer(hwnd_, kCancelTimer);
      Close(ui::IDOK);
    } else {
      CDownloadManager::GetInstance()->CloseDownloadWindow(remote_.DownloadUrl);
    }
    return 0;
  }
  if (message == plat::WM_SYSCOMMAND && (wparam & 0xFFF0) == plat::SC_CLOSE) {
    Cancel();
    return 0;
  }
  // A close from the desktop is a cancel; the window stays until the download has ended.
  if (message == plat::WM_CLOSE && wparam != ui::IDOK && !ended_) {
    if (!cancelled_) Cancel();
    return 0;
  }
  return CUIDialogBase::HandleMessage(message, wparam, lparam);
}

bool CUpdateDialogRunner::Run(const UpdateCheckInfo& remote, const std::wstring& path) {
  CUpdateDlg dialog(remote, path);
  int done = 0;
  return dialog.RunDialog(&done);
}
