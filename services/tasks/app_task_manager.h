// The services program's queue of app tasks: downloads of store APKs (the task map, served by
// a download pool of 4), installs onto the phone (the install list) and uninstalls (the
// uninstall list), each list served one task at a time by a polling thread. Commands arrive
// through HandleCommand: from the worker window's thread (the GUI's commands, the results of
// downloads and installs), from download threads (the size report) and from the install
// thread (no phone for a due install).
//
// Task records are shared (AppTaskPtr): a container may drop a record while a download or an
// install still uses it. Every field of a record is read and changed under the task book's
// lock (CAppTaskBook), which the queue and its two helpers share. Every state that must outlive the process is in kv.db before the event
// that announces it goes out; the passing states (4 downloading, 8 installing) are stored as
// the states they come back to (3, 9), so a killed program resumes every task.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"
#include "foundation/records/app_task_info.h"
#include "platform/thread/thread.h"
#include "services/tasks/app_download_manager.h"
#include "services/tasks/app_operator_manager.h"
#include "services/tasks/app_task_book.h"
#include "services/tasks/task_icon_fetcher.h"

namespace Poco {
class ThreadPool;
}

class CTaggedMsgParser;
class CTaggedMsgBuilder;

// Polling of the three threads: each waits for work (a task queued, a download ended, an
// install answered) or the stop event, at most poll_wait_ms, and sleeps poll_sleep_ms after a
// wait that no work ended. An install handed to the ADB manager without a result within
// install_result_ms ends failed (the longest install adb runs, with its retries, is shorter).
struct AppTaskTiming {
  plat::DWORD poll_wait_ms = 1000;
  plat::DWORD poll_sleep_ms = 50;
  plat::DWORD install_result_ms = 20 * 60 * 1000;
};

// The timing above, the wait replaced by QUIL_TASK_POLL_MS when that is set (tests).
AppTaskTiming AppTaskTimingFromEnvironment();

class CAppTaskManager : public CDHSingleton<CAppTaskManager> {
 public:
  static constexpr int kDownloadThreads = 4;

  explicit CAppTaskManager(const AppTaskTiming& timing = AppTaskTimingFromEnvironment());
  // Stops the threads when StopThreads was not called.
  ~CAppTaskManager();
  CAppTaskManager(const CAppTaskManager&) = delete;
  CAppTaskManager& operator=(const CAppTaskManager&) = delete;

  // Starts the download, install and uninstall threads and the download pool; once.
  void StartThreads();
  // Ends the three threads, stops every running download and waits for the pool. Incoming
  // sends are served meanwhile, so a download thread that reports to this thread's window
  // is not left waiting.
  void StopThreads();

  // Runs the handler of code on the payload (a tagged message, JSON text for 0x8416); the
  // worker window's answer: kTaskCommandRefused for a new download task that is not queued
  // (a link that is not http or https, or a full queue for the store's installs), else
  // kTaskCommandTaken.
  plat::LRESULT HandleCommand(plat::DWORD code, const void* data, plat::DWORD length);

  AppTaskPtr FindTask(plat::INT64 id);
  bool IsInInstallList(plat::INT64 id);
  // Event 0x8509 with command 217 for the task.
  void ReportTask(const AppTaskInfo& task);
  // A phone is ready for installs (its adb works): the stored installs that began waiting for a
  // phone in this run (downloaded or queued while none was there, or listed when it left) are
  // listed again in ascending id order, and their rows told they wait to install (0x8408).
  // Those of an earlier run wait for the person's answer to the history prompt. Thread-safe.
  void OnDeviceReady();
  // The stored tasks of an earlier run of the program that this run has not taken up (stored,
  // resumed or reported): what the history prompt offers to continue. Thread-safe.
  int CountEarlierRunTasks();

  CAppDownloadManager& DownloadManager() { return download_manager_; }
  CAppOperatorManager& OperatorManager() { return operator_manager_; }
  CAppTaskBook& Book() { return book_; }
  int DevicePresent() const { return device_present_.load(); }

  // Copies of the containers, for tests and logs.
  std::vector<AppTaskPtr> TaskMapSnapshot();
  std::vector<AppTaskPtr> InstallListSnapshot();
  std::vector<AppTaskPtr> UninstallListSnapshot();

  // True when a task other than id (live, listed or stored) names this APK file: the file is
  // then not deleted, and a new download does not take it.
  bool ApkNamedByOthers(const std::wstring& path, plat::INT64 id);

  // kv.db row of a task, its passing state stored as the state it comes back to; the task is
  // then one of this run's.
  static void SaveTask(const AppTaskInfo& task);
  // kv.db row of a task handed to the ADB manager: stored as installing, so a program killed
  // before the result repeats the install only when the phone lacks the package.
  static void SaveInstallInFlight(const AppTaskInfo& task);
  // The state a passing state (4 downloading, 8 installing) comes back to after a restart.
  static int LastingState(int state);

 private:
  friend class CDHSingleton<CAppTaskManager>;
  using TaskList = std::list<AppTaskPtr>;

