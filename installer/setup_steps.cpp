#include "installer/setup_steps.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "installer/package/install_package.h"
#include "installer/setup_defs.h"
#include "platform/base/code_page.h"
#include "platform/base/environment.h"
#include "platform/file/file_util.h"
#include "platform/file/folder_tree.h"
#include "platform/file/known_folders.h"
#include "platform/named/named_object.h"
#include "platform/process/process.h"
#include "platform/process/program_names.h"
#include "platform/thread/thread.h"

namespace {

constexpr plat::DWORD kServicesPollMs = 50;

plat::DWORD InstallTimeout(plat::DWORD timeout_ms) {
  std::wstring overridden;
  plat::GetEnvironmentVariable(L"QUIL_INSTALL_TIMEOUT_MS", &overridden);
  const long value = overridden.empty() ? 0 : std::wcstol(overridden.c_str(), nullptr, 10);
  return value > 0 ? static_cast<plat::DWORD>(value) : timeout_ms;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Whether the services program's mutex is held by a live process.
bool ServicesRunning() {
  const plat::HANDLE mutex = plat::CreateMutex(nullptr, plat::FALSE, kServicesMutexName);
  if (!mutex) return false;
  const bool existed = plat::GetLastError() == plat::ERROR_ALREADY_EXISTS;
  plat::CloseHandle(mutex);
  return existed;
}

}  // namespace

PackageRun RunInstallPackage(const std::wstring& file_name, const std::wstring& parameters,
                             plat::DWORD timeout_ms, const std::wstring& install_folder) {
  PackageRun run;
  const std::wstring program = plat::GetProgramFolder() + plat::LinuxProgramName(file_name);
  std::wstring command_line = Quoted(program);
  if (!parameters.empty()) command_line += L" " + parameters;
  plat::STARTUPINFO startup;
  plat::PROCESS_INFORMATION info;
  if (!plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &info)) {
    TraceLog("install package %s did not start\n", plat::WideToUtf8(program).c_str());
    return run;
  }
  run.ended = plat::WaitForSingleObject(info.hProcess, InstallTimeout(timeout_ms)) == plat::WAIT_OBJECT_0;
  if (run.ended) {
    plat::GetExitCodeProcess(info.hProcess, &run.exit_code);
  } else {
    // A package cut short leaves no half-made program folder behind.
    plat::TerminateProcess(info.hProcess, kPackageFailed);
    plat::WaitForSingleObject(info.hProcess, plat::INFINITE);
    if (!install_folder.empty()) plat::RemoveFolderTree(PackageWorkFolder(install_folder, info.dwProcessId));
  }
  plat::CloseHandle(info.hThread);
  plat::CloseHandle(info.hProcess);
  TraceLog("install package ended=%d exit=%lu\n", run.ended ? 1 : 0, static_cast<unsigned long>(run.exit_code));
  return run;
}

bool EnsureServicesStarted(const std::wstring& program_path) {
  if (ServicesRunning()) return true;
  if (!StartServicesProcessHidden(program_path)) return false;
  for (plat::DWORD waited = 0; waited < kServicesStartWaitMs; waited += kServicesPollMs) {
    if (ServicesRunning()) return true;
    plat::Sleep(kServicesPollMs);
  }
  TraceLog("services did not come up: %s\n", plat::WideToUtf8(program_path).c_str());
  return false;
}

bool StartServicesProcessHidden(const std::wstring& program_path) {
  if (program_path.empty()) return false;
  return StartAtMediumIntegrity(program_path);
}

bool StartAtMediumIntegrity(const std::wstring& program_path) {
  plat::STARTUPINFO startup;
  startup.dwFlags = plat::STARTF_USESHOWWINDOW;
  plat::PROCESS_INFORMATION info;
  const std::wstring command_line = Quoted(program_path);
  if (!plat::CreateProcessAsDesktopUser(command_line.c_str(), &startup, &info)) return false;
  plat::CloseHandle(info.hThread);
  plat::CloseHandle(info.hProcess);
  return true;
}

bool ReadInstallPath(std::wstring* path) {
  return CUtilityFuncs::ReadProductRegValue(kRegInstallPath, path) && !path->empty();
}

void SendPingbackNow(const std::wstring& key) {
  std::wstring time_text;
  CUtilityFuncs::FormatFileNameTime(std::time(nullptr), &time_text);
  CPingBack sender(nullptr);
  sender.BuildUrlSuffix();
  sender.LoadBaseUrl();
  sender.RunSendPingback(key + PingbackParam(L"time", time_text));
}

std::wstring DefaultInstallFolder() {
  std::wstring folder;
  plat::SHGetSpecialFolderPath(&folder, plat::CSIDL_PROGRAM_FILES, plat::FALSE);
  return folder;
}

int SilentInstall() {
  const std::wstring folder = DefaultInstallFolder();
  const PackageRun run = RunInstallPackage(kInstallPackage, {}, kInstallTimeoutMs, folder);
  std::wstring install_path;
  const bool installed = run.succeeded() && ReadInstallPath(&install_path) &&
                         plat::PathFileExists(install_path + L"/" + plat::LinuxProgramName(L"Quillmate.exe"));
  if (!installed) {
    TraceLog("silent install failed\n");
    return 1;
  }
  const std::wstring services = install_path + L"/" + plat::LinuxProgramName(L"QuilmServices.exe");
  if (plat::PathFileExists(services)) EnsureServicesStarted(services);
  SendPingbackNow(kStatSetupFinished);
  return 0;
}
