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
#include "platform/code_page.h"
#include "platform/thread.h"

namespace {

constexpr std::int64_t kFetchTimeoutMicroseconds = 10 * 1000 * 1000;

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void AppendEscape(unsigned char byte, std::string* out) {
  *out += '%';
  *out += kHexDigits[byte >> 4];
  *out += kHexDigits[byte & 0x0F];
}

// GET of the URL, bounded in time, so Stop never waits long for a send in flight.
bool FetchUrl(const std::string& url, std::string* body) {
  std::string received;
  const bool fetched = HttpGet(url, received, kFetchTimeoutMicroseconds);
  if (fetched && body != nullptr) {
    *body = std::move(received);
  }
  return fetched;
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

std::string EncodeUrlBytes(const std::string& url) {
  static constexpr char kNotAllowed[] = "#\"<>\\^`{|}";
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    const bool escape_start = byte == '%' && i + 2 < url.size() && IsHex(url[i + 1]) &&
                              IsHex(url[i + 2]);
    if (byte <= 0x20 || byte >= 0x7F || (byte == '%' && !escape_start) ||
        std::strchr(kNotAllowed, byte) != nullptr) {
      AppendEscape(byte, &out);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::wstring EncodePingbackValue(const std::wstring& value) {
  std::string out;
  for (const char c : plat::WideToUtf8(value)) {
    const auto byte = static_cast<unsigned char>(c);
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

CPingBack::CPingBack() : CPingBack(CLocalDatabase::GetInstance()) {}

CPingBack::CPingBack(CLocalDatabase* database) : database_(database) {}

CPingBack::~CPingBack() {
  if (thread_ != nullptr) {
    Stop();
  }
}

void CPingBack::Start() {
  CUtilityFuncs::InitSystemInfo();
  BuildUrlSuffix();
  LoadBaseUrl();
  plat::DWORD thread_id = 0;
  thread_ = plat::CreateThread(&CPingBack::SenderThreadProc, this, &thread_id);
  if (thread_ != nullptr) {
    thread_id_ = thread_id;
  }
  ResendStoredPingbacks();
}

void CPingBack::Stop() {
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
    database_->DeleteSentPingbacks();
  }
}

int CPingBack::PostPingback(const std::wstring& record, bool add_time) {
  std::wstring text = record;
  if (add_time) {
    std::wstring time_text;
    CUtilityFuncs::FormatFileNameTime(std::time(nullptr), &time_text);
    text += L"&time=" + time_text;
  }
  auto* buffer = new wchar_t[text.size() + 32]();
  std::wmemcpy(buffer, text.c_str(), text.size());
  const plat::DWORD thread_id = thread_id_;
  const plat::BOOL posted =
      thread_id != 0 && plat::PostThreadMessage(thread_id, kMsgSendPingback,
                                                reinterpret_cast<plat::WPARAM>(buffer), 0);
  if (!posted) {
    delete[] buffer;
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
      "&iever=" + plat::WideToMultiByte(plat::CP_ACP, GetIEVersion()) +
      "&channel=" + plat::WideToUtf8(channel);
  if (ReadProductValue(L"PCIDNSIS").empty()) {
    CUtilityFuncs::WriteProductRegString(L"PCIDNSIS", plat::Utf8ToWide(suffix));
  }
  CDHAutoLock lock(&lock_);
  url_suffix_ = suffix;
}

void CPingBack::LoadBaseUrl() {
  std::string base_url;
  const std::string config_host = plat::WideToUtf8(GetEndpoint(kEndpointStatisticsConfig));
  std::string body;
  if (!config_host.empty() && FetchUrl(config_host + kPingbackConfigPath, &body) && !body.empty()) {
    const size_t open = body.find('[');
    const size_t close = body.find(']');
    if (open != std::string::npos && close != std::string::npos && open < close) {
      base_url = body.substr(open + 1, close - open - 1);
    }
  }
  if (base_url.empty()) {
    base_url = plat::WideToUtf8(GetEndpoint(kEndpointStatistics));
  }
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
  return EncodeUrlBytes(GetBaseUrl() + plat::WideToMultiByte(plat::CP_ACP, record) +
                        GetUrlSuffix());
}

void CPingBack::RunSendPingback(const std::wstring& record) {
  const bool sent = FetchUrl(BuildUrl(record), nullptr);
  if (!sent && database_ != nullptr) {
    database_->AddPingback(record);
  }
  TraceLog("RunSendPingback: param[%s][%d]", plat::WideToUtf8(record).c_str(), sent ? 1 : 0);
}

void CPingBack::RunSendPingbackTest(const std::wstring& record) {
  const std::string url = BuildUrl(record);
  const bool reached = FetchUrl(RootOf(GetBaseUrl()), nullptr);
  if (!reached && database_ != nullptr) {
    database_->AddPingback(record);
  }
  TraceLog("RunSendPingbackTest: url[%s][%d]", url.c_str(), reached ? 1 : 0);
}

plat::DWORD CPingBack::SenderThreadProc(void* parameter) {
  auto* self = static_cast<CPingBack*>(parameter);
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message != kMsgSendPingback && msg.message != kMsgSendPingbackTest) {
      continue;
    }
    const std::unique_ptr<wchar_t[]> record(reinterpret_cast<wchar_t*>(msg.wParam));
    if (msg.message == kMsgSendPingback) {
      self->RunSendPingback(record.get());
    } else {
      self->RunSendPingbackTest(record.get());
    }
  }
  // Records still queued when the thread was told to end are kept for the next start.
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
    if (msg.message == kMsgSendPingback || msg.message == kMsgSendPingbackTest) {
      const std::unique_ptr<wchar_t[]> record(reinterpret_cast<wchar_t*>(msg.wParam));
      if (self->database_ != nullptr) {
        self->database_->AddPingback(record.get());
      }
    }
  }
  return 0;
}
