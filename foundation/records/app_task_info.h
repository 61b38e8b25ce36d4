// A download, install or uninstall task: an AppInfo plus the task queue's fields. The task id
// is the AppInfo's Key.
#pragma once

#include <string>
#include <string_view>

#include "foundation/records/app_info.h"
#include "platform/base/win_types.h"

// Task states.
constexpr int kTaskNew = 0;
constexpr int kTaskQueued = 3;
constexpr int kTaskDownloading = 4;
constexpr int kTaskPaused = 6;
constexpr int kTaskDownloadedNoDevice = 7;
constexpr int kTaskInstalling = 8;
constexpr int kTaskWaitInstall = 9;
// Rows of AppDownloadHistory in this state are never loaded.
constexpr int kTaskHidden = 12;
constexpr int kTaskUninstalling = 13;
constexpr int kTaskWaitUninstall = 14;

// What a task is for (Opt).
constexpr int kTaskOptUninstall = 1;
constexpr int kTaskOptInstall = 2;
constexpr int kTaskOptUpdate = 3;
constexpr int kTaskOptReinstall = 5;

struct AppTaskInfo : AppInfo {
  int State = kTaskNew;
  // Percent done; 100 for a local APK file.
  int Progress = 0;
  // Download rate in hundredths, as AppDownloadHistory keeps it beside the real Rate.
  int RateHundredths = 0;
  float Rate = 0.0f;
  // Device the task was queued for (DeviceID of AppDownloadHistory) and its name.
  std::wstring DeviceId;
  std::wstring DeviceName;
  // Shown in the download-task window's row; the failure reason there.
  std::wstring StatusText;
  // Local path of the downloaded or chosen APK.
  std::wstring ApkPath;
  // Local copy of the icon (IconPath of AppDownloadHistory).
  std::wstring IconPath;
  // Link the APK is fetched from; also the title of the task's download window.
  std::wstring DownloadUrl;
  // Where the task came from (InstallChannel of AppDownloadHistory).
  int InstallChannel = 0;
  // Set for a task loaded from the history.
  plat::BYTE FromHistory = 0;
  int Opt = 0;
  // 1 once a download of the task was handed to the download pool.
  int DownloadStarted = 0;
  plat::INT64 DownloadSize = 0;
  int Kind = 0;
  // Window told about the task's progress, if any (not owned).
  plat::HWND NotifyWindow = nullptr;
};

// Decimal text of a signed 64-bit value ("-1", "9223372036854775807").
std::wstring I64ToWString(plat::INT64 value);

// The task line of the logs: "name=" name "&id=" id "&packageName=" package name, then
// `inserted`, then "&apkPath=" APK path "&downloadUrl=" download URL.
std::wstring FormatTaskLine(const AppTaskInfo& task, std::wstring_view inserted = {});
// The task line with "&state=" + state after the package name.
std::wstring TaskLineWithState(const AppTaskInfo& task);
// The task line with "&opt=" + opt after the package name.
std::wstring TaskLineWithOpt(const AppTaskInfo& task);
