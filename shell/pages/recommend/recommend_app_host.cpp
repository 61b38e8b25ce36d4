/*
 * Fetches the recommended package names when a phone connects and opens the dialog for them.
 * OnConnected starts a thread that posts the list to the frame, and Open takes such a list from
 * the lParam and replaces a dialog still open. The person's choice comes back through
 * SetRecommendOnConnect, whose stored value OnConnected reads before it fetches.
 */
#include "shell/pages/recommend/recommend_app_host.h"

#include <algorithm>

#include "foundation/base/trace_log.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "platform/base/code_page.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/pages/recommend/abortable_fetch.h"
#include "shell/pages/recommend/package_presence.h"
#include "shell/pages/recommend/recommend_app_dlg.h"
#include "shell/shell_defs.h"

namespace {

constexpr char kRecommendPath[] = "/v2/doGetRecommendApp.do";

}  // namespace

// The first mention of a package keeps its place and repeats are dropped: a, b, a gives a, b.
std::vector<std::wstring> RecommendedPackages(const std::string& reply) {
  std::vector<AppInfo> apps;
  CJsonUtility::ParseRecommendAppList(reply, &apps);
  std::vector<std::wstring> packages;
  for (const AppInfo& app : apps) {
    if (app.PackageName.empty() || std::find(packages.begin(), packages.end(), app.PackageName) != packages.end()) {
      continue;
    }
    packages.push_back(app.PackageName);
  }
  return packages;
}

CRecommendAppHost::CRecommendAppHost() = default;

CRecommendAppHost::~CRecommendAppHost() { Close(); }

// Abort comes before the join, which would otherwise wait out a slow request. The join also lets
// OnConnected assign a new thread, since assigning over a joinable std::thread ends the process.
void CRecommendAppHost::StopFetch() {
  if (fetch_) fetch_->Abort();
  if (fetcher_.joinable()) fetcher_.join();
  fetch_.reset();
}

void CRecommendAppHost::OnConnected(plat::HWND frame) {
  StopFetch();
  if (CUtilityFuncs::ReadConfigString(kConfigRecommendApp) == L"0") return;
  fetch_ = std::make_shared<CAbortableFetch>();
  fetcher_ = std::thread([fetch = fetch_, frame] {
    std::string reply;
    const std::string url = EndpointUrl(kEndpointStoreWeb, kRecommendPath);
    if (!fetch->Get(url, &reply)) return;
    auto packages = std::make_unique<std::vector<std::wstring>>(RecommendedPackages(reply));
    if (packages->empty()) return;
    plat::PostObject(frame, kMsgRecommendApps, 0, std::move(packages));
  });
}

void CRecommendAppHost::Open(plat::HWND frame, plat::LPARAM lparam) {
  const auto packages = plat::TakePostedObject<std::vector<std::wstring>>(lparam);
  // Destroying the old window joins its worker and deletes its object. IsWindow covers a dialog
  // the person has already closed, as dialog_ is not reset then.
  if (dialog_ && plat::IsWindow(dialog_)) plat::DestroyWindow(dialog_);
  dialog_ = nullptr;
  if (!packages || packages->empty()) return;
  // Once its window is made the dialog owns itself, and OnFinalMessage deletes it.
  auto* dialog = new CRecommendAppDlg;
  dialog_ = dialog->CreateRecommendDialog(frame, ConnectedPhoneSerial(), std::move(*packages), this);
  if (!dialog_) {
    TraceLog("recommend: the dialog could not be made\n");
    delete dialog;
  }
}

void CRecommendAppHost::SetRecommendOnConnect(bool on) {
  CUtilityFuncs::WriteConfigString(kConfigRecommendApp, on ? L"1" : L"0");
}

void CRecommendAppHost::Close() {
  StopFetch();
  // On the frame's thread, which made the dialog: it goes now, its worker joined.
  if (dialog_ && plat::IsWindow(dialog_)) plat::DestroyWindow(dialog_);
  dialog_ = nullptr;
}
