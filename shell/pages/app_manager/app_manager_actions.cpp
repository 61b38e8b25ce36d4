// Uninstall, update and install from the PC, the row states they show and the task events
// that end them. Everything here but AddLocalApk runs on "UIListThread".

#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "foundation/records/app_task_info.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/window/window.h"
#include "shell/frame/device_event_wnd_list.h"
#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/pages/app_manager/app_update_check.h"
#include "shell/task_commands.h"
#include "ui/layouts/list.h"

namespace {

constexpr std::uint16_t kCmdUpdate = 213;
constexpr int kEventUninstalled = 1;
constexpr wchar_t kTextUninstalling[] = L"卸载中...";
constexpr wchar_t kTextUpdating[] = L"升级中...";
constexpr wchar_t kTextUninstallAgain[] = L"重新卸载";

// Takes a null row and returns null, so FindRow's result can be passed on unchecked.
ui::CControlUI* Part(ui::CContainerUI* row, const wchar_t* name) { return row ? row->FindSubControl(name) : nullptr; }

void Show(ui::CControlUI* control, bool shown) {
  if (control) control->SetVisible(shown);
}

void ShowLabel(ui::CControlUI* label, const wchar_t* text) {
  if (!label) return;
  label->SetText(text);
  label->SetVisible(true);
}

// Rows carry the package as their name, and the match is exact. The callers hold the tree mutex,
// and the row found is to be used only while they do. An empty package finds nothing, so it cannot
// match a row without a name.
ui::CContainerUI* FindRow(ui::CListUI* list, const std::wstring& package) {
  if (!list || package.empty()) return nullptr;
  for (int i = 0; i < list->GetCount(); ++i) {
    ui::CControlUI* row = list->GetItemAt(i);
    if (row && row->GetName() == package) return static_cast<ui::CContainerUI*>(row->GetInterface(L"Container"));
  }
  return nullptr;
}

std::wstring Trim(const std::wstring& text) {
  const size_t begin = text.find_first_not_of(L" \t");
  if (begin == std::wstring::npos) return L"";
  // For two blanks, App and one more blank, begin is 2 and the last letter is at 4, so 4 - 2 + 1 =
  // 3 characters are kept.
  return text.substr(begin, text.find_last_not_of(L" \t") - begin + 1);
}

}  // namespace

// Lowers the counter by one but never below 0, so an uncounted end event leaves it at 0. A failed
// exchange reloads value: when two threads meet at 1, one stores 0 and the other then reads 0 and
// stops.
void CAppManagerUI::LowerCounter(std::atomic<int>& counter) {
  int value = counter;
  while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
  }
}

// Sets the status, moves the app to the end of the phone's list and hands out a copy, so the
// caller can go on without the lock. When no app matches it returns false and leaves copy alone.
bool CAppManagerUI::MarkAppStatus(const std::wstring& package, int status, AppInfo* copy) {
  std::lock_guard lock(phone_lock_);
  for (auto it = phone_->Apps.begin(); it != phone_->Apps.end(); ++it) {
    if (!SamePackage(it->PackageName, package)) continue;
    it->Status = status;
    *copy = *it;
    // Splicing relinks the node without copying the app. The loop is left at once, as the order it
    // walks has just changed.
    phone_->Apps.splice(phone_->Apps.end(), phone_->Apps, it);
    return true;
  }
  return false;
}

// Expects pending_uninstall_ to count this request already: an exit that sends no command lowers
// it here. After a send it stays up until the task's event reaches SetInstalledRowStatus.
void CAppManagerUI::Uninstall(const std::wstring& package) {
  if (package.empty()) {
    LowerCounter(pending_uninstall_);
    return;
  }
  SetRowStatus(package, kAppRowUninstalling);
  AppInfo app;
  if (!MarkAppStatus(package, kAppRowUninstalling, &app)) {
    // Nothing will answer: later refreshes must not wait for it.
    LowerCounter(pending_uninstall_);
    return;
  }
  CTaggedMsgBuilder builder;
  builder.Begin(kCmdTaskUninstall);
  builder.AddText(kTagAppId, std::to_string(app.SoftwareId));
  builder.AddText(kTagPackageName, plat::WideToUtf8(app.PackageName));
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(builder.Size(), kMsgTaskUninstall, builder.Data());
  MarkRows(package, kAppRowUninstalling);
}

