// The download side of the task queue: store and update requests, JSON requests, pause,
// resume, re-download, cancel, the size report, a finished download, the stored tasks after a
// restart and the download folder.
#include <string>

#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/json/json_utility.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/http_utils.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "services/tasks/app_task_manager.h"
#include "services/usb/device_manager.h"

namespace {

plat::INT64 RequestId(const CTaggedMsgParser& request) {
  return CTaggedMsgParser::GetFieldTaskId(&request, kTagAppId);
}

}  // namespace

bool CAppTaskManager::AddDownloadTaskFromRequest(const CTaggedMsgParser& request) {
  auto task = std::make_shared<AppTaskInfo>();
  task->Key = RequestId(request);
  task->Name = CTaggedMsgParser::GetFieldWString(&request, kTagAppName);
  task->PackageName = CTaggedMsgParser::GetFieldWString(&request, kTagPackageName);
  task->DownloadUrl = CTaggedMsgParser::GetFieldWString(&request, kTagDownloadUrl);
  task->Icon = CTaggedMsgParser::GetFieldWString(&request, kTagStoreIcon);
  task->Size = CTaggedMsgParser::GetFieldInt64(&request, kTagSize);
  task->InstallChannel = CTaggedMsgParser::GetFieldInt(&request, kTagOption);
  task->Opt = kTaskOptInstall;
  return AddDownloadTask(task, true);
}

bool CAppTaskManager::AddDownloadTaskFromRequestEx(const CTaggedMsgParser& request) {
  auto task = std::make_shared<AppTaskInfo>();
  task->Key = RequestId(request);
  task->Name = CTaggedMsgParser::GetFieldWString(&request, kTagAppName);
  task->PackageName = CTaggedMsgParser::GetFieldWString(&request, kTagPackageName);
  task->DownloadUrl = CTaggedMsgParser::GetFieldWString(&request, kTagDownloadUrl);
  task->Icon = CTaggedMsgParser::GetFieldWString(&request, kTagIcon);
  task->VersionName = CTaggedMsgParser::GetFieldWString(&request, kTagVersionName);
  task->Size = CTaggedMsgParser::GetFieldInt64(&request, kTagSize);
  task->Opt = kTaskOptUpdate;
  return AddDownloadTask(task, false);
}

AppTaskPtr CAppTaskManager::ParseTaskFromJson(const void* data, plat::DWORD length) {
  if (data == nullptr || length == 0) return nullptr;
  const std::string text(static_cast<const char*>(data), length);
  auto task = std::make_shared<AppTaskInfo>();
  if (CJsonUtility::ParseAppTaskInfo(text, task.get()) == 0) return nullptr;
  task->Key = static_cast<plat::INT64>(
      CUtilityFuncs::MakeAppTaskId(task->AppId, task->Name, task->PackageName, task->Size));
  if (task->Key == 0) return nullptr;
  task->Auxiliary = 0;
  task->State = kTaskQueued;
  task->Opt = kTaskOptInstall;
  task->InstallChannel = 1;
  return task;
}

bool CAppTaskManager::AddDownloadTask(const AppTaskPtr& task, bool from_page) {
  if (!task) {
    TraceLog("app_CAppTaskManager::AddDownloadTask, task is null");
    return false;
  }
  if (!IsWebUrl(task->DownloadUrl)) {
    TraceLog("app_CAppTaskManager::AddDownloadTask, not a web link, refused, %s",
             plat::WideToUtf8(FormatTaskLine(*task)).c_str());
    return false;
  }
  const bool queue = !IsInInstallList(task->Key) && !book_.Find(task->Key);
  if (queue && from_page && QueuedTaskCount() >= kMaxQueuedTasks) {
    TraceLog("app_CAppTaskManager::AddDownloadTask, the queue is full, refused, %s",
             plat::WideToUtf8(FormatTaskLine(*task)).c_str());
    return false;
  }
  task->State = kTaskQueued;
  // The icon link is what is stored; the announced icon is its image attribute, fetched
  // meanwhile when it is not at hand.
  if (task->IconPath.empty()) task->IconPath = task->Icon;
  const std::wstring icon_attribute = icons_.Announce(task->Icon);
  task->Icon = icon_attribute;
  // Stored, then announced, then handed to the download thread: the GUI hears of the task
  // before its download begins.
  const AppTaskInfo announced = *task;
  if (queue) SaveTask(announced);
  CTaggedMsgBuilder builder;
  builder.Begin(kCmdTaskAdded);
  builder.AddText(kTagAppId, Int64ToString(announced.Key));
  builder.AddText(kTagAppName, plat::WideToUtf8(announced.Name));
  builder.AddText(kTagSize, plat::WideToUtf8(FormatSizeProgress(announced.Size, 0)));
  builder.AddText(kTagIcon, plat::WideToUtf8(icon_attribute));
  builder.AddText(kTagTaskState, "3");
  SendTaskEvent(kMsgTaskAdded, builder);
  if (queue && book_.Insert(task)) {
    TraceLog("app_CAppTaskManager::AddDownloadTask, is not in install list, so insert, count=%d",
             static_cast<int>(book_.Size()));
    Wake(download_wake_);
  }
  return true;
}

