// Fetches the store's recommended apps off the page's thread: one worker thread, owned by the
// home page, answers each request by posting kMsgRecommendFetched to the page window (wParam 1
// when the store answered, lParam a new std::string with the reply that the receiver frees).
// Apps the connected phone already has are left out of the reply (kept when it cannot tell).
// Requests that come while one runs are answered by one more fetch.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/win_types.h"

constexpr char kRecommendAppsPath[] = "/v2/doGetRecommendApp.do";
// The whole request's deadline (HttpGet counts in microseconds).
constexpr std::int64_t kRecommendDeadlineUs = 15LL * 1000 * 1000;

class CRecommendFetcher {
 public:
  // The fetch: true with the body for a store answer. Default: HTTP GET on the store endpoint.
  using Fetch = std::function<bool(std::string*)>;
  // Whether the connected phone has a package (false when it cannot tell). Default: the phone
  // the services program publishes, asked through adb.
  using Installed = std::function<bool(const std::wstring& package)>;
  explicit CRecommendFetcher(Fetch fetch = {}, Installed installed = {});
  // Stops and joins the worker; a fetch under way ends at its time-out.
  ~CRecommendFetcher();
  // As the destructor; no reply is posted after it returns.
  void Stop();
  CRecommendFetcher(const CRecommendFetcher&) = delete;
  CRecommendFetcher& operator=(const CRecommendFetcher&) = delete;

  void Request(plat::HWND reply_to);

 private:
  void Run();
  static bool FetchFromStore(std::string* body);
  static bool OnConnectedPhone(const std::wstring& package);

  Fetch fetch_;
  Installed installed_;
  std::mutex mutex_;
  std::condition_variable wake_;
  plat::HWND reply_to_ = nullptr;
  bool pending_ = false;
  bool stop_ = false;
  std::thread worker_;
};

// The store's reply without the apps the phone has: the reply as it came when none is left
// out, else the recommended apps that stay in the reply's own shape.
std::string WithoutInstalledApps(const std::string& reply, const CRecommendFetcher::Installed& installed);
