/*
 * Sends short records to a statistics server as GET requests from a thread of its own, with the
 * local database as the fallback store. PostPingback puts a record into that thread's message
 * queue; the thread joins base URL, record and suffix into one URL and fetches it. A record that
 * cannot be posted or sent goes into the database, when there is one, and Start posts the stored
 * ones again. Start must come before Stop, which ends the thread; lock_ guards the base URL and
 * suffix that both threads use.
 */
#include "foundation/web/ping_back.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "foundation/database/local_database.h"
#include "foundation/utility/machine_id.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendEscape(unsigned char byte, std::string* out) {
  *out += '%';
  *out += kHexDigits[byte >> 4];
  *out += kHexDigits[byte & 0x0F];
}

std::wstring ReadProductValue(const wchar_t* name) {
  std::wstring value;
  CUtilityFuncs::ReadProductRegValue(name, &value);
  return value;
}

// "scheme://host[:port]/" of a URL; empty when it has no host.
std::string RootOf(const std::string& url) {
  const size_t host = url.find("://");
  if (host == std::string::npos) {
    return {};
  }
  const size_t path = url.find('/', host + 3);
  return (path == std::string::npos ? url : url.substr(0, path)) + "/";
}

}  // namespace

std::wstring EncodePingbackValue(std::wstring_view value) {
  std::string out;
  for (const char c : plat::WideToUtf8(value)) {
    const auto byte = static_cast<unsigned char>(c);
    // Works on UTF-8 bytes, so one non-ASCII character becomes several escapes. '&' turns into
    // "%26" and cannot start a new parameter; '%' turns into "%25", which EncodeUrlBytes in
    // BuildUrl later leaves alone.
    const bool unreserved = (byte < 0x80 && std::isalnum(byte) != 0) || byte == '-' ||
                            byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      AppendEscape(byte, &out);
    }
  }
  return plat::Utf8ToWide(out);
}

std::wstring PingbackParam(std::wstring_view name, std::wstring_view value) {
  return L"&" + std::wstring(name) + L"=" + EncodePingbackValue(value);
}

CPingBack::CPingBack() : CPingBack(CLocalDatabase::GetInstance()) {}

CPingBack::CPingBack(CLocalDatabase* database, std::int64_t fetch_timeout_us)
    : database_(database), fetch_timeout_us_(fetch_timeout_us) {}

// GET of the URL, bounded in time, so Stop never waits long for a send in flight.
bool CPingBack::FetchUrl(const std::string& url, std::string* body) {
  std::string received;
  const bool fetched = HttpGet(url, received, fetch_timeout_us_);
  if (fetched && body != nullptr) {
    *body = std::move(received);
  }
  return fetched;
}

CPingBack::~CPingBack() {
  if (thread_ != nullptr) {
    Stop();
  }
}

// The order matters: suffix and base URL are ready before the thread can send, stopping_ is
// cleared before it reads the flag, and stored records are posted only once thread_id_ is set.
// LoadBaseUrl may fetch on the calling thread, so this call can block for that long.
void CPingBack::Start() {
  CUtilityFuncs::InitSystemInfo();
  BuildUrlSuffix();
  LoadBaseUrl();
  stopping_ = false;
  plat::DWORD thread_id = 0;
  thread_ = plat::CreateThread(&CPingBack::SenderThreadProc, this, &thread_id);
  if (thread_ != nullptr) {
    thread_id_ = thread_id;
  }
  ResendStoredPingbacks();
}