std::size_t CAppTaskManager::QueuedTaskCount() {
  std::size_t waiting = 0;
  {
    std::lock_guard guard(phone_waits_lock_);
    waiting = phone_waits_.size();
  }
  return book_.Size() + InstallListSnapshot().size() + waiting;
}

void CAppTaskManager::PauseTask(const CTaggedMsgParser& request) {
  const AppTaskPtr task = FindTask(RequestId(request));
  if (!task) return;
  book_.Update(*task, [](AppTaskInfo& paused) {
    paused.State = kTaskPaused;
    SaveTask(paused);
  });
  StopDownload(task->Key);
}

void CAppTaskManager::ResumeTask(const CTaggedMsgParser& request) {
  const plat::INT64 id = RequestId(request);
  AppTaskPtr task = FindTask(id);
  if (!task) {
    CLocalDatabase* database = CLocalDatabase::GetInstance();
    std::unique_ptr<AppTaskInfo> stored = database ? database->LoadAppTask(id) : nullptr;
    if (!stored) return;
    task = std::move(stored);
    task->Key = id;
    if (!book_.Insert(task)) task = book_.Find(id);
    if (!task) return;
  }
  book_.Update(*task, [&](AppTaskInfo& resumed) {
    resumed.Key = id;
    resumed.State = kTaskQueued;
    resumed.DownloadStarted = 0;
    SaveTask(resumed);
  });
  Wake(download_wake_);
}

void CAppTaskManager::RedownloadTask(const CTaggedMsgParser& request) {
  const plat::INT64 id = RequestId(request);
  const AppTaskPtr task = FindTask(id);
  if (!task) {
    TraceLog("app_CAppTaskManager::RedownloadTask: can't find live task, id=%lld",
             static_cast<long long>(id));
    return;
  }
  book_.Update(*task, [&](AppTaskInfo& again) {
    again.Key = id;
    again.State = kTaskQueued;
    again.Progress = 0;
    again.DownloadStarted = 0;
    SaveTask(again);
    TraceLog("app_CAppTaskManager::RedownloadTask: redownload, %s",
             plat::WideToUtf8(FormatTaskLine(again)).c_str());
  });
  Wake(download_wake_);
}

