// The worker thread of the download-task window: the services program's task events and the
// row buttons' commands, one message at a time.
#include <memory>

#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/frame/device_event_wnd_list.h"
#include "shell/pages/download_tasks/app_download_manager_ui.h"
#include "shell/shell_defs.h"
#include "ui/core/controls.h"
#include "ui/layouts/list.h"

namespace {

// These numbers go inside the built message, while the kMsg codes go beside it as the code of the
// send.
constexpr std::uint16_t kCmdTaskPause = 205;
constexpr std::uint16_t kCmdTaskResume = 206;

}  // namespace

plat::DWORD CAppDownloadManagerUI::WorkerThreadProc(void* self) {
  auto* window = static_cast<CAppDownloadManagerUI*>(self);
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) window->OnWorkerMessage(msg);
  // Payloads still queued belong to this thread.
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
    // Each payload has to be taken as the type it was posted as, or it would be freed wrongly. The
    // two known types are tested first, because their codes may also lie above WM_USER, where a
    // byte array is assumed.
    if (msg.message == kMsgDownloadProgressNotice) {
      plat::TakePostedObject<AppTaskInfo>(msg.lParam);
    } else if (msg.message == kMsgRowClick) {
      plat::TakePostedObject<RowClick>(msg.lParam);
    } else if (msg.message >= plat::WM_USER) {
      plat::TakePostedObject<unsigned char[]>(msg.lParam);
    }
  }
  // Thread timers can be killed only from the thread that set them, so this is done here and not
  // in Release.
  for (const auto& [timer, id] : window->removal_timers_) plat::KillTimer(nullptr, timer);
  window->removal_timers_.clear();
  return 0;
}

// Messages run one after another on this thread, which is why row_states_ and removal_timers_ need
// no lock. The typed messages must stay ahead of the general branch at the end, which takes its
// payload as raw bytes.
void CAppDownloadManagerUI::OnWorkerMessage(const plat::MSG& msg) {
  switch (msg.message) {
    case plat::WM_TIMER:
      OnRowTimer(msg.wParam);
      return;
    case kMsgDownloadProgressNotice: {
      const auto task = plat::TakePostedObject<AppTaskInfo>(msg.lParam);
      if (task) UpdateTaskRowFromTask(*task);
      return;
    }
    case kMsgRowClick: {
      const auto click = plat::TakePostedObject<RowClick>(msg.lParam);
      if (click) OnRowClick(*click);
      return;
    }
    case kMsgHistoryTasksAccepted:
    case kMsgHistoryTasksDeclined:
      // The payload is not read, only taken so that it is freed.
      plat::TakePostedObject<unsigned char[]>(msg.lParam);
      ClearList(msg.message == kMsgHistoryTasksAccepted ? kMsgTaskResumeHistory : kMsgTaskReset);
      return;
    default:
      break;
  }
  if (msg.message >= plat::WM_USER && msg.lParam) {
    auto payload = plat::TakePostedObject<unsigned char[]>(msg.lParam);
    // For a task event wParam is the payload's length in bytes. The payload lives until this call
    // returns.
    OnTaskEvent(msg.message, payload.get(), static_cast<plat::DWORD>(msg.wParam));
  }
}