void CPingBack::Stop() {
  // Set before the quit message: records queued ahead of it are then stored instead of sent. With
  // ten queued behind a fetch in flight, the wait covers that one fetch and ten database writes,
  // not ten more fetches.
  stopping_ = true;
  const plat::DWORD thread_id = thread_id_.exchange(0);
  if (thread_id != 0) {
    plat::PostThreadMessage(thread_id, plat::WM_QUIT, 0, 0);
  }
  if (thread_ != nullptr) {
    plat::WaitForSingleObject(thread_, plat::INFINITE);
    plat::CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (database_ != nullptr) {
    // Runs after the join, when the sender thread can no longer be writing records.
    database_->DeleteSentPingbacks();
  }
}

int CPingBack::PostPingback(const std::wstring& record, bool add_time) {
  std::wstring text = record;
  if (add_time) {
    std::wstring time_text;
    CUtilityFuncs::FormatFileNameTime(std::time(nullptr), &time_text);
    // The time is added when the record is posted, so one that waits in the database keeps its
    // first time; resending passes add_time false and adds no second one.
    text += PingbackParam(L"time", time_text);
  }
  // make_unique zero-fills the array, so the copied text is terminated although only its own
  // characters are copied.
  auto buffer = std::make_unique<wchar_t[]>(text.size() + 32);
  std::wmemcpy(buffer.get(), text.c_str(), text.size());
  const bool posted = plat::PostThreadObject(thread_id_.load(), kMsgSendPingback, 0, std::move(buffer));
  if (!posted) {
    if (database_ != nullptr) {
      database_->AddPingback(text);
    }
  }
  TraceLog("AP: url[%s][%d]", plat::WideToUtf8(text).c_str(), posted);
  return 0;
}

void CPingBack::ResendStoredPingbacks() {
  if (database_ == nullptr) {
    return;
  }
  std::vector<std::wstring> records;
  database_->GetPingbackInfo(&records);
  for (const auto& record : records) {
    PostPingback(record, false);
  }
}

void CPingBack::BuildUrlSuffix() {
  const std::string pcid = GetPCID();
  if (ReadProductValue(L"PCID").empty()) {
    CUtilityFuncs::WriteProductRegString(L"PCID", plat::MultiByteToWide(plat::CP_ACP, pcid));
  }
  std::wstring version = ReadProductValue(L"Version");
  if (version.empty()) {
    version = kDefaultVersion;
  }
  std::wstring channel = ReadProductValue(L"SetupChannel");
  if (channel.empty()) {
    channel = kDefaultChannel;
  }
  const std::string suffix =
      "&pcid=" + pcid + "&sys=" + std::to_string(CUtilityFuncs::GetWindowsVersionCode()) +
      "&os=" + std::to_string(CUtilityFuncs::GetWindowsBitness()) +
      "&ver=" + plat::WideToUtf8(version) +
      "&iever=" + plat::WideToUtf8(GetIEVersion()) +
      "&channel=" + plat::WideToUtf8(channel);
  if (ReadProductValue(L"PCIDNSIS").empty()) {
    CUtilityFuncs::WriteProductRegString(L"PCIDNSIS", plat::Utf8ToWide(suffix));
  }
  CDHAutoLock lock(&lock_);
  url_suffix_ = suffix;
}

void CPingBack::LoadBaseUrl() {
  std::string base_url;
  const std::string config_url = EndpointUrl(kEndpointStatisticsConfig, kPingbackConfigPath);
  std::string body;
  if (!config_url.empty() && FetchUrl(config_url, &body) && !body.empty()) {
    const size_t open = body.find('[');
    const size_t close = body.find(']');
    // For "x[abc]y" the brackets are at 1 and 5, and the 3 characters from 2 on give "abc". An
    // empty pair "[]" leaves base_url empty and so leads to the configured endpoint.
    if (open != std::string::npos && close != std::string::npos && open < close) {
      base_url = body.substr(open + 1, close - open - 1);
    }
  }
  if (base_url.empty()) {
    base_url = plat::WideToUtf8(GetEndpoint(kEndpointStatistics));
  }
  // Taken only after the fetch, so readers of the base URL do not wait for the network.
  CDHAutoLock lock(&lock_);
  base_url_ = base_url;
}

std::string CPingBack::GetBaseUrl() {
  CDHAutoLock lock(&lock_);
  return base_url_;
}

std::string CPingBack::GetUrlSuffix() {
  CDHAutoLock lock(&lock_);
  return url_suffix_;
}

std::string CPingBack::BuildUrl(const std::wstring& record) {
  if (GetBaseUrl().empty()) {
    LoadBaseUrl();
  }
  if (GetUrlSuffix().empty()) {
    BuildUrlSuffix();
  }
  // A '#' left in a record is text, not the start of a fragment.
  return EncodeUrlBytes(GetBaseUrl() + plat::WideToUtf8(record) +
                            GetUrlSuffix(),
                        "#");
}

void CPingBack::RunSendPingback(const std::wstring& record) {
  const bool sent = FetchUrl(BuildUrl(record), nullptr);
  if (!sent && database_ != nullptr) {
    // Stores the bare record without base URL and suffix; the next start builds its URL with the
    // values valid then.
    database_->AddPingback(record);
  }
  TraceLog("RunSendPingback: param[%s][%d]", plat::WideToUtf8(record).c_str(), sent ? 1 : 0);
}

void CPingBack::RunSendPingbackTest(const std::wstring& record) {
  const std::string url = BuildUrl(record);
  // Fetches only the server's root, so the record itself is not sent; the full URL is built for
  // the log line.
  const bool reached = FetchUrl(RootOf(GetBaseUrl()), nullptr);
  if (!reached && database_ != nullptr) {
    database_->AddPingback(record);
  }
  TraceLog("RunSendPingbackTest: url[%s][%d]", url.c_str(), reached ? 1 : 0);
}

plat::DWORD CPingBack::SenderThreadProc(void* parameter) {
  auto* self = static_cast<CPingBack*>(parameter);
  plat::MSG msg;
  // WM_QUIT makes GetMessage return 0 and an error gives -1; both end the loop.
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message != kMsgSendPingback && msg.message != kMsgSendPingbackTest) {
      continue;
    }
    // Takes over the buffer PostPingback released into the message, so it is freed at the end of
    // this pass whichever branch runs.
    const auto record = plat::TakePostedObject<wchar_t[]>(msg.lParam);
    if (self->stopping_) {
      // The program is ending: what is left waits for the next start.
      if (self->database_ != nullptr) self->database_->AddPingback(record.get());
    } else if (msg.message == kMsgSendPingback) {
      self->RunSendPingback(record.get());
    } else {
      self->RunSendPingbackTest(record.get());
    }
  }
  // Records still queued when the thread was told to end are kept for the next start.
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
    if (msg.message == kMsgSendPingback || msg.message == kMsgSendPingbackTest) {
      const auto record = plat::TakePostedObject<wchar_t[]>(msg.lParam);
      if (self->database_ != nullptr) {
        self->database_->AddPingback(record.get());
      }
    }
  }
  return 0;
}
