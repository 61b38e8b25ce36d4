/*
 * Runs the window side of the download list: it creates and destroys the window and its worker
 * thread, fills the list with its placeholder and turns mouse input into work. Progress notices
 * and row clicks are not handled here but passed to the worker as heap objects, which it then
 * owns. Rows are changed there, apart from the cancel button, which is shown and hidden here as
 * the mouse moves. Create must come before anything is posted to the worker, and Release stops the
 * worker before it destroys the window.
 */
#include "shell/pages/download_tasks/app_download_manager_ui.h"

#include <memory>

#include "foundation/base/trace_log.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/pages/download_tasks/task_row_element.h"
#include "shell/shell_defs.h"
#include "ui/display/window_frame.h"
#include "ui/layouts/list.h"

namespace {

constexpr int kWidth = 708;
constexpr int kHeight = 481;

}  // namespace

CAppDownloadManagerUI::CAppDownloadManagerUI(plat::UINT linger_ms) : linger_ms_(linger_ms) {
  // Built once and thrown away: this loads the layout into the builder, and AddTaskRow later
  // creates rows from it without naming the resource again.
  delete row_builder_.Create(kLayoutDownloadTaskRow, L"XML", this);
}

CAppDownloadManagerUI::~CAppDownloadManagerUI() { Release(); }

bool CAppDownloadManagerUI::Create(plat::HWND app_manager, plat::HWND parent) {
  app_manager_ = app_manager;
  parent_ = parent;
  // Loaded before the window is made, because OnCreate already builds the placeholder from it.
  delete placeholder_builder_.Create(kLayoutDownloadTaskPlaceholder, L"XML", this);
  // The frame's window: the desktop keeps it above the frame.
  if (!CreateDialogWnd(parent, L"下载任务", 0, 0, kWidth, kHeight, false)) return false;
  plat::DWORD id = 0;
  // Started last, so that the worker finds parent_, list_ and tip_ already set.
  worker_ = plat::CreateThread(&CAppDownloadManagerUI::WorkerThreadProc, this, &id);
  worker_id_ = id;
  return worker_ != nullptr;
}

void CAppDownloadManagerUI::CenterAndShow() {
  if (!hwnd_) return;
  if (ui::IsIconic(hwnd_)) ui::ShowWindow(hwnd_, plat::SW_RESTORE);
  CenterWindow();
  ShowDialog(true);
}

void CAppDownloadManagerUI::Hide() {
  if (hwnd_) ShowDialog(false);
}

void CAppDownloadManagerUI::Release() {
  // The worker uses the list and the window, so it has to end first. WM_QUIT ends its loop after
  // the message in hand, and clearing the handle lets a second Release, such as the destructor's,
  // skip this block.
  if (worker_) {
    plat::PostThreadMessage(worker_id_, plat::WM_QUIT, 0, 0);
    plat::WaitForSingleObject(worker_, plat::INFINITE);
    plat::CloseHandle(worker_);
    worker_ = nullptr;
    worker_id_ = 0;
  }
  if (!hwnd_) return;
  // The shadow goes first and at once: its owner's thread may no longer run a loop that would
  // take the close the owner posts it.
  if (const auto shadow = reinterpret_cast<ui::HWND>(plat::GetProp(hwnd_, kShadowPropShadow))) {
    if (plat::IsWindow(shadow)) plat::DestroyWindow(shadow);
  }
  plat::DestroyWindow(hwnd_);
}

ui::CControlUI* CAppDownloadManagerUI::CreateControl(const wchar_t* class_name) {
  // The row layout names its own element class; for other names null is returned.
  if (std::wstring(class_name) == kTaskRowElementClass) return new CListContainerElementUIDerived;
  return nullptr;
}

