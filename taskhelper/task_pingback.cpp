/*
 * Builds the helper's statistics suffix from registry and machine values, and sends single records
 * that end in it. The suffix is kept in a process-wide string, so a send builds it only when no
 * earlier call did. Building also fills empty registry values, so a first send can write to the
 * registry too. A record that cannot go out is stored bare, without base URL or suffix.
 */
#include "taskhelper/task_pingback.h"

#include "foundation/base/trace_log.h"
#include "foundation/database/local_database.h"
#include "foundation/utility/machine_id.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/http_utils.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "taskhelper/task_constants.h"

namespace {

std::string g_url_suffix;

std::wstring ReadProductValue(const wchar_t* name) {
  std::wstring value;
  // The result is not checked: callers take an empty string as missing and fill in their own
  // value.
  CUtilityFuncs::ReadProductRegValue(name, &value);
  return value;
}

}  // namespace

std::string AppendPcidParam(const std::string& pcid) { return "&pcid=" + pcid; }

std::string BuildTaskUrlSuffix() {
  const std::string pcid = GetPCID();
  if (ReadProductValue(L"PCID").empty()) {
    CUtilityFuncs::WriteProductRegString(L"PCID", plat::MultiByteToWide(plat::CP_ACP, pcid));
  }
  std::wstring version = ReadProductValue(L"Version");
  if (version.empty()) version = kDefaultVersion;
  std::wstring channel = ReadProductValue(L"SetupChannel");
  if (channel.empty()) channel = kDefaultChannel;
  const std::string suffix = AppendPcidParam(pcid) + "&sys=" + kTaskSuffixSys +
                             "&os=" + kTaskSuffixOs +
                             "&ver=" + plat::WideToUtf8(version) +
                             "&iever=" + plat::WideToUtf8(GetIEVersion()) +
                             "&channel=" + plat::WideToUtf8(channel);
  // An existing value is kept even when the suffix built now differs, for example after a version
  // change; only g_url_suffix follows the change.
  if (ReadProductValue(L"PCIDNSIS").empty()) {
    CUtilityFuncs::WriteProductRegString(L"PCIDNSIS", plat::MultiByteToWide(plat::CP_ACP, suffix));
  }
  g_url_suffix = suffix;
  return suffix;
}

int RunSendPingback(const std::wstring& record) {
  CPingBack* sender = CPingBack::GetInstance();
  if (sender->GetBaseUrl().empty()) sender->LoadBaseUrl();
  if (g_url_suffix.empty()) BuildTaskUrlSuffix();
  const std::string url = EncodeUrlBytes(sender->GetBaseUrl() +
                                         plat::WideToUtf8(record) + g_url_suffix);
  std::string body;
  const bool sent =
      HasDefaultRoute() && HttpGet(url, body, std::int64_t{kPingbackTimeoutMs} * 1000);
  if (!sent) {
    // Without a database the unsent record is dropped, and the caller still gets 0.
    if (CLocalDatabase* database = CLocalDatabase::GetInstance()) database->AddPingback(record);
  }
  TraceLog("RunSendPingback: param[%s][%d]", plat::WideToUtf8(record).c_str(), sent ? 1 : 0);
  return 0;
}