void CAppTaskManager::CancelTask(const CTaggedMsgParser& request) {
  const plat::INT64 id = RequestId(request);
  if (const AppTaskPtr queued = RemoveFromList(install_lock_, install_list_, id)) {
    TraceLog("app_CAppTaskManager::CancelTask, task found in install list, erased, count=%d&%s",
             static_cast<int>(InstallListSnapshot().size()),
             plat::WideToUtf8(FormatTaskLine(*queued)).c_str());
  }
  AppTaskPtr task = FindTask(id);
  if (!task) {
    CLocalDatabase* database = CLocalDatabase::GetInstance();
    std::unique_ptr<AppTaskInfo> stored = database ? database->LoadAppTask(id) : nullptr;
    if (!stored) {
      TraceLog("app_CAppTaskManager::CancelTask, can't find task, id=%lld",
               static_cast<long long>(id));
      return;
    }
    task = std::move(stored);
  }
  struct Cancelled {
    int opt = 0;
    std::wstring package_name;
    std::wstring apk_path;
    bool downloading = false;
    bool downloaded = false;
  };
  const Cancelled cancelled = book_.Update(*task, [](AppTaskInfo& record) {
    Cancelled seen{record.Opt, record.PackageName, {}, record.State == kTaskDownloading,
                   record.State == kTaskDownloadedNoDevice || record.State == kTaskInstalling ||
                       record.State == kTaskWaitInstall};
    // Only a downloaded file is the task's own; a local APK is the person's.
    if (!record.DownloadUrl.empty()) seen.apk_path = record.ApkPath;
    // Marked before its transfer is stopped: a download that ends now sees the cancel and
    // removes its file itself, once nothing writes to it any more.
    record.State = kTaskNew;
    return seen;
  });
  book_.Erase(id);
  StopWaitingForPhone(id);
  if (CLocalDatabase* database = CLocalDatabase::GetInstance()) database->DeleteAppTask(id);
  StopDownload(id);
  // A running download removes its file itself once it ended; the file a task made in this
  // run goes while its name is still the file's; the complete APK of an earlier run's task
  // goes unless another task names it. A file the task did not finish in this run is left.
  if (!cancelled.downloading && !download_manager_.DiscardTaskFile(id) && cancelled.downloaded &&
      !cancelled.apk_path.empty() && !ApkNamedByOthers(cancelled.apk_path, id)) {
    plat::DeleteFile(cancelled.apk_path);
  }
  // The id names the download window's row, which goes (the store page's cancel reaches only
  // this queue); the package names the app manager's row of an update.
  CTaggedMsgBuilder builder;
  builder.Begin(kCmdTaskCancelled);
  builder.AddText(kTagAppId, Int64ToString(id));
  if (cancelled.opt == kTaskOptUpdate || cancelled.opt == 0) {
    builder.AddText(kTagPackageName, plat::WideToUtf8(cancelled.package_name));
  }
  SendTaskEvent(kMsgTaskCancelled, builder);
}

void CAppTaskManager::UpdateTaskSize(const CTaggedMsgParser& request) {
  const AppTaskPtr task = FindTask(RequestId(request));
  if (!task) return;
  const plat::INT64 size = CTaggedMsgParser::GetFieldInt64(&request, kTagSize);
  book_.Update(*task, [size](AppTaskInfo& record) {
    record.Size = size;
    SaveTask(record);
  });
}

void CAppTaskManager::OnSetDownloadFolder(const CTaggedMsgParser& request) {
  download_manager_.SetDownloadFolder(CTaggedMsgParser::GetFieldWString(&request, kTagFolder));
}

void CAppTaskManager::OnDownloadSucceeded(const CTaggedMsgParser& request) {
  TraceLog("app_CAppTaskManager::OnDownloadSucceeded");
  const plat::INT64 id = RequestId(request);
  AppTaskPtr task = FindTask(id);
  if (!task) {
    TraceLog("app_CAppTaskManager::OnDownloadSucceeded, no live task, id=%lld",
             static_cast<long long>(id));
    CLocalDatabase* database = CLocalDatabase::GetInstance();
    std::unique_ptr<AppTaskInfo> stored = database ? database->LoadAppTask(id) : nullptr;
    if (!stored) {
      TraceLog("app_CAppTaskManager::OnDownloadSucceeded, no task in database, id=%lld",
               static_cast<long long>(id));
      return;
    }
    task = std::move(stored);
    task->State = kTaskDownloadedNoDevice;
    TraceLog("app_CAppTaskManager::OnDownloadSucceeded, get task from database, id=%lld",
             static_cast<long long>(id));
  }
  TraceLog("app_CAppTaskManager::OnDownloadSucceeded: task found, %s",
           plat::WideToUtf8(FormatTaskLine(*task)).c_str());
  CDeviceManager* devices = CDeviceManager::GetInstance();
  const bool connected = devices != nullptr && devices->GetDevicePresent() != 0;
  book_.Update(*task, [connected](AppTaskInfo& record) {
    record.State = connected ? kTaskWaitInstall : kTaskDownloadedNoDevice;
    if (connected) record.DownloadStarted = 0;
    SaveTask(record);
    TraceLog(connected ? "app_CAppTaskManager::OnDownloadSucceeded: add to install list, %s"
                       : "app_CAppTaskManager::OnDownloadSucceeded: no connect device, %s",
             plat::WideToUtf8(FormatTaskLine(record)).c_str());
  });
  // Listed before it leaves the book, so the task is always in one of them.
  if (connected) {
    CDHAutoLock list_lock(&install_lock_);
    install_list_.push_back(task);
  }
  if (connected) Wake(install_wake_);
  if (!connected) WaitForPhone(id);
  if (book_.Find(id) == task) book_.Erase(id);
  if (!connected) SendIdEvent(kMsgTaskNoDevice, kCmdTaskNoDevice, id);
}