void CAppDownloadManagerUI::OnTaskEvent(plat::UINT code, const unsigned char* payload, plat::DWORD length) {
  CTaggedMsgParser parser(payload, length);
  parser.Parse();
  const std::wstring id = CTaggedMsgParser::GetFieldWString(&parser, kTagAppId);
  switch (code) {
    // The frequent event: it touches only the size text and the bar and leaves the state alone.
    // The text is shown as it came, and SetRowSizeAndProgress may later read the total back out of
    // it.
    case kMsgDownloadProgress: {
      const int index = FindRowIndex(id);
      if (index < 0) return;
      auto* row = static_cast<ui::CContainerUI*>(list_->GetItemAt(index)->GetInterface(L"Container"));
      ui::CControlUI* size = row ? row->FindSubControl(L"lbl_appsize") : nullptr;
      auto* progress = row ? static_cast<ui::CProgressUI*>(row->FindSubControl(L"prog_dlapp")) : nullptr;
      if (!size || !progress || !progress->GetInterface(L"Progress")) return;
      if (parser.GetField(kTagSize, nullptr)) size->SetText(CTaggedMsgParser::GetFieldWString(&parser, kTagSize));
      // Without a percent the bar keeps what it showed.
      if (parser.GetField(kTagPercent, nullptr)) {
        // Clamped to what a bar can show, so 130 becomes 100 and -5 becomes 0.
        progress->SetValue(ClampPercent(CTaggedMsgParser::GetFieldInt(&parser, kTagPercent)));
      }
      progress->SetVisible(true);
      return;
    }
    // A finished download goes straight to waiting for the install, so the row offers no install
    // button.
    case kMsgTaskDownloaded: SetTaskRowState(id, kRowWaitInstall, L""); return;
    case kMsgTaskDownloadError: SetTaskRowState(id, kRowDownloadFailed, L""); return;
    case kMsgTaskNoDevice: SetTaskRowState(id, kRowNoPhone, L""); return;
    case kMsgTaskDownloadBegins: SetTaskRowState(id, kRowDownloading, L""); return;
    case kMsgTaskInstallBegins: SetTaskRowState(id, kRowInstalling, L""); return;
    case kMsgUiInstallSucceeded:
    case kMsgUpdateSucceeded:
      // The row leaves on its timer; the event and the count follow then.
      SetTaskRowState(id, kRowInstalled, L"");
      return;
    case kMsgUiInstallFailed:
    case kMsgUpdateFailed:
      SetTaskRowState(id, kRowInstallFailed, CTaggedMsgParser::GetFieldWString(&parser, kTagReason));
      // SetTaskRowState says nothing about a missing row, so the row is looked up again; a task
      // not listed is not announced.
      if (FindRowIndex(id) >= 0) Broadcast(kTaskEventInstallFailed, id);
      return;
    case kMsgTaskCancelled: {
      // The services dropped the task: its row goes, also one whose cancel seemed not taken.
      const int index = FindRowIndex(id);
      // When the cancel button's own command was taken, OnRowClick has already removed the row and
      // told everyone. Returning here keeps the event from going out twice.
      if (index < 0) return;
      RemoveTaskRow(index);
      Broadcast(kTaskEventCancelled, id);
      TellFrameCount();
      return;
    }
    case kMsgTaskAdded:
      AddTaskRow(id, CTaggedMsgParser::GetFieldWString(&parser, kTagAppName),
                 CTaggedMsgParser::GetFieldWString(&parser, kTagIcon),
                 CTaggedMsgParser::GetFieldWString(&parser, kTagSize),
                 CTaggedMsgParser::GetFieldInt(&parser, kTagTaskState),
                 CTaggedMsgParser::GetFieldInt(&parser, kTagPercent));
      // The count is read from the list each time, so an add that was ignored as a duplicate just
      // sends the same number again.
      TellFrameCount();
      return;
    default:
      return;
  }
}

// The row takes its new state before the command is sent, so the click shows while the send waits
// for an answer. Task events that follow are queued to this thread and handled after this method,
// so they have the last word on the state.
void CAppDownloadManagerUI::OnRowClick(const RowClick& click) {
  const std::wstring& id = click.id;
  if (FindRowIndex(id) < 0) return;
  const auto before = row_states_.find(id);
  // Read before the cancel branch overwrites the entry. 0 is in no table entry and stands for a
  // state never recorded.
  const int previous = before == row_states_.end() ? 0 : before->second;
  if (click.button == L"btn_dl_pause") {
    SetTaskRowState(id, kRowPaused, L"");
    SendTaskCommand(kMsgTaskPause, kCmdTaskPause, id);
    Broadcast(kTaskEventPaused, id);
  } else if (click.button == L"btn_dl_continue") {
    SetTaskRowState(id, kRowWaitDownload, L"");
    SendTaskCommand(kMsgTaskResume, kCmdTaskResume, id);
    Broadcast(kTaskEventContinued, id);
  } else if (click.button == L"btn_dl_install") {
    SetTaskRowState(id, kRowWaitInstall, L"");
    SendTaskCommand(kMsgTaskInstallFromPC, kCmdTaskInstall, id, L"", L"2");
  } else if (click.button == L"btn_dl_retry") {
    if (click.retry_kind == L"DownloadError") {
      SetTaskRowState(id, kRowWaitDownload, L"");
      SendTaskCommand(kMsgTaskRedownload, kCmdTaskAdded, id);
    } else if (click.retry_kind == L"InstallError") {
      SetTaskRowState(id, kRowWaitInstall, L"");
      // The reason is the error icon's tooltip as it was at the click. The last argument tells
      // this retry from the install button, which sends "2".
      SendTaskCommand(kMsgTaskInstallFromPC, kCmdTaskInstall, id, click.reason, L"5");
    }
  } else if (click.button == L"btn_dl_cancel") {
    // The row leaves once the services took the cancel: their answer to the command (the
    // task is gone from their queue when they answer) or their cancel event naming it.
    SetTaskRowState(id, kRowCancelling, L"");
    if (SendTaskCommand(kMsgTaskCancel, kCmdTaskCancelled, id)) {
      RemoveTaskRow(FindRowIndex(id));
      Broadcast(kTaskEventCancelled, id);
      TellFrameCount();
    } else {
      TraceLog("download task window: cancel not taken, id=%s\n", plat::WideToUtf8(id).c_str());
      SetTaskRowState(id, previous, L"");
      const int index = FindRowIndex(id);
      auto* row = index < 0 ? nullptr : static_cast<ui::CContainerUI*>(list_->GetItemAt(index)->GetInterface(L"Container"));
      // Cancelling disabled the button, and going back to a state such as downloading does not
      // enable it again. Without this the user could not try the cancel a second time.
      if (ui::CControlUI* cancel = row ? row->FindSubControl(L"btn_dl_cancel") : nullptr) cancel->SetEnabled(true);
    }
  }
}

