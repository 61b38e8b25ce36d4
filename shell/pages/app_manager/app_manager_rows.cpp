// The rows of the three app lists, their counts and the refresh state; "UIListThread" only.

#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_util.h"
#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/shell_defs.h"
#include "ui/layouts/list.h"

// Makes one row from a layout the constructor has already loaded into the builder. The caller owns
// the row until a list takes it. A root that is no container gives null, so callers may cast the
// Container interface without a test.
ui::CControlUI* CAppManagerUI::MakeRow(ui::CDialogBuilder& builder) {
  ui::CControlUI* row = builder.Create(this, &paint_manager_);
  if (row && !row->GetInterface(L"Container")) {
    delete row;
    return nullptr;
  }
  return row;
}

void CAppManagerUI::SetHeaderShown(ui::CListUI* list, bool shown) {
  for (int kind = 0; kind < 3; ++kind) {
    if (lists_[kind] == list && headers_[kind]) headers_[kind]->SetVisible(shown);
  }
}

void CAppManagerUI::FillAppRow(ui::CControlUI* row, const AppInfo& app) {
  auto* container = static_cast<ui::CContainerUI*>(row->GetInterface(L"Container"));
  // The package name is the row's identity: OnClick reads it from the row, and OrderRows matches
  // rows to apps by it.
  row->SetName(app.PackageName);
  auto part = [container](const wchar_t* name) { return container->FindSubControl(name); };
  // Without a usable icon file the layout's own picture stays.
  if (ui::CControlUI* icon = part(L"ctr_appicon");
      icon && !app.Icon.empty() && plat::PathFileExists(app.Icon) && !plat::PathIsDirectory(app.Icon)) {
    icon->SetBkImage(app.Icon);
  }
  if (ui::CControlUI* name = part(L"lbl_appname")) name->SetText(app.Name);
  if (ui::CControlUI* size = part(L"lbl_appsize")) {
    std::wstring value;
    std::wstring unit;
    CUtilityFuncs::FormatFileSize(app.Size, &value, &unit);
    size->SetText(value + unit);
  }
  if (ui::CControlUI* site = part(L"ctr_appsite"); site && app.OnSdCard) site->SetBkImage(L"res='222' restype='PNG'");
  ApplyRowStatus(container, app.Status);
}

void CAppManagerUI::AddAppRows(const std::list<AppInfo>& apps, bool system) {
  ui::CListUI* list = lists_[system ? kListSystem : kListInstalled];
  if (!list) return;
  {
    auto tree = std::unique_lock(paint_manager_.TreeMutex());
    for (const AppInfo& app : apps) {
      if ((app.IsSystem != 0) != system) continue;
      ui::CControlUI* row = MakeRow(system ? system_row_builder_ : installed_row_builder_);
      if (!row) continue;
      // After a successful Add the list owns the row; after a failed one it is still ours to
      // delete.
      if (!list->Add(row)) {
        delete row;
        continue;
      }
      SetHeaderShown(list, true);
      auto* container = static_cast<ui::CContainerUI*>(row->GetInterface(L"Container"));
      // Set here and not in FillAppRow, because update rows share that method but show two version
      // labels of their own.
      if (ui::CControlUI* version = container->FindSubControl(L"lbl_appversion")) version->SetText(app.VersionName);
      FillAppRow(row, app);
    }
  }
  // Counted after the block above, since UpdateListCount takes the tree lock itself.
  UpdateListCount(system ? kListSystem : kListInstalled);
}

void CAppManagerUI::AddInstalledRow(const AppInfo& app) {
  ui::CListUI* list = lists_[kListInstalled];
  if (!list) return;
  {
    auto tree = std::unique_lock(paint_manager_.TreeMutex());
    ui::CControlUI* row = MakeRow(installed_row_builder_);
    if (!row) return;
    if (!list->Add(row)) {
      delete row;
      return;
    }
    SetHeaderShown(list, true);
    auto* container = static_cast<ui::CContainerUI*>(row->GetInterface(L"Container"));
    if (ui::CControlUI* version = container->FindSubControl(L"lbl_appversion")) version->SetText(app.VersionName);
    FillAppRow(row, app);
  }
  UpdateListCount(kListInstalled);
}

void CAppManagerUI::UpdateListCount(int kind) {
  ui::CListUI* list = lists_[kind];
  if (!list) return;
  int count = 0;
  {
    auto tree = std::unique_lock(paint_manager_.TreeMutex());
    // The separator is a row but no app: four rows with it count as three apps.
    count = list->GetCount() - (kind == kListUpdate && separator_ ? 1 : 0);
    if (count < 0) count = 0;
    if (empty_panels_[kind]) empty_panels_[kind]->SetVisible(count == 0);
    if (kind == kListInstalled && options_[0]) options_[0]->SetText(L"已安装应用  " + std::to_wstring(count));
    if (kind == kListSystem && options_[2]) options_[2]->SetText(L"系统应用  " + std::to_wstring(count));
    if (kind == kListUpdate && badge_) {
      badge_->SetVisible(count > 0);
      badge_->SetText(std::to_wstring(count));
      // Up to 99 the badge may be 30 wide; from 100 on the third digit gets 35.
      badge_->SetMaxWidth(count > 99 ? 35 : 30);
    }
  }
  PostToFrame(kMsgAppCount, static_cast<plat::WPARAM>(kind), count);
  // The frame's count follows the list, also down to zero.
  if (kind == kListUpdate && frame_) frame_->SetUpdateCount(count);
}

