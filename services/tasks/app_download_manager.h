// The download end of the task queue: the download folder, and the download of one task's APK
// on a pool thread with its statistics and its events (0x8414 when it begins; 0x8408 and 0x8411
// when it succeeded; 0x8409 and 0x8417 when it failed).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "devicelink/download/download_file.h"
#include "platform/base/win_types.h"
#include "services/tasks/app_task_book.h"
#include "services/tasks/app_task_manager_types.h"

class CAppDownloadManager {
 public:
  // Whether a task other than id names an APK file (then it is neither taken nor deleted).
  using ApkInUse = std::function<bool(const std::wstring& path, plat::INT64 id)>;
  // Whether the queue is stopping (its downloads are stopped by it, not by the person).
  using Stopping = std::function<bool()>;

  // The folder is the "DownloadFolder" setting, else the data folder's "download"; created.
  // save_task stores a record whose download changed it.
  CAppDownloadManager(CAppTaskBook& book, ApkInUse apk_in_use, Stopping stopping, SaveTaskRow save_task);

  // A non-empty folder replaces the download folder (a trailing separator is ensured).
  void SetDownloadFolder(const std::wstring& folder);
  std::wstring DownloadFolder() const;

  // Pool thread: a task in state 3 becomes 4 and is downloaded into its own file. That file is
  // the one it made in this run and still holds, when its name is still the task's APK path;
  // else the task claims a new free name (ClaimApkFile) and starts from nothing. So every task
  // has a file of its own, and a file that was there is never written, replaced or removed.
  void DownloadTask(const AppTaskPtr& task);
  // Makes the first free file "<base>.apk", "<base> (1).apk", ... of the download folder that
  // no other task names, empty; null when none could be made or the folder is open to other
  // accounts.
  std::shared_ptr<CDownloadFile> ClaimApkFile(const std::wstring& base, plat::INT64 id);
  // Statistics, events and the download itself. A transfer stopped by no pause or cancel of the
  // task's own (nor the queue's stop) is reported as failed; a failed task loses its file.
  void RunDownload(const AppTaskPtr& task);
  // The transfer into the task's file: S_OK, ERROR_CANCELLED (stopped by its name),
  // QUIL_E_DOWNLOAD_RUNNING (the task's transfer runs), E_INVALIDARG (no task, no file, or a
  // package name that is no package name), E_FAIL (failed, or a size other than the task's).
  plat::HRESULT DownloadApk(const AppTaskPtr& task, plat::INT64 id);

  // The file the task holds leaves it: removed while its name is still the file's (true), or
  // nothing to remove (false: the task holds no file of this run).
  bool DiscardTaskFile(plat::INT64 id);
  // The task lets go of its file, which stays where it is (an installed app's APK).
  void ReleaseTaskFile(plat::INT64 id);

  // The name a task's transfer runs under: how its pause and cancel find it.
  static std::wstring TransferName(plat::INT64 id);
  // True for an Android package name: dot-separated parts of a letter followed by letters,
  // digits and '_'. Only such a name becomes a file name.
  static bool IsPackageName(const std::wstring& name);

 private:
  std::shared_ptr<CDownloadFile> TaskFile(plat::INT64 id);

  CAppTaskBook& book_;
  ApkInUse apk_in_use_;
  Stopping stopping_;
  SaveTaskRow save_task_;
  mutable std::mutex folder_lock_;
  std::wstring folder_;
  // The files tasks made in this run, held open between their transfers.
  std::mutex files_lock_;
  std::map<plat::INT64, std::shared_ptr<CDownloadFile>> files_;
};