ui::LRESULT CAppDownloadManagerUI::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  // The base comes first, because the controls looked up below must already exist in the paint
  // manager.
  CUIDialogBase::OnCreate(wparam, lparam, handled);
  if (!shadow_) shadow_ = AddShadow(kShadowImage, kWidth, kHeight);
  list_ = static_cast<ui::CListUI*>(paint_manager_.FindControl(L"list_downloadapp"));
  // The cast above is unchecked. A control that is no list is dropped here, and the row methods
  // then do nothing.
  if (list_ && !list_->GetInterface(L"List")) list_ = nullptr;
  tip_ = paint_manager_.FindControl(L"lbl_appdlTip");
  // The placeholder takes index 0, and all row code counts on it: rows start at 1 and the task
  // count is the item count less one.
  if (list_ && list_->GetCount() == 0) {
    if (ui::CControlUI* placeholder = placeholder_builder_.Create(this, &paint_manager_)) {
      if (!list_->Add(placeholder)) delete placeholder;
    }
  }
  return 0;
}

// The desktop's close (and the close button) only hides the window: "下载任务" shows it again.
ui::LRESULT CAppDownloadManagerUI::OnClose(ui::WPARAM, ui::LPARAM, bool& handled) {
  ShowDialog(false);
  handled = true;
  return 0;
}

void CAppDownloadManagerUI::OnFinalMessage(ui::HWND) { shadow_ = nullptr; }

ui::LRESULT CAppDownloadManagerUI::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (RunPageCall(message, lparam)) return 0;
  switch (message) {
    case kMsgConnected:
    case kMsgPagesNoDevice:
      return 0;
    case kMsgDownloadProgressNotice: {
      // A download's progress notice: a heap AppTaskInfo, handed on to the worker.
      if (auto notice = plat::TakePostedObject<AppTaskInfo>(lparam)) {
        // Ownership moves with the message; the worker frees the notice after updating the row.
        plat::PostThreadObject(worker_id_, kMsgDownloadProgressNotice, 0, std::move(notice));
      }
      return 0;
    }
    default:
      break;
  }
  return CUIDialogBase::HandleMessage(message, wparam, lparam);
}

void CAppDownloadManagerUI::Notify(ui::TNotifyUI& msg) {
  ui::CControlUI* sender = msg.pSender;
  if (!sender) return;
  const std::wstring name = sender->GetName();
  if (msg.sType == ui::kNotifyClick) {
    if (name == L"btn_close") {
      ShowDialog(false);
      return;
    }
    // A row's button sits in a column item and that in the row, so two steps up must end at a row
    // element. Clicks from elsewhere are ignored.
    ui::CControlUI* column = sender->GetParent();
    if (!column || !column->GetInterface(L"ListContainerColumnItem")) return;
    ui::CControlUI* row = column->GetParent();
    if (!row || row->GetClass() != kTaskRowElementClass || !list_) return;
    const int index = list_->GetItemIndex(row);
    if (index < 0 || index >= list_->GetCount()) return;
    // Everything the worker needs is copied now, since the row may be gone by the time it handles
    // the click.
    auto click = std::make_unique<RowClick>();
    click->id = row->GetName();
    click->button = name;
    click->retry_kind = sender->GetUserData();
    if (auto* element = static_cast<ui::CContainerUI*>(row->GetInterface(L"Container"))) {
      if (ui::CControlUI* icon = element->FindSubControl(L"download_erro_ico")) click->reason = icon->GetToolTip();
    }
    plat::PostThreadObject(worker_id_, kMsgRowClick, 0, std::move(click));
    return;
  }
  if ((msg.sType == ui::kNotifyMouseEnter || msg.sType == ui::kNotifyMouseLeave) &&
      sender->GetClass() == kTaskRowElementClass) {
    auto* element = static_cast<ui::CContainerUI*>(sender->GetInterface(L"Container"));
    ui::CControlUI* cancel = element ? element->FindSubControl(L"btn_dl_cancel") : nullptr;
    if (!cancel) return;
    if (msg.sType == ui::kNotifyMouseEnter) {
      // A disabled cancel button, as while installing or cancelling, stays hidden.
      if (cancel->IsEnabled()) cancel->SetVisible(true);
    } else if (!sender->GetPos().Contains(msg.ptMouse)) {
      cancel->SetVisible(false);
    }
    return;
  }
  CUIDialogBase::Notify(msg);
}

ui::CControlUI* CAppDownloadManagerUI::FindRow(const std::wstring& id) const {
  const int index = FindRowIndex(id);
  return index < 0 ? nullptr : list_->GetItemAt(index);
}
