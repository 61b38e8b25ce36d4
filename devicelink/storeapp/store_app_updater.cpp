/*
 * Chooses and installs a store package on one background thread. Start and Stop manage that thread
 * through a single process-wide state under a mutex, while the thread itself reads the installer
 * and the stop flag without the lock. Run does the work in order: ask the service, judge the
 * shipped package, then try the already downloaded file, a new download and finally the shipped
 * package again.
 */
#include "devicelink/storeapp/store_app_updater.h"

#include <memory>

#include "devicelink/adb/apk_info.h"
#include "devicelink/store_app_digest.h"
#include "devicelink/download/update_client.h"
#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"
#include "platform/file/locked_file.h"
#include "platform/thread/thread.h"

namespace {

constexpr char kMd5Marker[] = "&md5=";
constexpr std::size_t kMd5Length = 32;
constexpr plat::DWORD kStopWaitMs = 120000;

struct Updater {
  // Serializes Start and Stop; the worker never takes it, so Stop can hold it while waiting.
  std::mutex lock;
  plat::HANDLE thread = nullptr;
  std::atomic<bool> stop{false};
  CStoreAppUpdater::InstallFn install;
};

Updater& State() {
  static Updater updater;
  return updater;
}

}  // namespace

std::string CStoreAppUpdater::ExpectedMd5(const std::string& download_url) {
  const auto at = download_url.find(kMd5Marker);
  // sizeof counts the terminating zero, hence the - 1. In an 80-character URL with the marker at
  // 43, 80 - 43 - 5 leaves exactly 32 characters and passes; at 44 only 31 remain.
  if (at == std::string::npos || download_url.size() - at - (sizeof kMd5Marker - 1) < kMd5Length) {
    return {};
  }
  return download_url.substr(at + sizeof kMd5Marker - 1, kMd5Length);
}

bool CStoreAppUpdater::FileMatchesMd5(const std::wstring& path, const std::string& expected) {
  if (expected.empty()) return false;
  const auto bytes = plat::ReadWholeFile(plat::WideToUtf8(path));
  if (!bytes) return false;
  std::string digest;
  Md5Hex(*bytes, digest);
  // The comparison is case-sensitive, so an expected digest in uppercase hex does not match.
  return !digest.empty() && digest == expected;
}

void CStoreAppUpdater::Run(const InstallFn& install, const std::atomic<bool>& stop) {
  const std::wstring new_apk = CUtilityFuncs::GetAppDataPath() + kDownloadedStoreApk;
  const std::wstring shipped_apk = plat::GetProgramFolder() + kShippedStoreApk;

  StoreAppUpdateInfo reply;
  // The result is not needed: after a failed check version_code stays 0, so a valid shipped
  // package wins below.
  CheckStoreAppUpdate("1", &reply, &stop);
  const std::string expected = ExpectedMd5(reply.download_url);
  if (expected.empty()) TraceLog("fail to get file md5 from service.");

  ApkInfo shipped_info;
  const int shipped_version = GetApkInfo(shipped_apk, &shipped_info) ? shipped_info.version_code : 0;
  TraceLog("default apk version:%d", shipped_version);
  const bool shipped_valid = FileMatchesMd5(shipped_apk, kShippedStoreAppDigest);

  auto install_apk = [&](const std::wstring& path) {
    TraceLog("to install apk:%s", plat::WideToUtf8(path).c_str());
    // Checked again right before the install, so a stop during hashing or download also blocks the
    // fallback.
    if (install && !stop.load()) install(path);
  };
  // Equal versions favour the shipped package, which needs no download.
  if (shipped_valid && shipped_version >= reply.version_code) {
    TraceLog("default is new.");
    return install_apk(shipped_apk);
  }
  // A matching file left by an earlier run saves the download.
  if (FileMatchesMd5(new_apk, expected)) {
    TraceLog("new apk is ok.");
    return install_apk(new_apk);
  }
  if (stop.load()) return;
  if (HttpFetchToFile(reply.download_url, new_apk, &stop)) {
    TraceLog("succeed to download appcenter.");
    if (FileMatchesMd5(new_apk, expected)) {
      TraceLog("succeed to download new apk.");
      return install_apk(new_apk);
    }
    TraceLog("fail to validate md5 of downloaded file.");
  }
  if (shipped_valid) return install_apk(shipped_apk);
  TraceLog("fail to get app.");
}

plat::DWORD CStoreAppUpdater::ThreadProc(void*) {
  Updater& updater = State();
  // Nothing the web sends ends the program: a failure ends only this check.
  try {
    Run(updater.install, updater.stop);
  } catch (const std::exception& error) {
    TraceLog("store app update failed: %s", error.what());
  } catch (...) {
    TraceLog("store app update failed.");
  }
  return 0;
}

bool CStoreAppUpdater::Start(InstallFn install) {
  Updater& updater = State();
  std::lock_guard guard(updater.lock);
  if (updater.thread) {
    plat::DWORD code = 0;
    // A finished thread keeps its handle until it is joined here or in Stop; ThreadProc returns 0,
    // which can't be mistaken for STILL_ACTIVE.
    if (plat::GetExitCodeThread(updater.thread, &code) && code == plat::STILL_ACTIVE) return false;
    plat::WaitForSingleObject(updater.thread, plat::INFINITE);
    plat::CloseHandle(updater.thread);
    updater.thread = nullptr;
  }
  // The flag and installer must be set before the thread is created, since it reads both at once.
  updater.stop.store(false);
  updater.install = std::move(install);
  updater.thread = plat::CreateThread(&CStoreAppUpdater::ThreadProc, nullptr, nullptr);
  return updater.thread != nullptr;
}

void CStoreAppUpdater::Stop() {
  Updater& updater = State();
  std::lock_guard guard(updater.lock);
  if (!updater.thread) return;
  // Set before the wait, so that a running transfer aborts instead of using up the wait.
  updater.stop.store(true);
  plat::WaitForSingleObject(updater.thread, kStopWaitMs);
  plat::CloseHandle(updater.thread);
  updater.thread = nullptr;
}
