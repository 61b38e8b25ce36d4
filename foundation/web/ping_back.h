// The statistics sender: callers post records (a statistics key with parameters); one sender
// thread turns each into a URL on the statistics endpoint and fetches it, in posting order.
// Records that cannot be posted or sent are kept in the local database and sent again at the
// next start.
#pragma once

#include <atomic>
#include <string>

#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"
#include "platform/win_types.h"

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
  // Keeps unsent records in the process's database.
  CPingBack();
  explicit CPingBack(CLocalDatabase* database);
  CPingBack(const CPingBack&) = delete;
  CPingBack& operator=(const CPingBack&) = delete;
  // Stops the sender thread when it still runs.
  virtual ~CPingBack();

  // System values, URL suffix and base URL, the sender thread, then the stored records again.
  void Start();
  // Ends the sender thread (records still queued are stored), then deletes the records that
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

  CLocalDatabase* database_;
  CDHCriticalSection lock_;
  std::string base_url_;
  std::string url_suffix_;
  plat::HANDLE thread_ = nullptr;
  std::atomic<plat::DWORD> thread_id_{0};
};

// A parameter value made safe to place after "&name=": every byte but letters, digits and
// "-._~" is percent-encoded, so '&', '=', '#', '%' and blanks inside the value survive.
std::wstring EncodePingbackValue(const std::wstring& value);

// Percent-encodes the bytes a URL does not allow (blanks, control and non-ASCII bytes, '#',
// '"', '<', '>', '\', '^', '`', '{', '|', '}' and a '%' that does not start an escape);
// escapes already present stay as they are.
std::string EncodeUrlBytes(const std::string& url);
