/*
 * Runs store requests on one worker thread and posts each result to the window that asked. Request
 * only records the window and sets a flag under the mutex; Run wakes on it, fetches with the lock
 * released, drops the apps the phone already has and posts the body. The fetch and the installed
 * check can be replaced through the constructor. Stop sets its flag under the same mutex and joins
 * the worker.
 */
#include "shell/pages/home/recommend_fetcher.h"

#include <memory>
#include <vector>

#include "foundation/json/json_utility.h"
#include "foundation/records/app_info.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/pages/home/home_messages.h"
#include "shell/pages/recommend/package_presence.h"
#include "ui/web/web_browser.h"

std::string WithoutInstalledApps(const std::string& reply, const CRecommendFetcher::Installed& installed) {
  std::vector<AppInfo> apps;
  CJsonUtility::ParseRecommendAppList(reply, &apps);
  std::string kept;
  bool left_out = false;
  for (const AppInfo& app : apps) {
    // An app without a package name cannot be looked up, so it stays.
    if (!app.PackageName.empty() && installed(app.PackageName)) {
      left_out = true;
      continue;
    }
    // The comma comes before each kept record except the first. If every app is installed, the
    // result is {"recommendApp":[]}, not an empty string.
    kept += std::string(kept.empty() ? "" : ",") + "{\"appId\":\"" + std::to_string(app.AppId) + "\",\"appSize\":\"" +
            std::to_string(app.Size) + "\",\"appName\":" + ui::JsonQuote(app.Name) +
            ",\"packageName\":" + ui::JsonQuote(app.PackageName) + "}";
  }
  if (!left_out) return reply;
  return "{\"recommendApp\":[" + kept + "]}";
}

CRecommendFetcher::CRecommendFetcher(Fetch fetch, Installed installed)
    : fetch_(fetch ? std::move(fetch) : Fetch(&FetchFromStore)),
      installed_(installed ? std::move(installed) : Installed(&OnConnectedPhone)) {
  // Started last, as Run may use the callbacks and the flags at once.
  worker_ = std::thread([this] { Run(); });
}

CRecommendFetcher::~CRecommendFetcher() { Stop(); }

void CRecommendFetcher::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // The check lets the destructor follow an explicit Stop without joining twice.
  if (worker_.joinable()) worker_.join();
}

void CRecommendFetcher::Request(plat::HWND reply_to) {
  {
    std::lock_guard lock(mutex_);
    reply_to_ = reply_to;
    pending_ = true;
  }
  wake_.notify_all();
}

bool CRecommendFetcher::FetchFromStore(std::string* body) {
  const std::string url = EndpointUrl(kEndpointStoreWeb, kRecommendAppsPath);
  return !url.empty() && HttpGet(url, *body, kRecommendDeadlineUs);
}

bool CRecommendFetcher::OnConnectedPhone(const std::wstring& package) {
  const std::wstring serial = ConnectedPhoneSerial();
  return !serial.empty() && CheckPackagePresence(serial, package) == PackagePresence::Installed;
}

void CRecommendFetcher::Run() {
  for (;;) {
    plat::HWND reply_to = nullptr;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || pending_; });
      // Tested before pending_, so a request still waiting at shutdown is not fetched.
      if (stop_) return;
      // Cleared before the fetch, not after it: a request made meanwhile sets it again and gets
      // its own round instead of being lost.
      pending_ = false;
      reply_to = reply_to_;
    }
    auto body = std::make_unique<std::string>();
    const bool answered = fetch_(body.get());
    // A failed fetch may have written part of a body; the receiver gets an empty string then.
    if (!answered) body->clear();
    if (answered && !body->empty()) *body = WithoutInstalledApps(*body, installed_);
    plat::PostObject(reply_to, kMsgRecommendFetched, answered ? 1 : 0, std::move(body));
  }
}
