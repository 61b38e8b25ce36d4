// The home page's side of "apps.htm": the app list it keeps for the page, the recommended
// apps from the store, and every page function it calls.
#include <memory>

#include "foundation/base/trace_log.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/pages/home/home_messages.h"
#include "shell/pages/home/home_page_ui.h"

namespace {

// The cap limits the records sent, not the count shown: with nine apps and a total of 9, the page
// gets six records and an "amount" of "9".
constexpr size_t kFetchAppsMax = 6;

// The result carries its own surrounding quotes, so callers append it straight after the colon;
// adding quotes around it would break the JSON.
std::wstring Quote(const std::wstring& text) { return plat::Utf8ToWide(ui::JsonQuote(text)); }

}  // namespace

// The ids and the total are numbers written inside quotes by hand, while every free text goes
// through Quote so that a quote or backslash in an app name cannot end the string early. The
// result is never empty, which CallFetchApps relies on to tell "no apps" from a text.
std::wstring FetchAppsText(const std::vector<AppInfo>& apps, int total) {
  std::wstring array = L"[";
  for (size_t i = 0; i < apps.size() && i < kFetchAppsMax; ++i) {
    const AppInfo& app = apps[i];
    if (i) array += L",";
    array += L"{\"appName\":" + Quote(app.Name) + L",\"versionName\":" + Quote(app.VersionName) +
             L",\"versionNameFromService\":" + Quote(app.LatestVersionName) + L",\"packageName\":" +
             Quote(app.PackageName) + L",\"permissions\":" + Quote(app.Permission) + L",\"srcLocation\":" +
             Quote(app.Location) + L",\"srcLogoAddr\":" + Quote(app.Icon) + L",\"wsSignKeys\":" +
             Quote(app.Signatures) + L",\"appId\":\"" + std::to_wstring(app.AppId) + L"\"}";
  }
  array += L"]";
  return L"{\"type\":\"1\",\"amount\":\"" + std::to_wstring(total) + L"\",\"apps\":" + array + L"}";
}

// Unlike FetchAppsText this has no cap, so every app in the list is sent.
std::wstring TmsDataFromListText(const std::vector<AppInfo>& apps) {
  std::wstring array = L"[";
  for (size_t i = 0; i < apps.size(); ++i) {
    if (i) array += L",";
    array += L"{\"appId\":\"" + std::to_wstring(apps[i].AppId) + L"\",\"name\":" + Quote(apps[i].Name) + L"}";
  }
  return L"{\"data\":" + array + L"]}";
}

// For "com.a" and kind 1 the text is {"package_name":"com.a","type":"1"}.
std::wstring RefreshDataText(const std::wstring& package_name, int kind) {
  return L"{\"package_name\":" + Quote(package_name) + L",\"type\":\"" + std::to_wstring(kind) + L"\"}";
}

bool CHomePageUI::HasScript() const { return browser_ && browser_->GetWebView(); }

// Fails with E_FAIL while there is no browser or no web view yet, so a caller that can afford to
// lose the call need not check first.
plat::HRESULT CHomePageUI::CallPage(const wchar_t* name, const std::vector<std::wstring>& args) {
  if (!HasScript()) return plat::E_FAIL;
  return browser_->InvokeMethod(name, args);
}

void CHomePageUI::NavigateAppsPage() {
  std::wstring path;
  CUtilityFuncs::GetModulePath(&path, kAppsPage);
  if (browser_) browser_->Navigate2(path);
}

void CHomePageUI::RequestRecommendApps() { fetcher_.Request(hwnd_); }

// The page first asks on load: it then also learns what it may have missed while loading.
void CHomePageUI::OnRecommendFetched(bool answered, const std::string& text) {
  // Runs for every reply, not only for failures, so a later answer also takes the offline state
  // back.
  PostOffline(!answered);
  if (!phone_.Model.empty()) plat::PostMessage(hwnd_, kMsgModelReady, 0, 0);
  // An answer with an empty body ends here: the page and apps_ keep what they had.
  if (!answered || text.empty()) return;
  // The page gets the reply text unchanged; the parsed copy below is only for the list kept here.
  if (HasScript()) CallPage(L"SetTMSData", {plat::Utf8ToWide(text)});
  std::vector<AppInfo> apps;
  CJsonUtility::ParseRecommendAppList(text, &apps);
  bool featured = false;
  {
    std::lock_guard lock(apps_lock_);
    // The featured apps the app manager handed over stay the page's list.
    if (!list_received_) {
      apps_ = std::move(apps);
    } else {
      featured = !apps_.empty();
    }
  }
  // The page has just been given the recommended apps, so the featured ones are sent again after
  // them. The message is posted once the lock is released.
  if (featured) plat::PostMessage(hwnd_, kMsgCallFetchApps, 0, 0);
}

