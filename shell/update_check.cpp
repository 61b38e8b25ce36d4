/*
 * Decides at start-up whether a newer program version is on offer and, if so, hands over to the
 * downloaded updater. CheckForUpdate reads the local version and install folder, lets the fetch
 * callback get the service's answer, and fills the caller's record only when the remote version
 * compares higher. RunUpdater takes that record, has the dialog put the file at
 * UpdaterDownloadPath and starts it from there. Its result tells the caller whether an updater is
 * now running.
 */
#include "shell/update_check.h"

#include "foundation/base/trace_log.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "foundation/web/ping_back.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/system/user_prompt.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"

namespace {

constexpr char kCheckVersionPage[] = "/checkVersion.htm";

}  // namespace

std::wstring UpdaterDownloadPath() { return CUtilityFuncs::GetAppDataPath(L"update/") + L"QuilmUpdate.run"; }

UpdateFetch DefaultUpdateFetch() {
  return [](std::string* answer) {
    const std::string url = EndpointUrl(kEndpointUpdateCheck, kCheckVersionPage);
    return !url.empty() && HttpGet(url, *answer);
  };
}

bool FetchUpdateInfo(UpdateCheck* check, const UpdateFetch& fetch) {
  std::string body;
  // An empty body counts as a failed fetch, so the parser gets only answers with some content.
  if (!fetch(&body) || body.empty()) return false;
  CJsonUtility::ParseCheckVersionResult(body, &check->remote);
  return true;
}

bool CheckForUpdate(UpdateCheck* info, const UpdateFetch& fetch) {
  *info = UpdateCheck();
  // The work goes into a local record, so a false return leaves the caller's record empty, not
  // half filled.
  UpdateCheck check;
  std::wstring value;
  // A missing version does not stop the check, it leaves local_version empty for the comparison; a
  // missing install folder ends it before the service is asked.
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

bool RunUpdater(const UpdateCheck& info, const std::wstring& command_line, IUpdateDialog& dialog) {
  const std::wstring updater = UpdaterDownloadPath();
  if (!dialog.Run(info.remote, updater)) {
    TraceLog("RunUpdater: no updater to run, the program starts as it is\n");
    return false;
  }
  const std::wstring parameters = L" /SILENT /EXTERNALPARA \"" + command_line + L"\"";
  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESHOWWINDOW;
  startup.wShowWindow = plat::SW_SHOWNORMAL;
  plat::PROCESS_INFORMATION process;
  bool started = plat::CreateProcess(nullptr, UpdaterCommandLine(updater, command_line).c_str(), plat::FALSE, 0,
                                     &startup, &process) != plat::FALSE;
  if (started) {
    // Closing the handles gives up only this process's references; the updater runs on.
    plat::CloseHandle(process.hThread);
    plat::CloseHandle(process.hProcess);
  } else {
    // The second way to start takes the path apart from its parameters, so these do not repeat the
    // quoted path.
    started = CUtilityFuncs::RunUpdate(updater, parameters);
  }
  if (!started) {
    TraceLog("RunUpdater: the updater did not start: %s\n", plat::WideToUtf8(updater).c_str());
    plat::MessageBox(nullptr, kUpdaterNotStartedText, kUpdaterNotStartedCaption, plat::MB_OK);
    return false;
  }
  // The updater replaces the services program's files: that program is asked to end now that
  // the updater runs, never before.
  if (const plat::HWND services = plat::FindWindow(kWorkerWndClass, nullptr)) {
    plat::PostMessage(services, plat::WM_CLOSE, 0, 0);
  }
  if (CPingBack* ping = CPingBack::GetInstance()) ping->PostPingback(L"wendalapp.108.3?logtype=2", true);
  return true;
}
