#include "media/dialogs/file_mgr_dialog.h"

#include <cstdlib>

#include "foundation/base/byte_order.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/utility/utility_funcs.h"
#include "media/pages/file_manager_base.h"
#include "platform/base/code_page.h"
#include "platform/process/shell_execute.h"
#include "platform/system/user_prompt.h"
#include "platform/window/posted_object.h"
#include "ui/display/window_frame.h"

namespace {

constexpr std::uint16_t kCmdExport = 6;
constexpr std::uint16_t kCmdImport = 11;
// The longest progress text the services send.
constexpr plat::WPARAM kProgressTextMax = 128;
// How long a cancelled transfer may take to stop (the services look at the cancel between
// pieces) before the dialog closes without its answer.
constexpr plat::DWORD kCancelWaitMs = 60000;
constexpr plat::UINT_PTR kCancelTimer = 1;

struct CodeTexts {
  const wchar_t* title;
  const wchar_t* running;
  const wchar_t* unit;
};
constexpr CodeTexts kCodeTexts[8] = {
    {L"照片导出", L"照片导出中", L"张相片"}, {L"图片导出", L"图片导出中", L"张图片"},
    {L"音乐导出", L"音乐导出中", L"首音乐"}, {L"视频导出", L"视频导出中", L"段视频"},
    {L"照片导入", L"照片导入中", L"张相片"}, {L"图片导入", L"图片导入中", L"张图片"},
    {L"音乐导入", L"音乐导入中", L"首音乐"}, {L"视频导入", L"视频导入中", L"段视频"},
};

// A count of a reply (4 bytes big-endian): tag 10 the files moved, tag 19 the files too large
// to move; 0 when missing.
int ReplyCount(const CTaggedMsgParser& parser, std::uint32_t tag) {
  std::uint32_t length = 0;
  const unsigned char* bytes = parser.GetField(tag, &length);
  return bytes && length == 4 ? static_cast<int>(ReadUInt32BE(bytes) & 0x7FFFFFFF) : 0;
}

}  // namespace

std::wstring CFileMgrDialog::TitleOf(int code) { return code >= 0 && code < 8 ? kCodeTexts[code].title : L""; }
std::wstring CFileMgrDialog::RunningTextOf(int code) { return code >= 0 && code < 8 ? kCodeTexts[code].running : L""; }
std::wstring CFileMgrDialog::UnitOf(int code) { return code >= 0 && code < 8 ? kCodeTexts[code].unit : L""; }

std::wstring CFileMgrDialog::ResultText(int code, int count, bool is_export, int too_large) {
  std::wstring text = count <= 0 ? (is_export ? L"导出失败" : L"导入失败")
                                 : std::wstring(is_export ? L"导出结束：成功导出" : L"导入结束：成功导入") +
                                       std::to_wstring(count) + UnitOf(code);
  if (too_large > 0) {
    text += (count <= 0 ? L"：" : L"，") + std::to_wstring(too_large) + L"个文件达到2GB，无法" +
            (is_export ? L"导出" : L"导入");
  }
  return text;
}

plat::HWND CFileMgrDialog::CreateForFiles(plat::HWND owner, const std::list<std::wstring>& files,
                                          const std::wstring& folder) {
  files_ = files;
  folder_ = folder;
  if (!CreateDialogWnd(owner, kFileMgrDialogTitle, 0, 0, 280, 140, false)) return nullptr;
  CenterWindow();
  return hwnd_;
}

ui::LRESULT CFileMgrDialog::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  const ui::LRESULT result = CUIDialogBase::OnCreate(wparam, lparam, handled);
  auto find = [this](const wchar_t* name) { return paint_manager_.FindControl(name); };
  export_area_ = find(L"ctr_exportfile");
  import_area_ = find(L"ctr_importfile");
  result_area_ = find(L"ctr_doresult");
  title_ = find(L"lbl_title");
  caption_ = title_;
  tip_ = find(L"lbl_dotip");
  btn_open_ = find(L"btn_openfile");
  btn_ok_ = find(L"btn_ok");
  progress_ = find(L"prog_fileio");
  if (!shadow_) shadow_ = AddShadow(kShadowImage);
  return result;
}

