#include "media/dialogs/delete_dialog.h"

#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/utility/utility_funcs.h"
#include "media/manager/media_requests.h"
#include "media/pages/file_manager_base.h"
#include "platform/base/code_page.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"

namespace {

constexpr plat::UINT_PTR kReplyTimer = 1;
// Posted to itself: go on with the next file.
constexpr plat::UINT kMsgDeleteNext = plat::WM_USER + 0x7C05;

// The file name of a phone path, for the list of files the phone kept.
std::wstring NameOf(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Whether a delete answer is the answer to command: the services echo the command they answer
// (tag 41), so the late answer of a file that timed out is never taken for the next file's.
bool AnswersCommand(const CTaggedMsgParser& parser, const std::string& command) {
  std::uint32_t length = 0;
  const unsigned char* echo = parser.GetField(kTagEcho, &length);
  return echo != nullptr && std::string(reinterpret_cast<const char*>(echo), length) == command;
}

// Whether the answer names path among the files the phone deleted (tag 9, joined by ';').
bool AnswerSaysDeleted(const CTaggedMsgParser& parser, const std::wstring& path) {
  const std::string deleted = ';' + CTaggedMsgParser::GetFieldString(&parser, kTagPathList) + ';';
  return deleted.find(';' + plat::WideToUtf8(path) + ';') != std::string::npos;
}

}  // namespace

CDeleteDialog::CDeleteDialog(plat::DWORD reply_wait_ms)
    : CMediaDialog(kDeleteDialogClass, kLayoutDeleteDialog), reply_wait_ms_(reply_wait_ms) {}

const wchar_t* CDeleteDialog::CountWord(const std::wstring& kind) {
  if (kind == kDeleteKindAudio) return L"首音乐";
  if (kind == kDeleteKindVideo) return L"段视频";
  if (kind == kDeleteKindPictures) return L"张图片";
  return L"张照片";
}

std::string CDeleteDialog::BuildDeleteCommand(const std::wstring& kind, const std::wstring& path) {
  return "{\"cmd\":\"delfile\", \"type\":" + JsonQuoted(kind) + " ,\"path\":[" + JsonQuoted(path) + "]}";
}

void CDeleteDialog::Show(plat::HWND owner, CFileManagerBase* page, std::list<std::wstring> files,
                         const std::wstring& kind) {
  // Taken before the window exists: making it may already run a click sent to it.
  kind_ = kind;
  page_ = page;
  files_ = std::move(files);
  if (!CreateDialogWnd(owner, kDeleteDialogTitle, 0, 0, 400, 200, false)) {
    delete this;
    return;
  }
  if (label_num_right_) label_num_right_->SetText(CountWord(kind_));
  SetCount(static_cast<int>(files_.size()));
  CenterWindow();
  // The dialog deletes itself when its window is gone: nothing of it is touched after this.
  ShowModal();
}

ui::LRESULT CDeleteDialog::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  const ui::LRESULT result = CUIDialogBase::OnCreate(wparam, lparam, handled);
  label_num_ = paint_manager_.FindControl(L"label_num");
  label_num_left_ = paint_manager_.FindControl(L"label_num_left");
  label_num_right_ = paint_manager_.FindControl(L"label_num_right");
  layout_button_ = paint_manager_.FindControl(L"layout_button");
  progress_ = paint_manager_.FindControl(L"progress");
  return result;
}

void CDeleteDialog::SetCount(int count) {
  if (label_num_) {
    label_num_->SetText(std::to_wstring(count));
    const int digits = static_cast<int>(std::to_wstring(count < 0 ? 0 : count).size());
    label_num_->SetMinWidth(11 * digits + 6);
    label_num_->SetMaxWidth(11 * digits + 6);
    label_num_->SetFixedWidth(11 * digits + 6);
    // 90 less half the label's growth, the half truncated after the subtraction (84 for 2 digits).
    const int left = static_cast<int>(90.0 - (11.0 * digits - 11.0) / 2.0);
    if (label_num_left_) label_num_left_->SetPadding(ui::RECT{left, 0, 0, 0});
  }
}

