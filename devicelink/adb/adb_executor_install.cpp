// The adb runner: installing an APK and classifying what the install said.
#include "devicelink/adb/adb_arguments.h"
#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_output.h"
#include "devicelink/adb/adb_install_reasons.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/named/named_object.h"
#include "platform/base/text_case.h"
#include "platform/thread/thread.h"

namespace {

bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// Occurs after the first character.
bool ContainsLater(const std::wstring& text, const wchar_t* part) {
  // Only the first occurrence is looked at. In "Failure [INSTALL_FAILED_DEXOPT]" the code is found
  // at 9 and counts; a text that opens with the code gives 0 and does not.
  const size_t at = text.find(part);
  return at != std::wstring::npos && at > 0;
}

// Names tried for the copy of an APK before the APK itself is installed.
constexpr int kCopyNamesMax = 100;

// A copy of the APK, named after the tick count, in the program's private temporary folder
// (never beside the APK, in a folder of the person's); the APK itself when copying fails.
std::wstring PrivateCopy(const std::wstring& apk_path) {
  const std::wstring folder = CUtilityFuncs::GetAppDataPath(L"temp/");
  const std::wstring stem = std::to_wstring(plat::GetTickCount());
  for (int n = 0; n < kCopyNamesMax; ++n) {
    const std::wstring copy = folder + stem + (n == 0 ? L"" : L"-" + std::to_wstring(n)) + L".apk";
    // The last argument makes the copy fail when the name exists, so a file from another install
    // is not overwritten. With tick count 5000 the names run 5000.apk, 5000-1.apk and so on to
    // 5000-99.apk. An error other than an existing file ends the loop, since another name would
    // not cure it.
    if (plat::CopyFile(apk_path, copy, plat::TRUE)) return copy;
    if (plat::GetLastError() != static_cast<plat::DWORD>(plat::ERROR_FILE_EXISTS)) break;
  }
  return apk_path;
}

}  // namespace

bool CAdbExecutor::InstallApp(const std::wstring& apk_path, std::wstring& readable_out, const std::wstring& package,
                              int accept_unknown, const std::wstring& expected_version, plat::DWORD timeout_ms) {
  const std::string path = plat::WideToUtf8(apk_path);
  TraceLog("CAdbExecutor::InstallApp 1 %s\n", path.c_str());
  // False comes only from the stop event. A phone that has not reported its boot when the tries
  // run out still gets the install.
  if (!WaitForBoot()) {
    TraceLog("CAdbExecutor::InstallApp stopped while the phone boots\n");
    readable_out = kAdbTextTimeout;
    return false;
  }
  TraceLog("CAdbExecutor::InstallApp 2 %s\n", path.c_str());
  return InstallApp_Internal(apk_path, readable_out, package, accept_unknown, expected_version, timeout_ms);
}

bool CAdbExecutor::WaitForBoot() {
  // The event is manual-reset and found by name, so whoever opens the same name can signal it, and
  // it stays signalled for other waiters. Without an event the loop falls back to plain sleeping
  // and cannot be stopped early.
  const plat::HANDLE stop_event = plat::CreateEvent(nullptr, plat::TRUE, plat::FALSE, kStopAdbEventName);
  bool stopped = false;
  // The value is asked of the phone, not only taken from the last property query: an install at
  // the first connect comes before any such query and would wait out every try on a booted phone.
  for (int wait = 0; wait < kAdbBootWaitTries && !stopped; ++wait) {
    if (GetBootCompletedValue() == 1 || QueryBootCompleted() == 1) break;
    if (stop_event) {
      // The wait doubles as the pause between two tries, so a stop request takes effect at once
      // and not after the full interval.
      stopped = plat::WaitForSingleObject(stop_event, options_.boot_wait_ms) == plat::WAIT_OBJECT_0;
    } else {
      plat::Sleep(options_.boot_wait_ms);
    }
  }
  if (stop_event) plat::CloseHandle(stop_event);
  return !stopped;
}

