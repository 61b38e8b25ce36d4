#include "shell/update_check.h"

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

std::wstring UpdaterDownloadPath() { return CUtilityFuncs::GetAppDataPath(L"update/") + L"QuilmUpdate.run"; }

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

std::wstring UpdaterCommandLine(const std::wstring& updater, const std::wstring& command_line) {
  return L"\"" + updater + L"\" /SILENT /EXTERNALPARA \"" + command_line + L"\"";
}

void RunUpdater(const UpdateCheck& info, const std::wstring& command_line, IUpdateDialog& dialog) {
  const std::wstring updater = UpdaterDownloadPath();
  if (!dialog.Run(info.remote, updater)) return;
  const std::wstring parameters = L" /SILENT /EXTERNALPARA \"" + command_line + L"\"";
  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESHOWWINDOW;
  startup.wShowWindow = plat::SW_SHOWNORMAL;
  plat::PROCESS_INFORMATION process;
  if (plat::CreateProcess(nullptr, UpdaterCommandLine(updater, command_line).c_str(), plat::FALSE, 0, &startup,
                          &process)) {
    plat::CloseHandle(process.hThread);
    plat::CloseHandle(process.hProcess);
  } else {
    CUtilityFuncs::RunUpdate(updater, parameters);
  }
  if (CPingBack* ping = CPingBack::GetInstance()) ping->PostPingback(L"wendalapp.108.3?logtype=2", true);
}
