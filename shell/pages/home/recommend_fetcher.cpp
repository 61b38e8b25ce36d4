#include "shell/pages/home/recommend_fetcher.h"

#include <memory>

#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/pages/home/home_messages.h"

CRecommendFetcher::CRecommendFetcher(Fetch fetch) : fetch_(fetch ? std::move(fetch) : Fetch(&FetchFromStore)) {
  worker_ = std::thread([this] { Run(); });
}

CRecommendFetcher::~CRecommendFetcher() { Stop(); }

void CRecommendFetcher::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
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

void CRecommendFetcher::Run() {
  for (;;) {
    plat::HWND reply_to = nullptr;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || pending_; });
      if (stop_) return;
      pending_ = false;
      reply_to = reply_to_;
    }
    auto body = std::make_unique<std::string>();
    const bool answered = fetch_(body.get());
    if (!answered) body->clear();
    plat::PostObject(reply_to, kMsgRecommendFetched, answered ? 1 : 0, std::move(body));
  }
}