std::list<std::wstring> CFileMgrDialog::Sendable() const {
  std::list<std::wstring> sendable;
  std::wstring refused;
  for (const std::wstring& path : files_) {
    if (path.empty()) continue;
    // The list travels joined by ';': a name holding one would split into two wrong paths.
    if (path.find(L';') != std::wstring::npos) {
      refused += L"\n" + path;
    } else {
      sendable.push_back(path);
    }
  }
  if (!refused.empty()) {
    plat::MessageBox(hwnd_, (L"以下文件的名称含有“;”，无法传输：" + refused).c_str(), TitleOf(code_).c_str(),
                     plat::MB_OK | plat::MB_ICONWARNING);
  }
  return sendable;
}

void CFileMgrDialog::StartExport(int code) {
  code_ = code;
  is_export_ = true;
  SetProgress(progress_, 0);
  SetShown(export_area_, true);
  SetShown(import_area_, false);
  SetShown(result_area_, false);
  SetShown(btn_open_, true);
  if (btn_ok_) btn_ok_->SetEnabled(false);
  if (code >= 0 && code < 4) {
    if (title_) title_->SetText(TitleOf(code));
    if (tip_) tip_->SetText(RunningTextOf(code));
  }
  const std::list<std::wstring> files = Sendable();
  std::string joined;
  for (const std::wstring& path : files) joined += plat::WideToUtf8(path) + ";";
  const std::string folder = plat::WideToUtf8(folder_);
  CTaggedMsgBuilder request;
  request.Begin(kCmdExport);
  unsigned char type[4];
  WriteUInt32BE(type, static_cast<std::uint32_t>(code));
  request.AddField(kTagNumber, sizeof type, type);
  request.AddText(kTagLocalPath, folder);
  request.AddText(kTagPathList, joined);
  running_ = !files.empty() && Send(kMsgExportFiles, request);
  if (!running_) ShowResult(0, true);
}

void CFileMgrDialog::StartImport(int code) {
  code_ = code;
  is_export_ = false;
  SetProgress(progress_, 0);
  SetShown(export_area_, false);
  SetShown(import_area_, true);
  SetShown(result_area_, false);
  SetShown(btn_open_, false);
  if (btn_ok_) btn_ok_->SetEnabled(false);
  if (code >= 4 && code < 8) {
    if (title_) title_->SetText(TitleOf(code));
    if (tip_) tip_->SetText(RunningTextOf(code));
  }
  const std::list<std::wstring> files = Sendable();
  std::string joined;
  for (const std::wstring& path : files) joined += plat::WideToUtf8(path) + ";";
  CTaggedMsgBuilder request;
  request.Begin(kCmdImport);
  request.AddText(kTagPathList, joined);
  unsigned char type[4];
  WriteUInt32BE(type, static_cast<std::uint32_t>(code));
  request.AddField(kTagNumber, sizeof type, type);
  running_ = !files.empty() && Send(kMsgImportFiles, request);
  if (!running_) ShowResult(0, false);
}

bool CFileMgrDialog::Send(plat::DWORD code, const CTaggedMsgBuilder& request) {
  // Not delivered: no answer will come, so the transfer has failed.
  if (SendToServices(code, request.Size(), request.Data())) return true;
  TraceLog("CFileMgrDialog request %u not delivered", static_cast<unsigned>(code));
  return false;
}

void CFileMgrDialog::ShowResult(int count, bool is_export, int too_large) {
  running_ = false;
  SetShown(export_area_, false);
  SetShown(import_area_, false);
  SetShown(result_area_, true);
  if (btn_ok_) btn_ok_->SetEnabled(true);
  // Only an export that produced a file has a folder to show.
  SetShown(btn_open_, is_export && count > 0 && !result_path_.empty());
  if (tip_) tip_->SetText(ResultText(code_, count, is_export, too_large));
  SetProgress(progress_, 100);
}