// Marks the app as updating, asks the store for a download link and passes the update to the task
// queue. An update without a link, or one the queue refuses, ends as failed; otherwise the row
// stays updating until a task event ends it. from_page decides whether pending_update_ is lowered
// when the app is not in the phone's list.
void CAppManagerUI::StartUpdate(const std::wstring& package, bool from_page) {
  SetRowStatus(package, kAppRowUpdating);
  AppInfo app;
  if (!MarkAppStatus(package, kAppRowUpdating, &app)) {
    if (from_page) LowerCounter(pending_update_);
    return;
  }
  AppTaskInfo task;
  static_cast<AppInfo&>(task) = app;
  std::string answer;
  const std::string url = EndpointUrl(kEndpointUpdateCheck, kUpdateDownloadPath + std::to_string(app.AppId));
  // Starts at -1, so a failed request or an empty answer counts as no link; only 0 together with a
  // link goes on.
  int found = -1;
  if (HttpGet(url, answer) && !answer.empty()) CJsonUtility::ParseUpdateDownloadInfo(answer, &found, &task);
  if (found == 0 && !task.DownloadUrl.empty()) {
    task.State = kTaskQueued;
    task.Progress = 0;
    const std::wstring icon = task.Icon.empty() ? app.Icon : task.Icon;
    CTaggedMsgBuilder builder;
    builder.Begin(kCmdUpdate);
    // The task carries SoftwareId, while the query above used AppId. OnTaskResult finds a failed
    // download's app by SoftwareId, so the two must not be swapped.
    builder.AddText(kTagAppId, std::to_string(app.SoftwareId));
    builder.AddText(kTagAppName, plat::WideToUtf8(Trim(app.Name)));
    builder.AddText(kTagPackageName, plat::WideToUtf8(app.PackageName));
    builder.AddText(kTagDownloadUrl, plat::WideToUtf8(task.DownloadUrl));
    builder.AddText(kTagIcon, plat::WideToUtf8(icon));
    builder.AddText(kTagSize, std::to_string(app.Size));
    builder.AddText(kTagVersionName, plat::WideToUtf8(app.LatestVersionName));
    const bool taken = SendTaskCommand(kMsgTaskUpdateDownload, builder.Data(), builder.Size());
    MarkRows(package, kAppRowUpdating);
    // A command the queue did not take brings no event: the row ends here, as a failed
    // download ends it.
    if (!taken) SetRowStatus(package, kAppRowUpdateFailed);
    return;
  }
  TraceLog("CAppManagerUI no download link for an update\n");
  MarkRows(package, kAppRowUpdating);
  SetRowStatus(package, kAppRowUpdateFailed);
}

// On the window's thread: the open dialog is modal there.
void CAppManagerUI::AddLocalApk() {
  const std::wstring path = CUtilityFuncs::ShowOpenApkDialog(hwnd_);
  if (path.empty()) return;
  // The statistics carry the file's name, never the person's folders.
  const std::wstring name = path.substr(path.find_last_of(L'/') + 1);
  std::wstring encoded = name;
  // The name becomes a query value, where a raw & would end it early, so it is encoded first.
  UriEncode("&=?#+", encoded, plat::WideToUtf8(name));
  CPingBack::GetInstance()->PostPingback(L"wendalapp.112.4?logtype=2&apkpath=" + encoded, true);
  CTaggedMsgBuilder builder;
  builder.Begin(kCmdTaskInstall);
  builder.AddText(kTagApkPath, plat::WideToUtf8(path));
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(builder.Size(), kMsgTaskInstallFromPath,
                                                                 builder.Data());
}

// Stores the status on the app, then shows it in both lists. The phone lock is released before the
// tree mutex is taken, so the two are not held together. An empty package is ignored, which
// OnTaskResult relies on when a failed download matches no app.
void CAppManagerUI::SetRowStatus(const std::wstring& package, int status) {
  if (package.empty()) return;
  // The app keeps the status its rows show, for rows made of it later.
  {
    std::lock_guard lock(phone_lock_);
    for (AppInfo& app : phone_->Apps) {
      if (SamePackage(app.PackageName, package)) app.Status = status;
    }
  }
  auto tree = std::unique_lock(paint_manager_.TreeMutex());
  SetInstalledRowStatus(FindRow(lists_[kListInstalled], package), status);
  SetUpdateRowStatus(FindRow(lists_[kListUpdate], package), status);
}

// Runs under the tree mutex taken by SetRowStatus. A package without an installed row returns at
// the check of the parts, before the counter is touched.
void CAppManagerUI::SetInstalledRowStatus(ui::CContainerUI* row, int status) {
  ui::CControlUI* button = Part(row, L"app_btn_uninstall");
  ui::CControlUI* label = Part(row, L"app_lbl_uninstall");
  if (!button || !label) return;
  switch (status) {
    case kAppRowUninstallFailed:
      LowerCounter(pending_uninstall_);
      break;
    case kAppRowUninstalled:
      lists_[kListInstalled]->Remove(row);
      UpdateListCount(kListInstalled);
      LowerCounter(pending_uninstall_);
      return;
    default: break;
  }
  ApplyRowStatus(row, status);
}

