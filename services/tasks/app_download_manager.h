// The download end of the task queue: the download folder, and the download of one task's APK
// on a pool thread with its statistics and its events (0x8414 when it begins; 0x8408 and 0x8411
// when it succeeded; 0x8409 and 0x8417 when it failed).
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "platform/base/win_types.h"
#include "services/tasks/app_task_book.h"
#include "services/tasks/app_task_manager_types.h"

class CAppDownloadManager {
 public:
  // Whether a task other than id names an APK file (then it is neither taken nor deleted).
  using ApkInUse = std::function<bool(const std::wstring& path, plat::INT64 id)>;

  // The folder is the "DownloadFolder" setting, else the data folder's "download"; created.
  CAppDownloadManager(CAppTaskBook& book, ApkInUse apk_in_use);

  // A non-empty folder replaces the download folder (a trailing separator is ensured).
  void SetDownloadFolder(const std::wstring& folder);
  std::wstring DownloadFolder() const;

  // Pool thread: a task in state 3 becomes 4, gets its APK path when it has none, and is
  // downloaded. The path is a file the task makes (ClaimApkFile), so every task has a file of
  // its own and a file that was there is never replaced.
  void DownloadTask(const AppTaskPtr& task);
  // Creates the first free file "<base>.apk", "<base> (1).apk", ... of the download folder
  // that no other task names, empty, and gives its path; empty when none could be made.
  std::wstring ClaimApkFile(const std::wstring& base, plat::INT64 id);
  // Statistics, events and the download itself.
  void RunDownload(const AppTaskPtr& task);
  // The transfer into the task's APK path: S_OK, ERROR_CANCELLED (stopped through its window),
  // QUIL_E_DOWNLOAD_RUNNING (the URL or file is being fetched), E_INVALIDARG (no task, or a
  // package name that is no package name), E_FAIL (failed, or a size other than the task's).
  plat::HRESULT DownloadApk(const AppTaskPtr& task, plat::INT64 id, int notify_value);

  // True for an Android package name: dot-separated parts of a letter followed by letters,
  // digits and '_'. Only such a name becomes a file name.
  static bool IsPackageName(const std::wstring& name);

 private:
  CAppTaskBook& book_;
  ApkInUse apk_in_use_;
  mutable std::mutex folder_lock_;
  std::wstring folder_;
};
