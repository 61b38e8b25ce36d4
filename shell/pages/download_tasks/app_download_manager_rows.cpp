// The rows of the download-task window: adding, the state table, updates from a full task
// record, removal. Run on the window's worker thread; the controls take their window's lock.
#include <algorithm>
#include <cwchar>

#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/pages/download_tasks/app_download_manager_ui.h"
#include "shell/pages/phone_sdk_level.h"
#include "shell/shell_defs.h"
#include "ui/core/controls.h"
#include "ui/layouts/list.h"

namespace {

constexpr ui::Colour kGrey = 0xff666666;
constexpr ui::Colour kRed = 0xffe94d27;
constexpr wchar_t kDefaultIcon[] = L"res='167' restype='PNG'";
// Largest total taken as real: 10 x 1073741824 bytes. A larger total counts as unknown. The limit
// also keeps total * percent within 64 bits, since 10737418240 * 100 is about 1.07e12.
constexpr plat::INT64 kMaxTotalSize = 10737418240LL;

// How a row state looks, whether an event or a full task record sets it.
struct RowLook {
  int state;
  const wchar_t* status;
  ui::Colour colour;
  bool installing;
  bool error;
  bool install;
  bool resume;
  bool pause;
  const wchar_t* retry_kind;  // null: no retry
};

// Both row setters go through this table, so a state without an entry here leaves a row untouched.
// FindLook takes the first match, so a state belongs here only once.
constexpr RowLook kLooks[] = {
    {kRowWaitDownload, L"等待下载", kGrey, false, false, false, false, true, nullptr},
    {kRowDownloading, L"下载中", kGrey, false, false, false, false, true, nullptr},
    {kRowDownloadFailed, L"下载失败", kRed, false, false, false, false, false, L"DownloadError"},
    {kRowPaused, L"已暂停", kGrey, false, false, false, true, false, nullptr},
    {kRowDownloaded, L"下载完成", kGrey, false, false, true, false, false, nullptr},
    {kRowInstalling, L"安装中", kGrey, true, false, false, false, false, nullptr},
    {kRowWaitInstall, L"等待安装", kGrey, false, false, false, false, false, nullptr},
    {kRowInstallFailed, L"安装失败", kRed, false, true, false, false, false, L"InstallError"},
    {kRowInstalled, L"安装成功", kGrey, false, false, false, false, false, nullptr},
    {kRowNoPhone, L"手机未连接", kRed, false, false, false, false, false, nullptr},
    {kRowCancelling, L"正在取消", kGrey, false, false, false, false, false, nullptr},
};

// Other states change nothing.
const RowLook* FindLook(int state) {
  for (const RowLook& look : kLooks) {
    if (look.state == state) return &look;
  }
  return nullptr;
}

// The named controls of one row; complete only when every one is there.
struct RowControls {
  // A null row, or one that is no container, leaves every pointer null, so Complete() is false and
  // the setters stop before using any of them.
  explicit RowControls(ui::CControlUI* row) {
    auto* element = row ? static_cast<ui::CContainerUI*>(row->GetInterface(L"Container")) : nullptr;
    if (!element) return;
    icon = element->FindSubControl(L"ctr_appicon");
    name = element->FindSubControl(L"lbl_appname");
    size = element->FindSubControl(L"lbl_appsize");
    progress = static_cast<ui::CProgressUI*>(Typed(element->FindSubControl(L"prog_dlapp"), L"Progress"));
    installing = element->FindSubControl(L"ctr_dlinstalling");
    status = static_cast<ui::CLabelUI*>(Typed(element->FindSubControl(L"lbl_dl_status"), L"Label"));
    install = element->FindSubControl(L"btn_dl_install");
    resume = element->FindSubControl(L"btn_dl_continue");
    pause = element->FindSubControl(L"btn_dl_pause");
    retry = element->FindSubControl(L"btn_dl_retry");
    cancel = element->FindSubControl(L"btn_dl_cancel");
    error = element->FindSubControl(L"download_erro_ico");
  }
  // The casts to progress and label are unchecked, so a control of another kind is turned into
  // null here and the row counts as incomplete.
  static ui::CControlUI* Typed(ui::CControlUI* control, const wchar_t* kind) {
    return control && control->GetInterface(kind) ? control : nullptr;
  }
  bool Complete() const {
    return icon && name && size && progress && installing && status && install && resume && pause && retry &&
           cancel && error;
  }
  // What every road to a state shows: the animation, the error icon, the buttons.
  void Show(const RowLook& look) const {
    installing->SetVisible(look.installing);
    error->SetVisible(look.error);
    install->SetVisible(look.install);
    resume->SetVisible(look.resume);
    pause->SetVisible(look.pause);
    retry->SetVisible(look.retry_kind != nullptr);
    // The kind travels with the button: Notify copies it into the RowClick, and OnRowClick
    // compares it to choose between a new download and a new install.
    if (look.retry_kind) retry->SetUserData(look.retry_kind);
  }
  // Written last: a row whose status reads a state shows all of it.
  void Status(const std::wstring& text, ui::Colour colour) const {
    status->SetText(text);
    status->SetTextColor(colour);
    status->SetVisible(true);
  }
  void Full() const {
    progress->SetValue(100);
    progress->SetVisible(true);
  }

