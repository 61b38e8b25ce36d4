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
#include "foundation/web/icon_cache.h"
#include "platform/file/file_system.h"
#include "services/tasks/app_task_manager.h"
#include "services/usb/device_manager.h"

namespace {

plat::INT64 RequestId(const CTaggedMsgParser& request) {
  return CTaggedMsgParser::GetFieldInt64(&request, kTagAppId);
}

}  // namespace

void CAppTaskManager::AddDownloadTaskFromRequest(const CTaggedMsgParser& request) {
  auto task = std::make_shared<AppTaskInfo>();
  task->Key = RequestId(request);
  task->Name = CTaggedMsgParser::GetFieldWString(&request, kTagAppName);
  task->PackageName = CTaggedMsgParser::GetFieldWString(&request, kTagPackageName);
  task->DownloadUrl = CTaggedMsgParser::GetFieldWString(&request, kTagDownloadUrl);
  task->Icon = CTaggedMsgParser::GetFieldWString(&request, kTagStoreIcon);
  task->Size = CTaggedMsgParser::GetFieldInt64(&request, kTagSize);
  task->InstallChannel = CTaggedMsgParser::GetFieldInt(&request, kTagOption);
  task->Opt = kTaskOptInstall;
  AddDownloadTask(task);
}

void CAppTaskManager::AddDownloadTaskFromRequestEx(const CTaggedMsgParser& request) {
  auto task = std::make_shared<AppTaskInfo>();
  task->Key = RequestId(request);
  task->Name = CTaggedMsgParser::GetFieldWString(&request, kTagAppName);
  task->PackageName = CTaggedMsgParser::GetFieldWString(&request, kTagPackageName);
  task->DownloadUrl = CTaggedMsgParser::GetFieldWString(&request, kTagDownloadUrl);
  task->Icon = CTaggedMsgParser::GetFieldWString(&request, kTagIcon);
  task->VersionName = CTaggedMsgParser::GetFieldWString(&request, kTagVersionName);
  task->Size = CTaggedMsgParser::GetFieldInt64(&request, kTagSize);
  task->Opt = kTaskOptUpdate;
  AddDownloadTask(task);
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

void CAppTaskManager::AddDownloadTask(const AppTaskPtr& task) {
  if (!task) {
    TraceLog("app_CAppTaskManager::AddDownloadTask, task is null");
    return;
  }
  task->State = kTaskQueued;
  // The icon link is what is stored; the announced icon is its image attribute.
  if (task->IconPath.empty()) task->IconPath = task->Icon;
  const std::wstring icon_attribute = GetIconImageAttr(task->Icon);
  if (!IsInInstallList(task->Key)) {
    CDHAutoLock lock(&map_lock_);
    task->Icon = icon_attribute;
    if (tasks_.emplace(task->Key, task).second) SaveTask(*task);
    TraceLog("app_CAppTaskManager::AddDownloadTask, is not in install list, so insert, count=%d",
             static_cast<int>(tasks_.size()));
  } else {
    task->Icon = icon_attribute;
  }
  CTaggedMsgBuilder builder;
  builder.Begin(kCmdTaskAdded);
  AddTaskText(builder, kTagAppId, Int64ToString(task->Key));
  AddTaskText(builder, kTagAppName, WStringToAnsi(task->Name));
  AddTaskText(builder, kTagSize, WStringToAnsi(FormatSizeProgress(task->Size, 0)));
  AddTaskText(builder, kTagIcon, WStringToAnsi(icon_attribute));
  AddTaskText(builder, kTagTaskState, "3");
  SendTaskEvent(kMsgTaskAdded, builder);
}

void CAppTaskManager::PauseTask(const CTaggedMsgParser& request) {
  const AppTaskPtr task = FindTask(RequestId(request));
  if (!task) return;
  std::wstring url;
  {
    CDHAutoLock lock(&map_lock_);
    task->State = kTaskPaused;
    SaveTask(*task);
    url = task->DownloadUrl;
  }
  CloseDownload(url);
}

void CAppTaskManager::ResumeTask(const CTaggedMsgParser& request) {
  const plat::INT64 id = RequestId(request);
  AppTaskPtr task = FindTask(id);
  if (!task) {
    CLocalDatabase* database = CLocalDatabase::GetInstance();
    std::unique_ptr<AppTaskInfo> stored = database ? database->LoadAppTask(id) : nullptr;
    if (!stored) return;
    task = std::move(stored);
    CDHAutoLock lock(&map_lock_);
    task = tasks_.emplace(id, task).first->second;
  }
  CDHAutoLock lock(&map_lock_);
  task->Key = id;
  task->State = kTaskQueued;
  task->DownloadStarted = 0;
  SaveTask(*task);
}

void CAppTaskManager::RedownloadTask(const CTaggedMsgParser& request) {
  const plat::INT64 id = RequestId(request);
  const AppTaskPtr task = FindTask(id);
  if (!task) {
    TraceLog("app_CAppTaskManager::RedownloadTask: can't find live task, id=%lld",
             static_cast<long long>(id));
    return;
  }
  CDHAutoLock lock(&map_lock_);
  task->Key = id;
  task->State = kTaskQueued;
  task->Progress = 0;
  task->DownloadStarted = 0;
  SaveTask(*task);
  TraceLog("app_CAppTaskManager::RedownloadTask: redownload, %s",
           TaskLineText(FormatTaskLine(*task)).c_str());
}

void CAppTaskManager::CancelTask(const CTaggedMsgParser& request) {
  const plat::INT64 id = RequestId(request);
  if (const AppTaskPtr queued = RemoveFromList(install_lock_, install_list_, id)) {
    TraceLog("app_CAppTaskManager::CancelTask, task found in install list, erased, count=%d&%s",
             static_cast<int>(InstallListSnapshot().size()),
             TaskLineText(FormatTaskLine(*queued)).c_str());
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
  int opt = 0;
  std::wstring package_name;
  std::wstring apk_path;
  std::wstring url;
  bool downloading = false;
  {
    CDHAutoLock lock(&map_lock_);
    opt = task->Opt;
    package_name = task->PackageName;
    url = task->DownloadUrl;
    downloading = task->State == kTaskDownloading;
    // Marked before its transfer is stopped: a download that ends now sees the cancel and
    // removes its file itself, once nothing writes to it any more.
    task->State = kTaskNew;
    if (!url.empty()) apk_path = task->ApkPath;
    tasks_.erase(id);
    if (CLocalDatabase* database = CLocalDatabase::GetInstance()) database->DeleteAppTask(id);
  }
  CloseDownload(url);
  if (!downloading && !apk_path.empty()) plat::DeleteFile(apk_path);
  if (opt == kTaskOptUpdate || opt == 0) {
    CTaggedMsgBuilder builder;
    builder.Begin(kCmdTaskCancelled);
    AddTaskText(builder, kTagPackageName, WStringToAnsi(package_name));
    SendTaskEvent(kMsgTaskCancelled, builder);
  }
}

void CAppTaskManager::UpdateTaskSize(const CTaggedMsgParser& request) {
  const AppTaskPtr task = FindTask(RequestId(request));
  if (!task) return;
  CDHAutoLock lock(&map_lock_);
  task->Size = CTaggedMsgParser::GetFieldInt64(&request, kTagSize);
  SaveTask(*task);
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
           TaskLineText(FormatTaskLine(*task)).c_str());
  CDeviceManager* devices = CDeviceManager::GetInstance();
  const bool connected = devices != nullptr && devices->GetDevicePresent() != 0;
  {
    CDHAutoLock lock(&map_lock_);
    if (connected) {
      task->State = kTaskWaitInstall;
      task->DownloadStarted = 0;
      SaveTask(*task);
      CDHAutoLock list_lock(&install_lock_);
      install_list_.push_back(task);
      TraceLog("app_CAppTaskManager::OnDownloadSucceeded: add to install list, %s",
               TaskLineText(FormatTaskLine(*task)).c_str());
    } else {
      task->State = kTaskDownloadedNoDevice;
      SaveTask(*task);
      TraceLog("app_CAppTaskManager::OnDownloadSucceeded: no connect device, %s",
               TaskLineText(FormatTaskLine(*task)).c_str());
    }
    tasks_.erase(id);
  }
  if (!connected) SendIdEvent(kMsgTaskNoDevice, kCmdTaskNoDevice, id);
}

void CAppTaskManager::ResumeHistoryTasks() {
  AppTaskMap stored;
  if (CLocalDatabase* database = CLocalDatabase::GetInstance()) {
    database->GetAppTaskListWithStatus(&stored);
  }
  ClearContainers();
  for (auto& [id, task] : stored) {
    CloseDownload(task->DownloadUrl);
    // A row written by an older program in a passing state comes back as the state it left.
    if (task->State == kTaskDownloading) task->State = kTaskQueued;
    if (task->State == kTaskInstalling) task->State = kTaskWaitInstall;
    if (task->State == kTaskWaitInstall) {
      CDHAutoLock lock(&install_lock_);
      install_list_.push_back(task);
    } else if (task->State == kTaskQueued) {
      CDHAutoLock lock(&map_lock_);
      tasks_.emplace(id, task);
    } else {
      TraceLog("app_CAppTaskManager::ResumeHistoryTasks: wrong state, %s",
               TaskLineText(TaskLineWithState(*task)).c_str());
    }
    ReportTask(*task);
  }
}

void CAppTaskManager::ResetTasks() {
  ClearContainers();
  AppTaskMap stored;
  if (CLocalDatabase* database = CLocalDatabase::GetInstance()) database->GetAppTaskList(&stored);
  for (const auto& [id, task] : stored) {
    CloseDownload(task->DownloadUrl);
    ReportTask(*task);
  }
}