ui::LRESULT CFileMgrDialog::OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  if (!running_) return CUIDialogBase::OnClose(wparam, lparam, handled);
  // However the dialog is closed (its button, Escape, the desktop), a running transfer is
  // cancelled and the dialog stays until the services answer that it stopped: nothing arrives
  // after it is gone, and the page reloads its list only once the transfer is over.
  if (!cancelling_) {
    cancelling_ = true;
    // No services to ask: nothing would answer, the dialog goes now.
    if (!Send(kMsgCancelTransfer, CTaggedMsgBuilder())) {
      running_ = false;
      return CUIDialogBase::OnClose(wparam, lparam, handled);
    }
    if (tip_) tip_->SetText(L"正在取消...");
    SetShown(btn_close_, false);
    plat::SetTimer(hwnd_, kCancelTimer, kCancelWaitMs, nullptr);
  }
  handled = true;
  return 0;
}

void CFileMgrDialog::EndCancel() {
  plat::KillTimer(hwnd_, kCancelTimer);
  running_ = false;
  CloseDialog();
}

ui::LRESULT CFileMgrDialog::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (message == kMsgFrameDeviceGone) {
    // The phone went away: what was not copied is lost; the services are asked to stop and to
    // remove what they started writing.
    if (cancelling_) {
      EndCancel();
    } else if (running_) {
      Send(kMsgCancelTransfer, CTaggedMsgBuilder());
      ShowResult(0, is_export_);
    }
    return 0;
  }
  if (message == plat::WM_TIMER && wparam == kCancelTimer) {
    TraceLog("CFileMgrDialog the cancelled transfer did not answer in time");
    EndCancel();
    return 0;
  }
  if (message == kMsgExportFiles || message == kMsgImportFiles || message == kMsgTransferProgress) {
    auto payload = plat::TakePostedObject<unsigned char[]>(lparam);
    if (!payload || wparam == 0) return 0;
    if (message == kMsgTransferProgress) {
      if (!running_) return 0;
      const std::string text(reinterpret_cast<const char*>(payload.get()), std::min(wparam, kProgressTextMax));
      const double value = std::atof(text.c_str());
      SetProgress(progress_, value < 0 ? 0 : value > 100 ? 100 : static_cast<int>(value));
      return 0;
    }
    // An answer that does not match the running transfer belongs to an earlier dialog.
    if (!running_ || (message == kMsgExportFiles) != is_export_) return 0;
    if (cancelling_) {
      EndCancel();
      return 0;
    }
    CTaggedMsgParser parser(false, static_cast<std::uint32_t>(wparam), payload.get());
    parser.Parse();
    if (message == kMsgExportFiles) result_path_ = CTaggedMsgParser::GetFieldWString(&parser, kTagLocalPath);
    ShowResult(ReplyCount(parser, kTagCount), is_export_, ReplyCount(parser, kTagTooLarge));
    return 0;
  }
  return CUIDialogBase::HandleMessage(message, wparam, lparam);
}

void CFileMgrDialog::Notify(ui::TNotifyUI& msg) {
  if (msg.sType == ui::kNotifyClick && msg.pSender) {
    const std::wstring name = msg.pSender->GetName();
    if (name == L"btn_openfile") {
      OpenResult();
      return;
    }
    if (name == L"btn_ok") {
      CloseDialog();
      return;
    }
  }
  CUIDialogBase::Notify(msg);
}

void CFileMgrDialog::OpenResult() {
  if (result_path_.empty()) return;
  // The desktop's file manager opens the folder that holds the exported file.
  const int slash = FindLastBackslash(result_path_);
  const std::wstring folder = slash > 0 ? result_path_.substr(0, static_cast<std::size_t>(slash)) : result_path_;
  plat::ShellExecute(hwnd_, L"open", folder.c_str(), nullptr, nullptr, plat::SW_SHOW);
}