  ui::CControlUI* icon = nullptr;
  ui::CControlUI* name = nullptr;
  ui::CControlUI* size = nullptr;
  ui::CProgressUI* progress = nullptr;
  ui::CControlUI* installing = nullptr;
  ui::CLabelUI* status = nullptr;
  ui::CControlUI* install = nullptr;
  ui::CControlUI* resume = nullptr;
  ui::CControlUI* pause = nullptr;
  ui::CControlUI* retry = nullptr;
  ui::CControlUI* cancel = nullptr;
  ui::CControlUI* error = nullptr;
};

// The total of a size text "<done>/<total><unit>": the part after the last '/'.
plat::INT64 TotalFromSizeText(const std::wstring& text) {
  // "3MB/12MB" leaves "12MB", which gives 12 * 1048576 = 12582912. A text without a slash is read
  // whole.
  const size_t slash = text.rfind(L'/');
  const std::wstring total = slash == std::wstring::npos ? text : text.substr(slash + 1);
  double factor = 1;
  size_t unit = total.find(L"KB");
  if (unit != std::wstring::npos) {
    factor = 1024.0;
  } else if ((unit = total.find(L"MB")) != std::wstring::npos) {
    factor = 1048576.0;
  } else if ((unit = total.find(L"GB")) != std::wstring::npos) {
    factor = 1073741824.0;
  } else {
    // Looked for last, because "KB", "MB" and "GB" contain a B too. With no unit at all, unit is
    // npos, substr keeps the whole text and the number counts as bytes.
    unit = total.find(L'B');
  }
  const double value = std::wcstod(total.substr(0, unit).c_str(), nullptr);
  // Written as a negation so that NaN fails as well as zero, negative and unreadable numbers. The
  // limit is tested before the cast, because converting a double that does not fit the integer is
  // undefined.
  if (!(value > 0) || value * factor > static_cast<double>(kMaxTotalSize)) return 0;
  return static_cast<plat::INT64>(value * factor);
}

}  // namespace

int ClampPercent(int percent) { return std::clamp(percent, 0, 100); }

// Item 0 of the list is the placeholder, so task rows start at index 1. An empty id matches
// nothing, and -1 stands for no row.
int CAppDownloadManagerUI::FindRowIndex(const std::wstring& id) const {
  if (!list_ || id.empty()) return -1;
  const int count = list_->GetCount();
  for (int i = 1; i < count; ++i) {
    ui::CControlUI* row = list_->GetItemAt(i);
    if (row && row->GetName() == id) return i;
  }
  return -1;
}