  static plat::DWORD DownloadThreadProc(void* parameter);
  static plat::DWORD ThreadInstallApp(void* parameter);
  static plat::DWORD UninstallThreadProc(void* parameter);
  // Waits for the wake event or the stop event; false once the manager stops.
  bool PollPause(plat::HANDLE wake);
  void StartPendingDownloads();
  // True while a download of the task runs on the pool.
  bool IsDownloadRunning(plat::INT64 id);
  // Hands the front of a list in state `waiting` to the operator in state `running`.
  void RunListFront(CDHCriticalSection& lock, TaskList& list, int waiting, int running);
  // The install handed over longest ago ends failed once it waited install_result_ms.
  void EndOverdueInstall();
  // The install of id is repeated only when the phone lacks it (it was in flight at a kill).
  void ConfirmBeforeInstall(plat::INT64 id);

  // Download side.
  bool AddDownloadTaskFromRequest(const CTaggedMsgParser& request);
  bool AddDownloadTaskFromRequestEx(const CTaggedMsgParser& request);
  static AppTaskPtr ParseTaskFromJson(const void* data, plat::DWORD length);
  // False when the task is refused (no task, a link that is not http or https, or for a
  // store page's task a full queue).
  bool AddDownloadTask(const AppTaskPtr& task, bool from_page);
  // Tasks downloading or waiting to download or install.
  std::size_t QueuedTaskCount();
  void PauseTask(const CTaggedMsgParser& request);
  void ResumeTask(const CTaggedMsgParser& request);
  void RedownloadTask(const CTaggedMsgParser& request);
  void CancelTask(const CTaggedMsgParser& request);
  void UpdateTaskSize(const CTaggedMsgParser& request);
  void OnSetDownloadFolder(const CTaggedMsgParser& request);
  void OnDownloadSucceeded(const CTaggedMsgParser& request);
  void ResumeHistoryTasks();
  // The live task of an id that 0x8419 leaves to go on (listed to install, or downloading), or
  // null.
  AppTaskPtr LiveTaskToKeep(plat::INT64 id);
  void ResetTasks();

  // Install side.
  void AddInstallTask(const AppTaskPtr& task);
  void AddInstallTaskFromPath(const CTaggedMsgParser& request, int type);
  static AppTaskPtr BuildTaskFromApkPath(const std::wstring& path);
  void AddInstallTaskFromPC(const CTaggedMsgParser& request);
  void OnInstallResult(const CTaggedMsgParser& request, bool succeeded);
  void AddUninstallTask(const CTaggedMsgParser& request);
  void PopUninstallTask(const CTaggedMsgParser& request);
  void OnDeviceDisconnected();
  void StopAllTasks();

  // Empties the task map, both lists and the installs waiting for a phone.
  void ClearContainers();
  // The install of id waits for a phone (or no longer, for a cancelled task).
  void WaitForPhone(plat::INT64 id);
  void StopWaitingForPhone(plat::INT64 id);
  // Removes the task with this id from the list; the removed task or null.
  static AppTaskPtr RemoveFromList(CDHCriticalSection& lock, TaskList& list, plat::INT64 id);
  // Stops the running download of the task, if any.
  static void StopDownload(plat::INT64 id);
  static void Wake(plat::HANDLE wake) { plat::SetEvent(wake); }
  // The failure answer of an install that got none, as the ADB manager gives it.
  static void SendInstallFailed(const AppTaskInfo& task);
  static void SendTaskEvent(plat::DWORD code, const CTaggedMsgBuilder& builder);
  static void SendIdEvent(plat::DWORD code, std::uint16_t command, plat::INT64 id);

  AppTaskTiming timing_;

  CAppTaskBook book_;
  plat::HANDLE stop_event_ = nullptr;
  // Set when work arrives for the download, install and uninstall thread (auto-reset). Made
  // with the manager, so a command that comes while the threads stop still finds them.
  plat::HANDLE download_wake_ = nullptr;
  plat::HANDLE install_wake_ = nullptr;
  plat::HANDLE uninstall_wake_ = nullptr;
  plat::HANDLE download_thread_ = nullptr;

  // Downloads handed to the pool; ended ones are dropped on the next pass.
  struct DownloadRunnable;
  std::mutex runnables_lock_;
  std::list<std::unique_ptr<DownloadRunnable>> runnables_;
  CAppOperatorManager operator_manager_;
  std::unique_ptr<Poco::ThreadPool> pool_;
  std::atomic<int> stop_{0};
  CAppDownloadManager download_manager_;

  plat::HANDLE install_thread_ = nullptr;
  CDHCriticalSection install_lock_;
  TaskList install_list_;
  // The install handed to the operator and when (tick count), until its result; under
  // install_lock_.
  plat::INT64 handed_id_ = 0;
  plat::UINT64 handed_at_ = 0;
  bool handed_ = false;

  plat::HANDLE uninstall_thread_ = nullptr;
  CDHCriticalSection uninstall_lock_;
  TaskList uninstall_list_;

  std::atomic<int> device_present_{0};

  std::mutex phone_waits_lock_;
  std::set<plat::INT64> phone_waits_;
  // Installs that were in flight when a run ended (their rows say installing): the phone is
  // asked first whether it holds them. Under phone_waits_lock_.
  std::set<plat::INT64> unconfirmed_installs_;

  CTaskIconFetcher icons_;
};
