#include "shell/update_check.h"

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"

namespace {

constexpr char kCheckVersionPage[] = "/checkVersion.htm";

}  // namespace

std::wstring UpdaterFileName(const std::wstring& download_url) {
  std::wstring url = download_url.substr(0, download_url.find_first_of(L"?#"));
  const size_t slash = url.rfind(L'/');
  if (slash == std::wstring::npos) return {};
  const std::wstring name = url.substr(slash + 1);
  if (name.empty() || name == L"." || name == L"..") return {};
  for (wchar_t c : name) {
    if (c < 0x20 || c == 0x7F || c == L'\\' || c == L'/' || c == L':') return {};
  }
  return name;
}

UpdateFetch DefaultUpdateFetch() {
  return [](std::string* answer) {
    const std::string base = plat::WideToUtf8(GetEndpoint(kEndpointUpdateCheck));
    if (base.empty()) return false;
    return HttpGet(base + kCheckVersionPage, *answer);
  };
}

bool FetchUpdateInfo(UpdateCheck* check, const UpdateFetch& fetch) {
  std::string body;
  if (!fetch(&body) || body.empty()) return false;
  CJsonUtility::ParseCheckVersionResult(body, &check->remote);
  return true;
}

bool CheckForUpdate(UpdateCheck* info, const UpdateFetch& fetch) {
  *info = UpdateCheck();
  UpdateCheck check;
  std::wstring value;
  if (CUtilityFuncs::ReadProductRegValue(L"Version", &value) && !value.empty()) {
    check.local_version = value;
  }
  value.clear();
  if (!CUtilityFuncs::ReadProductRegValue(L"InstallPath", &value) || value.empty()) return false;
  check.install_path = value;
  if (!FetchUpdateInfo(&check, fetch)) return false;
  if (CompareVersions(check.remote.Version, check.local_version) <= 0) return false;
  *info = check;
  return true;
}

std::wstring UpdaterCommandLine(const UpdateCheck& info, const std::wstring& command_line) {
  const std::wstring name = UpdaterFileName(info.remote.DownloadUrl);
  if (name.empty()) return {};
  return L"\"" + info.install_path + L"/" + name + L"\" /SILENT /EXTERNALPARA \"" + command_line + L"\"";
}

void RunUpdater(const UpdateCheck& info, const std::wstring& command_line, IUpdateDialog& dialog) {
  CUtilityFuncs::GetAppDataPath();
  if (!dialog.Run(info.remote, info.install_path + L"/")) return;
  const std::wstring name = UpdaterFileName(info.remote.DownloadUrl);
  if (name.empty()) {
    TraceLog("RunUpdater: the download URL names no file: %s\n",
             plat::WideToUtf8(info.remote.DownloadUrl).c_str());
    return;
  }
  const std::wstring path = info.install_path + L"/" + name;
  const std::wstring parameters = L" /SILENT /EXTERNALPARA \"" + command_line + L"\"";
  const std::wstring full = UpdaterCommandLine(info, command_line);
  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESHOWWINDOW;
  startup.wShowWindow = plat::SW_SHOWNORMAL;
  plat::PROCESS_INFORMATION process;
  if (plat::CreateProcess(nullptr, full.c_str(), plat::FALSE, 0, &startup, &process)) {
    plat::CloseHandle(process.hThread);
    plat::CloseHandle(process.hProcess);
  } else {
    CUtilityFuncs::RunUpdate(path, parameters);
  }
  if (CPingBack* ping = CPingBack::GetInstance()) ping->PostPingback(L"wendalapp.108.3?logtype=2", true);
}