// Adds the separator at most once until RemoveAllRows resets the flag. The row is given no package
// name here, so OrderRows can tell it from the rows of apps.
void CAppManagerUI::AddSeparatorRow() {
  if (separator_ || !lists_[kListUpdate]) return;
  ui::CControlUI* row = separator_builder_.Create(this, &paint_manager_);
  if (!row) return;
  if (!lists_[kListUpdate]->Add(row)) {
    delete row;
    return;
  }
  separator_ = true;
}

void CAppManagerUI::AddUpdateRow(const AppInfo& app) {
  ui::CListUI* list = lists_[kListUpdate];
  ui::CControlUI* row = list ? MakeRow(update_row_builder_) : nullptr;
  if (!row) return;
  // System apps go to the end, below the separator, and user apps to the top. User apps A and B,
  // added in turn, stand as B, A, and a later one still lands above the separator.
  if (!(app.IsSystem ? list->Add(row) : list->AddAt(row, 0))) {
    delete row;
    return;
  }
  SetHeaderShown(list, true);
  auto* container = static_cast<ui::CContainerUI*>(row->GetInterface(L"Container"));
  if (ui::CControlUI* current = container->FindSubControl(L"lbl_appversion_cur")) {
    current->SetText(L"当前 : " + app.VersionName);
  }
  if (ui::CControlUI* latest = container->FindSubControl(L"lbl_appversion_srv")) {
    latest->SetText(L"最新 : " + app.LatestVersionName);
  }
  FillAppRow(row, app);
}

// Adds the batch's updatable apps to updates_ and to the list. System apps wait until the batch's
// user apps are in and the separator stands; without a system app no separator is made.
// phone_lock_ is taken inside the tree lock.
void CAppManagerUI::FillUpdateList(const std::list<AppInfo>& batch) {
  if (!lists_[kListUpdate]) return;
  std::list<AppInfo> systems;
  {
    auto tree = std::unique_lock(paint_manager_.TreeMutex());
    for (const AppInfo& app : batch) {
      if (!app.CanUpdate) continue;
      {
        std::lock_guard lock(phone_lock_);
        updates_.push_back(app);
      }
      if (app.IsSystem) {
        systems.push_back(app);
      } else {
        AddUpdateRow(app);
      }
    }
    if (!systems.empty()) {
      AddSeparatorRow();
      for (const AppInfo& app : systems) AddUpdateRow(app);
    }
  }
  UpdateListCount(kListUpdate);
}

// Expects the caller to hold the tree lock. The flag must fall with the rows: left true, it would
// keep the next separator out and make UpdateListCount take off one row too many.
void CAppManagerUI::RemoveAllRows() {
  for (ui::CListUI* list : lists_) {
    if (list) list->RemoveAll();
  }
  separator_ = false;
}

void CAppManagerUI::ClearAppLists() {
  // The apps go before their rows: whoever sees the lists empty finds no app behind them.
  {
    std::lock_guard lock(phone_lock_);
    updates_.clear();
    phone_->Apps.clear();
  }
  {
    auto tree = std::unique_lock(paint_manager_.TreeMutex());
    RemoveAllRows();
    if (badge_) badge_->SetVisible(false);
    // New lists come unsorted: no column shows an arrow.
    for (ui::CControlUI* icon : {name_icons_[0], name_icons_[1], name_icons_[2], size_icons_[0], size_icons_[1],
                                 size_icons_[2]}) {
      if (icon) icon->SetVisible(false);
    }
    if (options_[0]) options_[0]->SetText(L"已安装应用");
    if (options_[2]) options_[2]->SetText(L"系统应用");
  }
  // Takes the tree lock itself, so it comes after the block.
  ShowListFailed(false);
  // The frame's count starts again with the lists.
  if (frame_) frame_->SetUpdateCount(0);
}

// Switches the buttons of the three lists together, whichever is shown, because one walk fills
// them all.
void CAppManagerUI::ShowRefreshing(bool refreshing) {
  auto tree = std::unique_lock(paint_manager_.TreeMutex());
  for (int kind = 0; kind < 3; ++kind) {
    if (refresh_buttons_[kind]) refresh_buttons_[kind]->SetEnabled(!refreshing);
    if (busy_[kind]) busy_[kind]->SetVisible(refreshing);
  }
}

void CAppManagerUI::ShowListFailed(bool failed) {
  auto tree = std::unique_lock(paint_manager_.TreeMutex());
  for (int kind = 0; kind < 3; ++kind) {
    if (failed_notes_[kind]) failed_notes_[kind]->SetVisible(failed);
    // The failure note takes the place of the panel for an empty list. When failed is false the
    // panels stay as they are, since UpdateListCount sets them from the rows.
    if (failed && empty_panels_[kind]) empty_panels_[kind]->SetVisible(false);
  }
}
