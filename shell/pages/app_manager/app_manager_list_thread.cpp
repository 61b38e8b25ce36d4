// "UIListThread": the app lists' fragments, their end, top apps, sorting, clearing and the
// work the window's thread hands over.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/json/json_utility.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/pages/app_manager/app_manager_ui.h"
#include "shell/pages/app_manager/app_update_check.h"
#include "ui/layouts/list.h"

namespace {

// Frees what a message left in the queue at the end carries.
void FreePayload(const plat::MSG& msg) {
  // The cases mirror OnListMessage, which takes the same payloads by the same types. A message
  // that starts to carry a heap block needs a case in both, or the block leaks when the thread
  // ends with it still queued.
  switch (msg.message) {
    case kMsgListWork: plat::TakePostedObject<std::function<void()>>(msg.lParam); break;
    case kMsgRowStatus:
      delete reinterpret_cast<std::wstring*>(msg.wParam);
      delete reinterpret_cast<int*>(msg.lParam);
      break;
    case kMsgMarkUninstalling:
    case kMsgMarkUpdating: delete[] reinterpret_cast<wchar_t*>(msg.wParam); break;
    case kMsgAppList:
    case kMsgAppListFragment:
    case kMsgTopApps: plat::TakePostedObject<unsigned char[]>(msg.lParam); break;
    default: break;
  }
}

// Whether the end of an app list says it failed: empty, the list came whole; else its field 14
// holds the result ("-1").
bool AppListFailed(const unsigned char* buffer, plat::DWORD length) {
  // No bytes mean success, so this test comes before a parser is set up. With bytes, a result of
  // "0" gives false and "-1" gives true.
  if (buffer == nullptr || length == 0) return false;
  CTaggedMsgParser parser(false, length, buffer);
  parser.Parse();
  return std::strcmp(CTaggedMsgParser::GetFieldString(&parser, kTagResult).c_str(), "0") != 0;
}

}  // namespace

plat::DWORD CAppManagerUI::ThreadUIListProc(void* self) {
  auto* page = static_cast<CAppManagerUI*>(self);
  plat::MSG msg{};
  // This peek takes nothing out; it makes the system create the thread's message queue, which
  // PostThreadMessage needs before it can deliver.
  plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_NOREMOVE);
  while (plat::GetMessage(&msg, nullptr, 0, 0)) {
    // WM_CLOSE comes from StopUIListThread. Posted messages keep their order, so work queued
    // before it still runs; what lies behind it is just freed by the loop below.
    if (msg.message == plat::WM_CLOSE) break;
    page->OnListMessage(msg);
  }
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) FreePayload(msg);
  return 0;
}

// Runs on the list thread. A heap payload goes into an owning pointer before it is used, so an
// early return or a failed test still frees it.
void CAppManagerUI::OnListMessage(const plat::MSG& msg) {
  switch (msg.message) {
    case kMsgListWork: {
      const auto work = plat::TakePostedObject<std::function<void()>>(msg.lParam);
      if (work && *work) (*work)();
      return;
    }
    case kMsgRowStatus: {
      std::unique_ptr<std::wstring> package(reinterpret_cast<std::wstring*>(msg.wParam));
      std::unique_ptr<int> status(reinterpret_cast<int*>(msg.lParam));
      if (package && status && *status == kAppRowUpdateFailed) SetRowStatus(*package, kAppRowUpdateFailed);
      return;
    }
    case kMsgMarkUninstalling:
    case kMsgMarkUpdating: {
      std::unique_ptr<wchar_t[]> package(reinterpret_cast<wchar_t*>(msg.wParam));
      if (package) MarkRows(package.get(), msg.message == kMsgMarkUninstalling ? kAppRowUninstalling : kAppRowUpdating);
      return;
    }
    case kMsgMaximizeLayout: ApplyMaximizeLayout(msg.wParam == 1); return;
    case kMsgSortClicked: OnSortClicked(static_cast<int>(msg.wParam)); return;
    case kMsgClearAppLists: ClearAppLists(); return;
    case kMsgAppList: {
      auto block = plat::TakePostedObject<unsigned char[]>(msg.lParam);
      OnAppListEnded(AppListFailed(block.get(), static_cast<plat::DWORD>(msg.wParam)));
      return;
    }
    case kMsgAppListFragment: {
      auto block = plat::TakePostedObject<unsigned char[]>(msg.lParam);
      TraceLog("CAppManagerUI::ThreadUIListProc WM_PROXY_GETAPPLISTFRAG begin\n");
      OnAppListFragment(block.get(), static_cast<plat::DWORD>(msg.wParam));
      TraceLog("CAppManagerUI::ThreadUIListProc WM_PROXY_GETAPPLISTFRAG end\n");
      return;
    }
    case kMsgTopApps: {
      auto block = plat::TakePostedObject<unsigned char[]>(msg.lParam);
      TraceLog("CAppManagerUI::ThreadUIListProc WM_PROXY_GETTOPAPPS begin\n");
      OnTopApps(block.get(), static_cast<plat::DWORD>(msg.wParam));
      TraceLog("CAppManagerUI::ThreadUIListProc WM_PROXY_GETTOPAPPS end\n");
      return;
    }
    default: return;
  }
}

