/*
 * Runs an install from start to end: the package is started as a child process and waited for, the
 * recorded install path is read back from the registry, the services program is brought up and a
 * statistics record is sent. The silent install chains these steps and turns their results into an
 * exit code and a message. Between processes there are only exit codes, the registry value and the
 * services' mutex, so each step checks what the one before it left. Programs that must outlive the
 * setup go through StartDetached, while the package is a plain child that is ended on a time-out.
 */
#include "installer/setup_steps.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "installer/package/installed_programs.h"
#include "installer/package/package_contract.h"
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
  return plat::MillisecondsFromEnvironment(L"QUIL_INSTALL_TIMEOUT_MS", timeout_ms);
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Tells the person running the setup (standard error) and the log.
void Say(const std::string& text) {
  std::fprintf(stderr, "QuilmSetupEXE: %s\n", text.c_str());
  TraceLog("%s\n", text.c_str());
}

// Whether the services program's mutex is held by a live process: the desktop user's, when
// the setup runs as root for one (the services are started for that user).
bool ServicesRunning() {
  // A non-zero id means the setup acts for another user, whose mutex has to be looked up under
  // that id; the probe below would look as the current user.
  if (const plat::DWORD user = plat::GetDesktopUserId()) return plat::UserMutexExists(user, kServicesMutexName);
  // Probes by creating the mutex without owning it: ERROR_ALREADY_EXISTS means someone else has
  // it. The error is read before CloseHandle, which may change it, and the handle is closed so
  // that the next probe does not find this one's mutex.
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
  // No separator is added here, so the text from GetProgramFolder has to end in a slash.
  const std::wstring program = plat::GetProgramFolder() + plat::LinuxProgramName(file_name);
  std::wstring command_line = Quoted(program);
  if (!parameters.empty()) command_line += L" " + parameters;
  plat::STARTUPINFO startup;
  plat::PROCESS_INFORMATION info;
  if (!plat::CreateProcess(nullptr, command_line.c_str(), plat::FALSE, 0, &startup, &info)) {
    TraceLog("install package %s did not start\n", plat::WideToUtf8(program).c_str());
    // A package that did not start returns the defaults, ended false and STILL_ACTIVE, so to the
    // caller it looks like one that timed out.
    return run;
  }
  run.ended = plat::WaitForSingleObject(info.hProcess, InstallTimeout(timeout_ms)) == plat::WAIT_OBJECT_0;
  if (run.ended) {
    plat::GetExitCodeProcess(info.hProcess, &run.exit_code);
  } else {
    // A package cut short leaves no half-made program folder behind.
    plat::TerminateProcess(info.hProcess, kPackageFailed);
    // The package must be gone before its work folder is removed, or it could go on writing there.
    // The folder's name is derived from the process id, which is why info is still needed here.
    plat::WaitForSingleObject(info.hProcess, plat::INFINITE);
    if (!install_folder.empty()) plat::RemoveFolderTree(PackageWorkFolder(install_folder, info.dwProcessId));
  }
  plat::CloseHandle(info.hThread);
  plat::CloseHandle(info.hProcess);
  TraceLog("install package ended=%d exit=%lu\n", run.ended ? 1 : 0, static_cast<unsigned long>(run.exit_code));
  return run;
}