void CAppDownloadManagerUI::AddTaskRow(const std::wstring& id, const std::wstring& name, const std::wstring& icon,
                                       const std::wstring& size_text, int state, int progress) {
  // A task already listed keeps its row as it is; a second add changes nothing.
  if (!list_ || FindRowIndex(id) >= 0) return;
  ui::CControlUI* row = row_builder_.Create(this, &paint_manager_);
  if (!row) return;
  // The name is the row's key: FindRowIndex, the click handler and the removal all read the task
  // id from it.
  row->SetName(id);
  const RowControls controls(row);
  // Each control is checked on its own here, so a row lacking one is still added. SetTaskRowState
  // is stricter and leaves such a row alone.
  if (controls.icon) controls.icon->SetBkImage(icon.empty() ? kDefaultIcon : icon);
  if (controls.name) controls.name->SetText(name);
  if (controls.size) controls.size->SetText(size_text);
  if (controls.progress) controls.progress->SetValue(ClampPercent(progress));
  row->SetVisible(true);
  // The list owns the row only when Add succeeds; otherwise it is still ours to delete.
  if (!list_->Add(row)) {
    delete row;
    return;
  }
  // Must follow Add, since the state is set by looking the id up in the list. A state outside the
  // table leaves the look the layout gave and no entry in row_states_.
  SetTaskRowState(id, state, L"");
  // Two items are the placeholder and the first task, the moment the empty-list tip has to go.
  if (list_->GetCount() == 2 && tip_) tip_->SetVisible(false);
}

// Used for task events and button clicks, which carry just an id and a state. It returns before
// any change when the row is gone, the state is not in the table or a control is missing, so
// row_states_ holds only states that were really shown.
void CAppDownloadManagerUI::SetTaskRowState(const std::wstring& id, int state, const std::wstring& reason) {
  const int index = FindRowIndex(id);
  const RowLook* look = FindLook(state);
  if (index < 0 || !look) return;
  const RowControls c(list_->GetItemAt(index));
  if (!c.Complete()) return;
  c.Show(*look);
  switch (state) {
    case kRowWaitDownload:
      c.progress->SetVisible(true);
      break;
    case kRowInstalling:
      c.progress->SetVisible(false);
      [[fallthrough]];
    case kRowCancelling:
      c.cancel->SetVisible(false);
      // Hiding alone would not last: Notify shows the cancel button again when the mouse enters
      // the row, unless it is disabled.
      c.cancel->SetEnabled(false);
      break;
    case kRowInstallFailed:
      c.Full();
      // This tooltip is more than display: a click copies it as the reason, and a retry after an
      // install error sends it to the services.
      c.error->SetToolTip(reason.empty() ? L"未知错误" : reason);
      c.cancel->SetEnabled(true);
      break;
    case kRowInstalled:
      c.Full();
      // Only starts a timer. Its message is handled later on this same thread, so the state is
      // recorded below before OnRowTimer checks it.
      RemoveRowLater(id);
      break;
    case kRowNoPhone:
      c.progress->SetVisible(true);
      c.cancel->SetVisible(true);
      c.cancel->SetEnabled(true);
      break;
    default:
      break;
  }
  c.Status(look->status, look->colour);
  row_states_[id] = state;
}

// With total 0, a label "3MB/12MB" and 50 percent, the total comes from the label as 12582912 and
// the done part is 6291456. The label is therefore read before it is overwritten.
void CAppDownloadManagerUI::SetRowSizeAndProgress(ui::CControlUI* size_label, ui::CControlUI* progress,
                                                  plat::INT64 total, int percent) {
  if (total <= 0 || total > kMaxTotalSize) total = TotalFromSizeText(size_label->GetText());
  percent = ClampPercent(percent);
  static_cast<ui::CProgressUI*>(progress)->SetValue(percent);
  progress->SetVisible(true);
  // Multiplied before dividing: percent / 100 in integers would be 0 for everything below 100.
  size_label->SetText(FormatSizeProgress(total, total * percent / 100));
}