// Touches only the guarded fields and posts a message, because the browser belongs to the page's
// thread. An empty list leaves apps_ alone but still stores the total and marks the list as
// received.
void CHomePageUI::SetTopApps(std::vector<AppInfo> apps, int total) {
  std::lock_guard lock(apps_lock_);
  if (!apps.empty()) {
    apps_ = std::move(apps);
    // Posting before app_total_ is set does no harm: CallFetchApps needs the same lock, so it
    // cannot build its text until this method has finished.
    if (hwnd_) plat::PostMessage(hwnd_, kMsgCallFetchApps, 0, 0);
  }
  app_total_ = total;
  list_received_ = 1;
}

// The text is built under the lock and the script is called after it is released: the mutex is not
// recursive, so a call that led back into a method taking it would deadlock. With no apps the
// page's data is requested through a message instead.
void CHomePageUI::CallFetchApps() {
  std::wstring text;
  {
    std::lock_guard lock(apps_lock_);
    if (!apps_.empty()) text = FetchAppsText(apps_, app_total_);
  }
  if (text.empty()) {
    plat::PostMessage(hwnd_, WM_WEB_GETTMSDATA, 0, 0);
    return;
  }
  CallPage(L"FetchApps", {text});
}

void CHomePageUI::CallSetTMSDataFromList() {
  std::wstring text;
  {
    std::lock_guard lock(apps_lock_);
    // This form is for the recommended apps only; once the app manager's list has arrived, apps_
    // is shown through CallFetchApps.
    if (list_received_ || apps_.empty()) return;
    text = TmsDataFromListText(apps_);
  }
  CallPage(L"SetTMSData", {text});
}

// The key may be either the task id made from id, name, package and size, or the hash of the
// package name alone, so both are tried. An event for an app that is not in the list is dropped.
void CHomePageUI::OnAppTaskEvent(int kind, plat::INT64 key) {
  std::wstring package;
  {
    std::lock_guard lock(apps_lock_);
    const auto match = [key](const AppInfo& app) {
      return static_cast<plat::INT64>(CUtilityFuncs::MakeAppTaskId(app.AppId, app.Name, app.PackageName, app.Size)) == key ||
             static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(app.PackageName)) == key;
    };
    auto found = std::find_if(apps_.begin(), apps_.end(), match);
    if (found == apps_.end()) return;
    package = found->PackageName;
    // Kind 1 takes the app out of the list. The package name is copied before this because erase
    // makes the iterator invalid.
    if (kind == 1) {
      apps_.erase(found);
      // When the last featured app goes, the flag is cleared so that the next recommended reply
      // may fill apps_ again. The page is asked to load new data, and no RefreshData is sent for
      // this app.
      if (list_received_ && apps_.empty()) {
        list_received_ = 0;
        plat::PostMessage(hwnd_, WM_WEB_GETTMSDATA, 0, 0);
        return;
      }
    }
  }
  // The string travels with the message, since the local one is gone by the time the message is
  // handled.
  plat::PostObject(hwnd_, kMsgCallRefreshData, static_cast<plat::WPARAM>(kind), std::make_unique<std::wstring>(package));
}

void CHomePageUI::CallRefreshData(int kind, const std::wstring& package_name) {
  CallPage(L"RefreshData", {RefreshDataText(package_name, kind)});
}

void CHomePageUI::CallFetchNumberOfUpdateApp(int count) {
  if (count > 0 && HasScript()) CallPage(L"FetchNumberOfUpdateApp ", {std::to_wstring(count)});
}

void CHomePageUI::OnModelReady() {
  if (phone_.Model.empty()) {
    TraceLog("phone model is null\n");
    return;
  }
  if (!HasScript()) {
    TraceLog("InvokeManuModelInfo IDispatch = NULL\n");
    return;
  }
  CallPage(L"SetManuModel", {phone_.Model});
}

// Without a script the page is loaded again instead of being reset, and the result is still E_FAIL
// because ResetPhoneInfo was not called.
plat::HRESULT CHomePageUI::OnClearPhoneData() {
  if (!HasScript()) {
    TraceLog("OnClearPhoneData IDispatch = NULL\n");
    NavigateAppsPage();
    return plat::E_FAIL;
  }
  return CallPage(L"ResetPhoneInfo");
}

plat::HRESULT CHomePageUI::SetInternetOffline(bool offline) {
  if (!HasScript()) {
    TraceLog("SetInternetOffline IDispatch = NULL\n");
    return plat::E_FAIL;
  }
  return CallPage(offline ? L"noNetworkConnect" : L"FetchData");
}