void CAppTaskManager::ResumeHistoryTasks() {
  // Every stored task is taken up here, those that waited for a phone too.
  {
    std::lock_guard guard(phone_waits_lock_);
    phone_waits_.clear();
  }
  AppTaskMap stored;
  if (CLocalDatabase* database = CLocalDatabase::GetInstance()) {
    database->GetAppTaskListWithStatus(&stored);
  }
  for (auto& [id, task] : stored) {
    // A task that installs or waits to install, or whose download is queued or running, is
    // left to go on: it is not installed twice nor downloaded again from its start.
    if (AppTaskPtr live = LiveTaskToKeep(id)) {
      AppTaskInfo reported = book_.Copy(*live);
      reported.State = LastingState(reported.State);
      ReportTask(reported);
      continue;
    }
    book_.Erase(id);
    StopDownload(id);
    // An install handed over when the program ended may have reached the phone.
    if (task->State == kTaskInstalling) ConfirmBeforeInstall(id);
    // A row in a passing state comes back as the state it left.
    task->State = LastingState(task->State);
    // Reported from this copy: once queued, the record is the download's to change.
    const AppTaskInfo reported = *task;
    if (task->State == kTaskWaitInstall) {
      {
        CDHAutoLock lock(&install_lock_);
        install_list_.push_back(task);
      }
      Wake(install_wake_);
    } else if (task->State == kTaskQueued) {
      book_.Insert(task);
      Wake(download_wake_);
    } else {
      TraceLog("app_CAppTaskManager::ResumeHistoryTasks: wrong state, %s",
               plat::WideToUtf8(TaskLineWithState(reported)).c_str());
    }
    ReportTask(reported);
  }
}

AppTaskPtr CAppTaskManager::LiveTaskToKeep(plat::INT64 id) {
  for (const AppTaskPtr& task : InstallListSnapshot()) {
    if (task->Key == id) return task;
  }
  AppTaskPtr live = book_.Find(id);
  if (!live) return nullptr;
  const int state = book_.Update(*live, [](AppTaskInfo& record) { return record.State; });
  if (state == kTaskQueued || (state == kTaskDownloading && IsDownloadRunning(id))) return live;
  return nullptr;
}

bool CAppTaskManager::ApkNamedByOthers(const std::wstring& path, plat::INT64 id) {
  if (path.empty()) return false;
  if (book_.NamesApk(path, id)) return true;
  // The listed records are read after their list's lock is let go (the book's lock is
  // never taken inside a list's).
  std::vector<AppTaskPtr> listed = InstallListSnapshot();
  for (const AppTaskPtr& task : UninstallListSnapshot()) listed.push_back(task);
  for (const AppTaskPtr& task : listed) {
    if (task->Key != id && book_.Copy(*task).ApkPath == path) return true;
  }
  AppTaskMap stored;
  if (CLocalDatabase* database = CLocalDatabase::GetInstance()) database->GetAppTaskList(&stored);
  for (const auto& [key, task] : stored) {
    if (key != id && task->ApkPath == path) return true;
  }
  return false;
}

void CAppTaskManager::ResetTasks() {
  ClearContainers();
  AppTaskMap stored;
  if (CLocalDatabase* database = CLocalDatabase::GetInstance()) database->GetAppTaskList(&stored);
  for (const auto& [id, task] : stored) {
    StopDownload(id);
    ReportTask(*task);
  }
}