// Ends a walk, failed or not: the refresh buttons come back and the failure note shows or hides.
// The posted message then lets the window's thread stop the limit timer and ask for the top apps.
void CAppManagerUI::OnAppListEnded(bool failed) {
  TraceLog("CAppManagerUI::ThreadUIListProc WM_PROXY_GETAPPLIST begin\n");
  if (failed) TraceLog("CAppManagerUI app list could not be read\n");
  ShowRefreshing(false);
  ShowListFailed(failed);
  if (hwnd_) plat::PostMessage(hwnd_, kMsgAppListEnded, 0, 0);
  TraceLog("CAppManagerUI::ThreadUIListProc WM_PROXY_GETAPPLIST end\n");
}

void CAppManagerUI::OnAppListFragment(const unsigned char* buffer, plat::DWORD length) {
  if (!buffer) return;
  MobilePhoneInfo fragment;
  int result = 0;
  int total = 0;
  CJsonUtility::ParseInstalledAppList(std::string(reinterpret_cast<const char*>(buffer), length), &result, &total,
                                      &fragment);
  if (fragment.Apps.empty()) return;
  // Apps already listed (a walk answered twice) get no second row.
  {
    // Search and insert share one lock, so no other thread can add an app between them. The insert
    // copies, because the fragment's apps are still needed for the rows and the update check.
    std::lock_guard lock(phone_lock_);
    fragment.Apps.remove_if([this](const AppInfo& app) {
      return std::any_of(phone_->Apps.begin(), phone_->Apps.end(),
                         [&](const AppInfo& known) { return known.PackageName == app.PackageName; });
    });
    phone_->Apps.insert(phone_->Apps.end(), fragment.Apps.begin(), fragment.Apps.end());
  }
  // phone_lock_ is free again by now. AddAppRows takes the tree lock, and code that needs both,
  // such as FillUpdateList, takes the tree lock first; the opposite order could deadlock.
  AddAppRows(fragment.Apps, true);
  AddAppRows(fragment.Apps, false);
  CheckBatch(std::move(fragment.Apps));
}

// Works on its own copy of the apps, so the check runs without phone_lock_. The results are then
// written back by package name.
void CAppManagerUI::CheckBatch(std::list<AppInfo> batch) {
  if (CheckForUpdates(&batch) <= 0) {
    return;
  }
  {
    std::lock_guard lock(phone_lock_);
    for (const AppInfo& checked : batch) {
      for (AppInfo& app : phone_->Apps) {
        if (app.PackageName != checked.PackageName) continue;
        // The batch's Status dates from when the apps were copied, so the stored entry keeps its
        // own.
        const int status = app.Status;
        app = checked;
        app.Status = status;
      }
    }
  }
  FillUpdateList(batch);
}

// Builds the rows again from the apps already held, without asking the phone, so the apps and
// their Status survive.
void CAppManagerUI::OnRefresh() {
  ShowRefreshing(true);
  {
    auto tree = std::unique_lock(paint_manager_.TreeMutex());
    const int kind = current_icons_;
    if (name_icons_[kind]) name_icons_[kind]->SetVisible(false);
    if (size_icons_[kind]) size_icons_[kind]->SetVisible(false);
    RemoveAllRows();
  }
  std::list<AppInfo> apps;
  {
    std::lock_guard lock(phone_lock_);
    // FillUpdateList appends to updates_, so without this an app would stand there twice after a
    // refresh. CanUpdate is reset too, since FillUpdateList goes by it.
    updates_.clear();
    for (AppInfo& app : phone_->Apps) app.CanUpdate = false;
    apps = phone_->Apps;
  }
  AddAppRows(apps, true);
  AddAppRows(apps, false);
  CheckBatch(std::move(apps));
  // CheckBatch returns early when the check yields nothing, and then nobody counts the update
  // list. This call brings the badge and the empty panel in line with the emptied list.
  UpdateListCount(kListUpdate);
  ShowRefreshing(false);
}

void CAppManagerUI::OnTopApps(const unsigned char* buffer, plat::DWORD length) {
  if (!buffer) return;
  CTaggedMsgParser parser(false, length, buffer);
  if (parser.Parse() != 0) return;
  const std::string json = CTaggedMsgParser::GetFieldString(&parser, kTagResult);
  if (json.empty()) return;
  std::vector<std::wstring> names;
  int result = 0;
  int total = 0;
  CJsonUtility::ParsePackageNameList(json, &result, &total, &names);
  std::vector<AppInfo> top;
  int updates = 0;
  {
    std::lock_guard lock(phone_lock_);
    top_apps_ = SelectTopApps(names, updates_);
    top = top_apps_;
    updates = static_cast<int>(updates_.size());
  }
  // The home page features them; without any named update it is not told.
  if (top.empty() || !frame_) return;
  if (IHomePage* home = frame_->HomePage()) home->SetTopApps(std::move(top), updates);
}

