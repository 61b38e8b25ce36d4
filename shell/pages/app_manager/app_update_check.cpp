/*
 * Asks the update service about a batch of apps and writes its answer back into the same batch.
 * CheckForUpdates drives this: it has the JSON body built, converts it to UTF-8, posts it and
 * hands the reply to MergeUpdateAnswer. SelectTopApps stands apart and picks from an update list
 * the caller already holds. The functions keep no state between calls and work only on their
 * arguments.
 */
#include "shell/pages/app_manager/app_update_check.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "foundation/base/trace_log.h"
#include "foundation/json/json_utility.h"
#include "foundation/records/phone_info.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"

namespace {

std::wstring JsonString(const std::wstring& text) {
  std::wstring out = L"\"";
  for (const wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      out += L'\\';
      out += c;
    } else if (c < 0x20) {
      wchar_t escaped[8];
      std::swprintf(escaped, 8, L"\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + L"\"";
}

}  // namespace

bool SamePackage(const std::wstring& a, const std::wstring& b) {
  // Equal lengths keep b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

std::wstring BuildUpdateCheckBody(const std::list<AppInfo>& batch) {
  std::wstring body = L"{\"data\":[";
  bool first = true;
  for (const AppInfo& app : batch) {
    if (!first) body += L",";
    first = false;
    body += L"{\"packageName\":" + JsonString(app.PackageName) + L",\"versonCode\":" +
            std::to_wstring(app.VersionCode) + L", \"signkey\":" + JsonString(app.Signatures) +
            L",\"appType\":" + (app.IsSystem ? L"1" : L"2") + L"}";
  }
  return body + L"]}";
}

int MergeUpdateAnswer(const std::string& answer, std::list<AppInfo>* batch) {
  MobilePhoneInfo parsed;
  CJsonUtility::ParseAppUpdateList(answer, &parsed);
  int count = 0;
  for (AppInfo& app : *batch) {
    for (const auto& [name, update] : parsed.Updates) {
      if (!SamePackage(name, app.PackageName)) continue;
      app.AppId = update.AppId;
      app.CanUpdate = update.CanUpdate;
      app.IsPubkeyConflict = update.IsPubkeyConflict;
      app.SoftwareId = update.SoftwareId;
      app.MinSdk = update.MinSdk;
      app.LatestVersionName = update.LatestVersionName;
      // The first matching entry wins; later ones for the same package are ignored.
      break;
    }
    // Counts the flag whether or not the answer named the app, so one set before the call counts
    // too.
    if (app.CanUpdate) ++count;
  }
  return count;
}

int CheckForUpdates(std::list<AppInfo>* batch) {
  TraceLog("ThreadFillAppListUIByProxy start\n");
  if (batch->empty()) return 0;
  const std::wstring body = BuildUpdateCheckBody(*batch);
  TraceLog("DownloadAppInfoList begin\n");
  const std::string ansi = plat::WideToUtf8(body);
  std::string answer;
  const std::string url = EndpointUrl(kEndpointUpdateCheck, kUpdateCheckPath);
  HttpPost(answer, url, ansi, true, 0);
  if (answer.empty()) {
    TraceLog("DownloadAppInfoList error:%s\n", ansi.c_str());
    // Zero here means no reply came; CanUpdate flags set earlier stay in the batch.
    return 0;
  }
  const int count = MergeUpdateAnswer(AnsiToUTF8String(answer), batch);
  TraceLog("DownloadAppInfoList end:%d\n", count);
  return count;
}

std::vector<AppInfo> SelectTopApps(const std::vector<std::wstring>& names, const std::vector<AppInfo>& updates) {
  std::vector<AppInfo> top;
  for (const std::wstring& name : names) {
    for (const AppInfo& app : updates) {
      if (app.PackageName == name) top.push_back(app);
    }
  }
  // One match can grow to three apps and three matches to five, while four or more are returned
  // unpadded.
  if (top.empty() || top.size() >= 4) return top;
  int added = 0;
  for (const AppInfo& app : updates) {
    if (added == 2) break;
    if (app.IsSystem) continue;
    // Searches top as it grows, so a package listed twice in updates is added only once here.
    const bool present = std::any_of(top.begin(), top.end(), [&](const AppInfo& t) { return t.PackageName == app.PackageName; });
    if (present) continue;
    top.push_back(app);
    ++added;
  }
  return top;
}
