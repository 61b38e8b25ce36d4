// Keeps the phone-side store app current: asks the update-check service for the newest
// package, then installs the shipped package when it is valid and at least as new, else the
// downloaded one when its MD5 matches the service's, else the shipped one as the fallback.
// One updater runs at a time; Stop ends it with the program.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/base/win_types.h"

inline constexpr wchar_t kShippedStoreApk[] = L"appcenter4android_702876.apk";
inline constexpr wchar_t kDownloadedStoreApk[] = L"appcenter4android.apk";

class CStoreAppUpdater {
 public:
  // Hands the chosen package to the installer (the silent installer in the programs).
  using InstallFn = std::function<void(const std::wstring& apk_path)>;

  // Starts the updater thread; false when one already runs or the thread cannot start.
  static bool Start(InstallFn install);
  // Asks a running updater to stop, aborts its transfer and joins it.
  static void Stop();

  // The updater's steps on the calling thread (the thread's body).
  static void Run(const InstallFn& install, const std::atomic<bool>& stop);
  // The MD5 the service gave in its download URL (32 characters after "&md5="); empty when
  // there is none.
  static std::string ExpectedMd5(const std::string& download_url);
  // True when the file's MD5 (lowercase hex) equals expected; false for an empty expectation.
  static bool FileMatchesMd5(const std::wstring& path, const std::string& expected);

 private:
  static plat::DWORD ThreadProc(void* parameter);
};