void CDeleteDialog::Notify(ui::TNotifyUI& msg) {
  CUIDialogBase::Notify(msg);
  if (msg.sType != ui::kNotifyClick || !msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (name == L"btn_confirm" && !deleting_) {
    StartDeleting();
  } else if (name == L"btn_cancel" || name == L"btn_done") {
    Close(ui::IDCANCEL);
  }
}

void CDeleteDialog::StartDeleting() {
  deleting_ = true;
  if (label_num_left_) label_num_left_->SetText(L"正在删除选中的");
  SetShown(layout_button_, false);
  SetShown(progress_, true);
  SetShown(btn_close_, false);
  done_ = 0;
  total_ = static_cast<int>(files_.size());
  DeleteNext();
}

void CDeleteDialog::DeleteNext() {
  if (files_.empty()) {
    Finish();
    return;
  }
  current_ = files_.front();
  files_.pop_front();
  command_ = BuildDeleteCommand(kind_, current_);
  if (!SendToServices(kMsgDeleteFiles, static_cast<plat::DWORD>(command_.size()), command_.data())) {
    // Not delivered: no answer will come; the file counts as kept, on the next turn of the loop.
    TraceLog("CDeleteDialog delete request not delivered");
    plat::PostMessage(hwnd_, kMsgDeleteNext, 0, 0);
    return;
  }
  // An answer that never comes counts as a file not deleted.
  plat::SetTimer(hwnd_, kReplyTimer, reply_wait_ms_, nullptr);
}

void CDeleteDialog::OnFileDone(bool deleted) {
  plat::KillTimer(hwnd_, kReplyTimer);
  if (!current_.empty()) (deleted ? deleted_ : refused_).push_back(current_);
  current_.clear();
  command_.clear();
  if (total_ > 0) SetProgress(progress_, (done_ + 1) * 100 / total_);
  ++done_;
  DeleteNext();
}

void CDeleteDialog::Finish() {
  deleting_ = false;
  if (page_) page_->OnDeleteDone(deleted_);
  if (refused_.empty() || stopping_) {
    Close(ui::IDOK);
    return;
  }
  // The files the phone kept are named; they stay listed and checked on the page.
  std::wstring names;
  for (const std::wstring& path : refused_) names += (names.empty() ? L"" : L"、") + NameOf(path);
  if (label_num_left_) label_num_left_->SetText(L"未能删除的");
  SetCount(static_cast<int>(refused_.size()));
  if (ui::CControlUI* refused = paint_manager_.FindControl(L"label_refused")) {
    refused->SetText(L"手机未能删除：" + names);
    refused->SetVisible(true);
  }
  SetShown(progress_, false);
  SetShown(paint_manager_.FindControl(L"layout_done"), true);
  SetShown(btn_close_, true);
}

ui::LRESULT CDeleteDialog::OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  if (!deleting_) return CUIDialogBase::OnClose(wparam, lparam, handled);
  // However the dialog is closed (Escape, the desktop), no further file is asked for; the
  // answer in flight is waited for (within its reply wait), then the page is told what went.
  if (!stopping_) {
    stopping_ = true;
    files_.clear();
    if (label_num_left_) label_num_left_->SetText(L"正在取消...");
    SetShown(label_num_, false);
    SetShown(label_num_right_, false);
  }
  handled = true;
  return 0;
}

ui::LRESULT CDeleteDialog::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  switch (message) {
    case kMsgDeleteFiles: {
      auto payload = plat::TakePostedObject<unsigned char[]>(lparam);
      if (!payload || wparam == 0 || !deleting_ || current_.empty()) return 0;
      CTaggedMsgParser parser(false, static_cast<std::uint32_t>(wparam), payload.get());
      parser.Parse();
      if (!AnswersCommand(parser, command_)) {
        TraceLog("CDeleteDialog answer of an earlier file dropped");
        return 0;
      }
      OnFileDone(AnswerSaysDeleted(parser, current_));
      return 0;
    }
    case kMsgDeleteNext:
      if (deleting_) OnFileDone(false);
      return 0;
    case kMsgFrameDeviceGone:
      // The phone went away: what was not sent stays on the phone; the page is cleared anyway.
      deleting_ = false;
      plat::KillTimer(hwnd_, kReplyTimer);
      Close(ui::IDCANCEL);
      return 0;
    case plat::WM_TIMER:
      if (wparam != kReplyTimer) break;
      plat::KillTimer(hwnd_, kReplyTimer);
      TraceLog("CDeleteDialog delete answer did not come");
      if (deleting_) OnFileDone(false);
      return 0;
    default:
      break;
  }
  return CUIDialogBase::HandleMessage(message, wparam, lparam);
}