bool CAdbExecutor::JudgeInstallOutput(const std::wstring& output, std::wstring& readable_out,
                                      const std::wstring& package, int accept_unknown,
                                      const std::wstring& expected_version) {
  // This must come before the reason lookup, whose table also holds this code and would turn it
  // into a failure.
  if (InstallFailureCode(output) == L"INSTALL_FAILED_ALREADY_EXISTS") return true;
  const std::wstring reason = FindInstallFailureReason(output);
  if (!reason.empty()) {
    readable_out = reason;
    return false;
  }
  if (HasSuccessLine(output)) return true;
  const std::wstring kept = output.size() >= kAdbUnknownReasonMax ? output.substr(0, kAdbUnknownReasonMax) : output;
  // The text is filled in before the verdict is known, so it may be set although true is returned;
  // InstallApp_Internal copies it only on failure.
  readable_out = kAdbUnknownReasonPrefix + kept;
  if (kept.empty()) return false;
  if (accept_unknown == 1) return true;
  const std::wstring trimmed = TrimText(kept);
  const size_t apk = trimmed.find(L".apk");
  // Goes on only when the first ".apk" is also the end of the text, as in "pkg:
  // /data/local/tmp/a.apk": a path was echoed but no verdict given, so the phone is asked instead.
  // The size check matters: for a three-character text without ".apk", 3 - 4 wraps to the largest
  // size_t, which equals npos, and the comparison would hold.
  if (package.empty() || trimmed.size() < 4 || apk != trimmed.size() - 4) return false;
  if (expected_version.empty()) return IsPackageInstalled(package);
  int code = 0;
  std::wstring name;
  return GetPackageVersion(package, code, name) == plat::S_OK && name == expected_version;
}

bool CAdbExecutor::InstallApp_Internal(const std::wstring& apk_path, std::wstring& readable_out,
                                       const std::wstring& package, int accept_unknown,
                                       const std::wstring& expected_version, plat::DWORD timeout_ms) {
  StartServer();
  const std::wstring install_path = PrivateCopy(apk_path);
  bool storage_retried = false;
  bool port_retried = false;
  bool success = false;
  // Each kind of retry has its own flag, so the install runs at most three times: once, once more
  // for storage and once more for the port.
  for (;;) {
    std::wstring output;
    RunOnDevice(L" install -r " + QuoteCommandArgument(TrimText(install_path)), timeout_ms, output);
    std::wstring reason;
    success = JudgeInstallOutput(output, reason, package, accept_unknown, expected_version);
    // A reason from a failed round stays in place when a later round succeeds, so callers must go
    // by the return value.
    if (!success) readable_out = reason;
    TraceLog("app_CAdbExecutor::InstallApp_Internal: %s\n",
             plat::WideToUtf8(L"packageName=" + package + L"&apkPath=" + apk_path + L"&newFilePath=" + install_path +
                              L"&readableError=" + reason + L"&result=" + output)
                 .c_str());
    // A full phone gets one more try with external storage preferred, unless the same output
    // already says that this storage is missing or failed.
    if (ContainsLater(output, L"INSTALL_FAILED_INSUFFICIENT_STORAGE") &&
        !Contains(output, L"INSTALL_FAILED_CONTAINER_ERROR") && !Contains(output, L"INSTALL_FAILED_MEDIA_UNAVAILABLE") &&
        !storage_retried) {
      storage_retried = true;
      SetInstallLocation(2);
      continue;
    }
    if (!success && AdbWaitedForDevice(output) && !port_retried) {
      port_retried = true;
      std::wstring name;
      // Another try is made only when KillPortOwner read the name of a process; otherwise nothing
      // is known to have changed.
      if (KillPortOwner(&name)) continue;
    }
    break;
  }
  // PrivateCopy hands back the caller's own path when copying failed; without this comparison the
  // user's APK would be deleted.
  if (!plat::EqualsIgnoringCase(install_path, apk_path)) plat::DeleteFile(install_path);
  if (storage_retried) SetInstallLocation(0);
  return success;
}