void CAppManagerUI::SetUpdateRowStatus(ui::CContainerUI* row, int status) {
  if (!Part(row, L"app_btn_update") || !Part(row, L"app_btn_reupdate") || !Part(row, L"app_lbl_update")) return;
  switch (status) {
    // ApplyRowStatus has no cancelled case for an update row, so the first button is brought back
    // here.
    case kAppRowCancelled:
      Show(Part(row, L"app_btn_update"), true);
      Show(Part(row, L"app_btn_reupdate"), false);
      Show(Part(row, L"app_lbl_update"), false);
      LowerCounter(pending_update_);
      return;
    case kAppRowUpdateFailed:
      // Lowered here and not for the installed row, so an update that fails is counted once though
      // both lists may show the app.
      LowerCounter(pending_update_);
      break;
    case kAppRowUninstalled:
    case kAppRowUpdateInstalled:
      lists_[kListUpdate]->Remove(row);
      UpdateListCount(kListUpdate);
      // An uninstalled app leaves this list too, but its uninstall was counted in
      // pending_uninstall_, so pending_update_ drops only for a finished update.
      if (status == kAppRowUpdateInstalled) LowerCounter(pending_update_);
      return;
    default: break;
  }
  ApplyRowStatus(row, status);
}

// Draws a status and changes nothing else. The row's kind is told by its parts: one with
// app_btn_uninstall is an installed row, otherwise app_btn_update must be there. A status without
// a case leaves the row as it is.
void CAppManagerUI::ApplyRowStatus(ui::CContainerUI* row, int status) {
  if (ui::CControlUI* button = Part(row, L"app_btn_uninstall")) {
    ui::CControlUI* label = Part(row, L"app_lbl_uninstall");
    switch (status) {
      case kAppRowUninstalling:
        Show(button, false);
        ShowLabel(label, kTextUninstalling);
        break;
      case kAppRowUninstallFailed:
        button->SetText(kTextUninstallAgain);
        Show(button, true);
        Show(label, false);
        break;
      case kAppRowCancelled:
      case kAppRowUpdateFailed:
      case kAppRowUpdateInstalled:
        Show(button, true);
        Show(label, false);
        break;
      case kAppRowUpdating:
        Show(button, false);
        ShowLabel(label, kTextUpdating);
        break;
      default: break;
    }
    return;
  }
  ui::CControlUI* update = Part(row, L"app_btn_update");
  ui::CControlUI* again = Part(row, L"app_btn_reupdate");
  ui::CControlUI* label = Part(row, L"app_lbl_update");
  if (!update) return;
  switch (status) {
    case kAppRowUninstalling:
    case kAppRowUpdating:
      Show(update, false);
      Show(again, false);
      ShowLabel(label, status == kAppRowUninstalling ? kTextUninstalling : kTextUpdating);
      break;
    case kAppRowUninstallFailed:
      Show(update, true);
      Show(again, false);
      Show(label, false);
      break;
    case kAppRowUpdateFailed:
      Show(update, false);
      Show(again, true);
      Show(label, false);
      break;
    default: break;
  }
}

// Redraws the package's rows only: unlike SetRowStatus it stores no status, removes no row and
// moves no counter.
void CAppManagerUI::MarkRows(const std::wstring& package, int status) {
  auto tree = std::unique_lock(paint_manager_.TreeMutex());
  for (int kind : {kListInstalled, kListUpdate}) {
    if (ui::CContainerUI* row = FindRow(lists_[kind], package)) ApplyRowStatus(row, status);
  }
}

void CAppManagerUI::OnInstallSucceeded(const unsigned char* buffer, plat::DWORD length) {
  CTaggedMsgParser parser(false, length, buffer);
  if (!buffer || parser.Parse() != 0) return;
  AppInfo app;
  app.PackageName = CTaggedMsgParser::GetFieldWString(&parser, kTagPackageName);
  if (app.PackageName.empty()) {
    // An APK from the PC may come back without its package name: the phone's list tells.
    if (hwnd_) plat::PostMessage(hwnd_, kMsgReloadAppList, 0, 0);
    return;
  }
  app.SoftwareId = CTaggedMsgParser::GetFieldInt64(&parser, kTagAppId);
  app.Icon = CTaggedMsgParser::GetFieldWString(&parser, kTagIcon);
  app.Name = CTaggedMsgParser::GetFieldWString(&parser, kTagAppName);
  app.Size = CTaggedMsgParser::GetFieldInt64(&parser, kTagSize);
  app.VersionName = CTaggedMsgParser::GetFieldWString(&parser, kTagVersionName);
  bool known = false;
  {
    std::lock_guard lock(phone_lock_);
    for (const AppInfo& entry : phone_->Apps) known = known || entry.PackageName == app.PackageName;
    // The search and the insertion share one lock, so no other holder of phone_lock_ can add the
    // same package in between.
    if (!known) phone_->Apps.push_back(app);
  }
  // An app installed over itself (the store's install of an app the phone has) keeps its row.
  if (known) {
    TakeInstalledVersion(app.PackageName, app.VersionName);
  } else {
    AddInstalledRow(app);
  }
}