// The counterpart of SetTaskRowState for a full record, which also brings size, percent and status
// text. The same early returns apply, and row_states_ is kept in step, so events and records can
// alternate on one row.
void CAppDownloadManagerUI::UpdateTaskRowFromTask(const AppTaskInfo& task) {
  const std::wstring id = I64ToWString(task.Key);
  const int index = FindRowIndex(id);
  // The window's own cancelling state is no task state.
  const RowLook* look = task.State == kRowCancelling ? nullptr : FindLook(task.State);
  if (index < 0 || !look) return;
  const RowControls c(list_->GetItemAt(index));
  if (!c.Complete()) return;
  const auto sized = [&](int percent) { SetRowSizeAndProgress(c.size, c.progress, task.Size, percent); };
  c.Show(*look);
  switch (task.State) {
    case kRowWaitDownload:
      c.progress->SetVisible(true);
      Broadcast(kTaskEventWaitDownload, id);
      break;
    case kRowDownloading:
    case kRowPaused:
      sized(task.Progress);
      break;
    case kRowDownloadFailed:
      sized(task.Progress);
      Broadcast(kTaskEventDownloadFailed, id);
      break;
    case kRowDownloaded:
    case kRowWaitInstall:
      sized(100);
      break;
    case kRowInstalling: {
      c.progress->SetVisible(false);
      const int phone_sdk = GetPhoneSdkLevel();
      // The error icon is hidden while installing, so this text shows only if the install then
      // fails. The failed case below keeps a tooltip already set when the record has no status
      // text of its own.
      if (task.MinSdk > 0 && task.MinSdk > phone_sdk) {
        TraceLog("App版本高于手机系统:nMinSDK[%d]:PhoneMinSDK[%d]\n", task.MinSdk, phone_sdk);
        c.error->SetToolTip(L"(App版本高于手机系统)");
      }
      c.cancel->SetVisible(false);
      c.cancel->SetEnabled(false);
      break;
    }
    case kRowInstallFailed:
      sized(100);
      if (!task.StatusText.empty()) {
        c.error->SetToolTip(L"  (" + task.StatusText + L")  ");
      } else if (c.error->GetToolTip().empty()) {
        c.error->SetToolTip(L"(未知错误)");
      }
      c.cancel->SetEnabled(true);
      Broadcast(kTaskEventInstallFailed, id);
      break;
    case kRowInstalled:
      // Unlike the other finished states, the size label is left as it was; only the bar is
      // filled.
      c.Full();
      RemoveRowLater(id);
      break;
    case kRowNoPhone:
      sized(100);
      if (task.InstallChannel == 2 || task.InstallChannel == 5) plat::PostMessage(parent_, kMsgTaskNeedsPhone, 0, 0);
      break;
    default:
      break;
  }
  // Installing and installed show the record's own text.
  const bool own_text = task.State == kRowInstalling || task.State == kRowInstalled;
  c.Status(own_text ? task.StatusText : look->status, look->colour);
  row_states_[id] = task.State;
}

void CAppDownloadManagerUI::RemoveTaskRow(int index) {
  // Index 0 is refused so that the placeholder stays and row indexes keep starting at 1. The -1 of
  // a failed FindRowIndex ends here too, so callers may pass it on unchecked.
  if (!list_ || index < 1 || index >= list_->GetCount()) return;
  ui::CControlUI* row = list_->GetItemAt(index);
  // Copied before RemoveAt, because the row and its name are not to be used after that.
  const std::wstring id = row ? row->GetName() : std::wstring();
  list_->RemoveAt(index);
  row_states_.erase(id);
  if (list_->GetCount() == 1 && tip_) tip_->SetVisible(true);
}

void CAppDownloadManagerUI::RemoveRowLater(const std::wstring& id) {
  // One timer per row: an install event and a full record may both report the same install.
  for (const auto& [timer, row] : removal_timers_) {
    if (row == id) return;
  }
  // Without a window the timer belongs to the calling thread and the system picks its id. It must
  // therefore be set on the worker, whose message loop gets the WM_TIMER. If no timer can be had,
  // the row simply stays.
  const plat::UINT_PTR timer = plat::SetTimer(nullptr, 0, linger_ms_, nullptr);
  if (timer) removal_timers_[timer] = id;
}

void CAppDownloadManagerUI::OnRowTimer(plat::UINT_PTR timer) {
  // System timers repeat until killed, and this one is to fire once. A WM_TIMER already queued
  // when ClearList dropped its timer finds no entry below and ends there.
  plat::KillTimer(nullptr, timer);
  const auto found = removal_timers_.find(timer);
  if (found == removal_timers_.end()) return;
  const std::wstring id = found->second;
  removal_timers_.erase(found);
  // A row that left the installed state meanwhile (a reinstall) stays.
  const auto state = row_states_.find(id);
  if (state == row_states_.end() || state->second != kRowInstalled) return;
  // The row goes before the count is sent, so the frame gets the number without it.
  RemoveTaskRow(FindRowIndex(id));
  Broadcast(kTaskEventInstalled, id);
  TellFrameCount();
}