void CAppManagerUI::OnSortClicked(int kind) {
  if (kind != kSortByName && kind != kSortBySize) return;
  // A reference, so the flip below lasts until the next click. Each column has one direction for
  // the three lists together: a click that finds false sets true and shows picture 327.
  bool& descending = kind == kSortByName ? name_descending_ : size_descending_;
  auto sort = [&](std::list<AppInfo>& apps) {
    if (kind == kSortByName) {
      SortAppsByName(&apps, descending);
    } else {
      apps.sort(CSortAppInfoBySize{descending});
    }
  };
  auto tree = std::unique_lock(paint_manager_.TreeMutex());
  const int current = current_icons_;
  if (name_icons_[current]) name_icons_[current]->SetVisible(false);
  if (size_icons_[current]) size_icons_[current]->SetVisible(false);
  int shown = -1;
  for (int list : {kListUpdate, kListInstalled, kListSystem}) {
    if (lists_[list] && lists_[list]->IsVisible()) {
      shown = list;
      break;
    }
  }
  if (shown < 0) return;
  descending = !descending;
  ui::CControlUI* icon = kind == kSortByName ? name_icons_[shown] : size_icons_[shown];
  if (icon) {
    icon->SetBkImage(descending ? L"res='327' restype='PNG'" : L"res='329' restype='PNG'");
    icon->SetVisible(true);
  }
  // The rows move into the apps' order; none is made again.
  if (shown == kListUpdate) {
    // The update list keeps its two parts when sorted, user apps above the separator and system
    // apps below. Each part is sorted alone, and updates_ is then rewritten in the order of the
    // rows.
    std::list<AppInfo> users;
    std::list<AppInfo> systems;
    {
      std::lock_guard lock(phone_lock_);
      for (const AppInfo& app : updates_) (app.IsSystem ? systems : users).push_back(app);
    }
    sort(users);
    sort(systems);
    OrderRows(lists_[kListUpdate], {&users, &systems});
    std::lock_guard lock(phone_lock_);
    updates_.assign(users.begin(), users.end());
    updates_.insert(updates_.end(), systems.begin(), systems.end());
    return;
  }
  std::list<AppInfo> apps;
  {
    std::lock_guard lock(phone_lock_);
    // Apps holds both kinds, so the shown list gets names it has no row for; OrderRows passes over
    // them.
    sort(phone_->Apps);
    apps = phone_->Apps;
  }
  OrderRows(lists_[shown], {&apps});
}

// Builds a complete order from the list's own rows and sets it in one go. Rows B, A, separator, S
// with the groups {A, B} and {S} come out as A, B, separator, S. It expects one or two groups, as
// the separator would be put in again before a third.
void CAppManagerUI::OrderRows(ui::CListUI* list, std::initializer_list<const std::list<AppInfo>*> groups) {
  if (!list) return;
  // Rows are named by their package; a row of no app (the separator) stands between groups.
  std::unordered_map<std::wstring, ui::CControlUI*> rows;
  std::vector<ui::CControlUI*> others;
  for (int i = 0; i < list->GetCount(); ++i) {
    ui::CControlUI* row = list->GetItemAt(i);
    // The first row without a name lands in the map too, which is why the last loop skips the
    // empty name. A second row of the same name goes to the others, so it keeps a place.
    if (!rows.emplace(row->GetName(), row).second || row->GetName().empty()) others.push_back(row);
  }
  std::vector<ui::CControlUI*> order;
  order.reserve(static_cast<std::size_t>(list->GetCount()));
  bool first = true;
  for (const std::list<AppInfo>* apps : groups) {
    if (!first) order.insert(order.end(), others.begin(), others.end());
    first = false;
    for (const AppInfo& app : *apps) {
      const auto found = rows.find(app.PackageName);
      if (found == rows.end() || found->second == nullptr) continue;
      order.push_back(found->second);
      found->second = nullptr;  // one row an app
    }
  }
  if (groups.size() == 1) order.insert(order.end(), others.begin(), others.end());
  for (const auto& [name, row] : rows) {
    if (row != nullptr && !name.empty()) order.push_back(row);  // a row whose app is gone keeps a place
  }
  list->SetItemOrder(order);
}

// The lists' columns keep their widths, as their rows do, so each row's parts stay under
// their column's title at every size.
void CAppManagerUI::ApplyMaximizeLayout(bool maximized) {
  auto tree = std::unique_lock(paint_manager_.TreeMutex());
  const ui::RECT padding = maximized ? maximized_padding_ : restored_padding_;
  for (ui::CControlUI* panel : {no_phone_content_, empty_panels_[0], empty_panels_[1], empty_panels_[2]}) {
    if (panel) panel->SetPadding(padding);
  }
}