bool EnsureServicesStarted(const std::wstring& program_path, std::string* why) {
  std::string reason;
  // With a local text to point at, the code below can write the reason without testing for null.
  if (!why) why = &reason;
  // Asked before the mutex: with no desktop user the answer is false, whatever may already be
  // running.
  if (!DesktopUserKnown()) {
    *why = "the setup runs as root and no desktop user is named (" + WhyNoDesktopUser() +
           "), and the services never run as root; they start at the desktop user's next login";
    TraceLog("services not started: %s\n", why->c_str());
    return false;
  }
  if (ServicesRunning()) return true;
  const plat::HANDLE process = StartServicesProcessHidden(program_path);
  if (!process) {
    *why = "the services program " + plat::WideToUtf8(program_path) + " could not be started";
    TraceLog("%s\n", why->c_str());
    return false;
  }
  bool running = false;
  // Each round looks at the mutex first, then at whether the process has ended, then at the time.
  // With 50 ms a round and a limit of 15000 ms it sleeps 300 times before giving up; only the
  // sleeps are counted, so the real wait can be somewhat longer.
  for (plat::DWORD waited = 0; !running; waited += kServicesPollMs) {
    running = ServicesRunning();
    if (running) break;
    if (plat::WaitForSingleObject(process, 0) == plat::WAIT_OBJECT_0) {
      running = ServicesRunning();  // a second start that found the first one running
      plat::DWORD code = 0;
      plat::GetExitCodeProcess(process, &code);
      if (!running) *why = "the services program ended (exit code " + std::to_string(code) + ") before it came up";
      break;
    }
    if (waited >= kServicesStartWaitMs) {
      *why = "the services program did not come up within " + std::to_string(kServicesStartWaitMs / 1000) + " s";
      break;
    }
    plat::Sleep(kServicesPollMs);
  }
  // Closing the handle does not end the services program; after a time-out it may still come up
  // later.
  plat::CloseHandle(process);
  if (!running) TraceLog("services from %s: %s\n", plat::WideToUtf8(program_path).c_str(), why->c_str());
  return running;
}

plat::HANDLE StartServicesProcessHidden(const std::wstring& program_path) {
  if (program_path.empty()) return nullptr;
  plat::PROCESS_INFORMATION info;
  if (!StartDetached(program_path, &info)) return nullptr;
  // Only the process handle is handed on, so the thread's is closed here.
  plat::CloseHandle(info.hThread);
  return info.hProcess;
}

bool StartAtMediumIntegrity(const std::wstring& program_path) {
  plat::PROCESS_INFORMATION info;
  if (!StartDetached(program_path, &info)) return false;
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
  // The time is joined on with "&", so key must already carry a "?" part, as
  // "wendalapp.108.7?logtype=2" does.
  sender.RunSendPingback(key + PingbackParam(L"time", time_text));
}

std::wstring DefaultInstallFolder() {
  std::wstring folder;
  // plat::FALSE asks for the path without creating the folder.
  plat::SHGetSpecialFolderPath(&folder, plat::CSIDL_PROGRAM_FILES, plat::FALSE);
  return folder;
}

int SilentInstall() {
  const std::wstring folder = DefaultInstallFolder();
  // The package gets no arguments and picks its folder itself. The folder passed here serves only
  // the clean-up after a time-out, so it has to match the package's own default.
  const PackageRun run = RunInstallPackage(kInstallPackage, {}, kInstallTimeoutMs, folder);
  if (!run.ended) {
    Say("the install package did not start or did not end in time; nothing was installed");
    return 1;
  }
  if (run.exit_code != kPackageSucceeded) {
    Say("the install package failed (exit code " + std::to_string(run.exit_code) + "); see its message above");
    return 1;
  }
  std::wstring install_path;
  // The path is the one the package recorded, not the default folder, and the GUI program must
  // really be there: a good exit code alone is not taken as proof.
  if (!ReadInstallPath(&install_path) ||
      !plat::PathFileExists(install_path + L"/" + plat::LinuxProgramName(L"Quillmate.exe"))) {
    Say("the install package ended but the programs are not where it recorded them");
    return 1;
  }
  const std::wstring services = install_path + L"/" + plat::LinuxProgramName(L"QuilmServices.exe");
  // Preset for the case where the file is missing: && then skips EnsureServicesStarted, which
  // would otherwise fill in why.
  std::string why = "the services program is missing from " + plat::WideToUtf8(install_path);
  const bool running = plat::PathFileExists(services) && EnsureServicesStarted(services, &why);
  // Sent whether or not the services came up, since the install itself is done by now.
  SendPingbackNow(kStatSetupFinished);
  if (!running && !DesktopUserKnown()) {
    // The install itself succeeded; the services start at the person's next login.
    Say("installed into " + plat::WideToUtf8(install_path) + "; the services were not started: " + why);
    return 0;
  }
  if (!running) {
    // Here a desktop user is known, so services that do not run make the result 1 although the
    // programs stay installed.
    Say("installed into " + plat::WideToUtf8(install_path) + ", but " + why);
    return 1;
  }
  return 0;
}