// An empty version keeps the one already shown. The list entry is changed as well as the label, so
// rows made from it later agree.
void CAppManagerUI::TakeInstalledVersion(const std::wstring& package, const std::wstring& version) {
  if (package.empty() || version.empty()) return;
  {
    std::lock_guard lock(phone_lock_);
    for (AppInfo& app : phone_->Apps) {
      if (app.PackageName == package) app.VersionName = version;
    }
  }
  auto tree = std::unique_lock(paint_manager_.TreeMutex());
  if (ui::CControlUI* label = Part(FindRow(lists_[kListInstalled], package), L"lbl_appversion")) label->SetText(version);
}

// Ends the row state a task event belongs to. An event that does not parse is dropped, and rows
// and counters stay as they were.
void CAppManagerUI::OnTaskResult(plat::UINT code, const unsigned char* buffer, plat::DWORD length) {
  CTaggedMsgParser parser(false, length, buffer);
  if (!buffer || parser.Parse() != 0) return;
  const std::wstring package = CTaggedMsgParser::GetFieldWString(&parser, kTagPackageName);
  switch (code) {
    case kMsgUiUninstallSucceeded: {
      plat::INT64 app_id = CTaggedMsgParser::GetFieldInt64(&parser, kTagAppId);
      {
        std::lock_guard lock(phone_lock_);
        // The app goes first, so SetRowStatus then finds no app to mark and only takes away the
        // rows.
        RemoveAppFromList(package, &phone_->Apps);
      }
      SetRowStatus(package, kAppRowUninstalled);
      CDeviceEventWndList::GetInstance()->Broadcast(kEventUninstalled, &app_id);
      return;
    }
    case kMsgUiUninstallFailed: SetRowStatus(package, kAppRowUninstallFailed); return;
    case kMsgUpdateSucceeded: {
      // The version code the phone reports now; 0 when the event names none.
      const int reported = CTaggedMsgParser::GetFieldInt(&parser, kTagVersionCode);
      // Stays false when the package is not in the phone's list, so that event too ends as a
      // failed update.
      bool newer = false;
      {
        std::lock_guard lock(phone_lock_);
        for (AppInfo& app : phone_->Apps) {
          if (app.PackageName != package) continue;
          // The update ends only when the phone names a version above the one it listed.
          newer = reported > app.VersionCode;
          // With 120 listed, a report of 121 passes; 120 again, or 0 for an event without a
          // version code, ends as failed.
          if (!newer) break;
          app.CanUpdate = false;
          app.VersionCode = reported;
          break;
        }
        if (newer) std::erase_if(updates_, [&](const AppInfo& app) { return app.PackageName == package; });
      }
      if (!newer) {
        TraceLog("CAppManagerUI the phone does not report the update's version\n");
        SetRowStatus(package, kAppRowUpdateFailed);
        return;
      }
      // Puts the new version on the installed row; the status below then removes the update row
      // and lowers pending_update_.
      TakeInstalledVersion(package, CTaggedMsgParser::GetFieldWString(&parser, kTagVersionName));
      SetRowStatus(package, kAppRowUpdateInstalled);
      return;
    }
    case kMsgUpdateFailed: SetRowStatus(package, kAppRowUpdateFailed); return;
    case kMsgTaskCancelled: SetRowStatus(package, kAppRowCancelled); return;
    case kMsgTaskDownloadError: {
      // The event names the task, whose id is the app's: an update of this page whose
      // download failed ends failed, and later refreshes ask the phone again.
      const plat::INT64 id = CTaggedMsgParser::GetFieldInt64(&parser, kTagAppId);
      // Stays empty when the failed download was no update, and SetRowStatus ignores an empty
      // package.
      std::wstring updating;
      {
        std::lock_guard lock(phone_lock_);
        for (const AppInfo& app : phone_->Apps) {
          if (app.SoftwareId == id && app.Status == kAppRowUpdating) updating = app.PackageName;
        }
      }
      SetRowStatus(updating, kAppRowUpdateFailed);
      return;
    }
    default: return;
  }
}
