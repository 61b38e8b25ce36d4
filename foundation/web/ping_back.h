// The statistics sender: callers post records (a statistics key with parameters); one sender
// thread turns each into a URL on the statistics endpoint and fetches it, in posting order.
// Records that cannot be posted or sent are kept in the local database and sent again at the
// next start.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"
#include "platform/base/win_types.h"

class CLocalDatabase;

// Thread messages of the sender thread; wParam is a wchar_t[] from new[] that the thread frees.
constexpr plat::UINT kMsgSendPingback = 1853;
constexpr plat::UINT kMsgSendPingbackTest = 1854;

// What the URL suffix carries when the registry holds no Version or SetupChannel.
constexpr wchar_t kDefaultVersion[] = L"2.1.40";
constexpr wchar_t kDefaultChannel[] = L"1";

// Path of the statistics configuration page on the StatisticsConfig host.
constexpr char kPingbackConfigPath[] = "/go/act/other/tallyrecurlconfig.php";

class CPingBack : public CDHSingleton<CPingBack> {
 public:
  // Each send ends within this time.
  static constexpr std::int64_t kDefaultFetchTimeoutUs = 10 * 1000 * 1000;

  // Keeps unsent records in the process's database.
  CPingBack();
  explicit CPingBack(CLocalDatabase* database,
                     std::int64_t fetch_timeout_us = kDefaultFetchTimeoutUs);
  CPingBack(const CPingBack&) = delete;
  CPingBack& operator=(const CPingBack&) = delete;
  // Stops the sender thread when it still runs.
  virtual ~CPingBack();

  // System values, URL suffix and base URL, the sender thread, then the stored records again.
  void Start();
  // Ends the sender thread without waiting for the records still queued: they are stored for
  // the next start (at most a send in flight is waited for). Then deletes the records that
  // this start handed out for resending.
  void Stop();

  // Queues a record, with "&time=" and the local time appended when add_time is set; stores
  // it when the sender thread does not run. Returns 0.
  int PostPingback(const std::wstring& record, bool add_time);
  void ResendStoredPingbacks();

  void BuildUrlSuffix();
  void LoadBaseUrl();
  // On the sender thread: fetch the record's URL; store the record when that fails.
  void RunSendPingback(const std::wstring& record);
  // On the sender thread: probe the statistics host instead; store the record when that fails.
  void RunSendPingbackTest(const std::wstring& record);

  std::string GetBaseUrl();
  std::string GetUrlSuffix();

 private:
  static plat::DWORD SenderThreadProc(void* parameter);
  std::string BuildUrl(const std::wstring& record);

  bool FetchUrl(const std::string& url, std::string* body);

  CLocalDatabase* database_;
  const std::int64_t fetch_timeout_us_;
  // Set by Stop: the sender thread stores what is left instead of sending it.
  std::atomic<bool> stopping_{false};
  CDHCriticalSection lock_;
  std::string base_url_;
  std::string url_suffix_;
  plat::HANDLE thread_ = nullptr;
  std::atomic<plat::DWORD> thread_id_{0};
};

// A parameter value made safe to place after "&name=": every byte but letters, digits and
// "-._~" is percent-encoded, so '&', '=', '#', '+', '%' and blanks inside the value survive.
std::wstring EncodePingbackValue(std::wstring_view value);

// One parameter of a statistics record, "&name=value" with the value encoded. Every record
// part that holds outside text (serial numbers, names, times) is built with it.
std::wstring PingbackParam(std::wstring_view name, std::wstring_view value);