void CAppDownloadManagerUI::ClearList(plat::UINT code) {
  // The window belongs to another thread, so hiding it is handed over there.
  CallOnPage(hwnd_, [this] { Hide(); });
  if (list_) {
    // This takes the placeholder out as well, so a new one is built to make rows start at index 1
    // again.
    list_->RemoveAll();
    if (ui::CControlUI* placeholder = placeholder_builder_.Create(this, &paint_manager_)) {
      if (!list_->Add(placeholder)) delete placeholder;
    }
  }
  row_states_.clear();
  // Row timers left running would outlive the rows they were set for, so they go together with the
  // recorded states.
  for (const auto& [timer, id] : removal_timers_) plat::KillTimer(nullptr, timer);
  removal_timers_.clear();
  if (tip_) tip_->SetVisible(true);
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(0, code, nullptr);
  TellFrameCount();
}

// The id always goes along; reason and kind are added only when given. Size and data are read
// after the last field, when the message is complete.
bool CAppDownloadManagerUI::SendTaskCommand(plat::DWORD code, std::uint16_t command, const std::wstring& id,
                                            const std::wstring& reason, const wchar_t* kind) {
  CTaggedMsgBuilder builder;
  builder.Begin(command);
  builder.AddText(kTagAppId, plat::WideToUtf8(id));
  if (!reason.empty()) builder.AddText(kTagReason, plat::WideToUtf8(reason));
  if (kind) builder.AddText(kTagInstallKind, plat::WideToUtf8(kind));
  const plat::LRESULT sent =
      CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(builder.Size(), code, builder.Data());
  // Both 0 and E_FAIL count as not taken. The cancel branch relies on this to choose between
  // removing the row and restoring it.
  return sent != 0 && sent != static_cast<plat::LRESULT>(plat::E_FAIL);
}

void CAppDownloadManagerUI::Broadcast(int event, const std::wstring& id) {
  // Row names are the task keys as decimal text, and the event windows get the number: "1024"
  // becomes 1024. Text that is no number gives 0.
  plat::INT64 value = std::wcstoll(id.c_str(), nullptr, 10);
  if (CDeviceEventWndList* windows = CDeviceEventWndList::GetInstance()) windows->Broadcast(event, &value);
}

void CAppDownloadManagerUI::TellFrameCount() {
  // The placeholder is not counted: four items mean three tasks. An empty list would give -1,
  // which is sent as 0.
  const int count = list_ ? list_->GetCount() - 1 : 0;
  if (const plat::HWND frame = plat::FindWindow(kMainFrameClass, kMainFrameTitle)) {
    // Posted, so the worker does not wait for the frame. With no frame window found, nothing is
    // sent.
    plat::PostMessage(frame, kMsgTaskCount, static_cast<plat::WPARAM>(count < 0 ? 0 : count), 0);
  }
}
