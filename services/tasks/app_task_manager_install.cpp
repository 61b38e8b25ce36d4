// The install side of the task queue: installs of local and downloaded APK files, uninstalls,
// the results of the ADB manager, a phone that leaves and the GUI that closes.
#include <string>

#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "services/tasks/app_task_manager.h"

namespace {

constexpr wchar_t kApkSuffix[] = L".apk";

}  // namespace

void CAppTaskManager::AddInstallTask(const AppTaskPtr& task) {
  if (!task) {
    TraceLog("app_CAppTaskManager::AddInstallTask: task is null");
    return;
  }
  const bool present = device_present_.load() != 0;
  // The announcement is made from the record as it is now: once listed, the install thread
  // changes it.
  const AppTaskInfo announced = book_.Update(*task, [](AppTaskInfo& record) {
    record.State = kTaskWaitInstall;
    record.Opt = kTaskOptInstall;
    TraceLog("app_CAppTaskManager::AddInstallTask: add install task, %s",
             plat::WideToUtf8(FormatTaskLine(record)).c_str());
    SaveTask(record);
    return record;
  });
  {
    CDHAutoLock lock(&install_lock_);
    if (present) {
      install_list_.push_back(task);
      TraceLog("app_CAppTaskManager::AddInstallTask: add to install list, count=%d&%s",
               static_cast<int>(install_list_.size()),
               plat::WideToUtf8(FormatTaskLine(announced)).c_str());
      Wake(install_wake_);
    } else {
      WaitForPhone(announced.Key);
      TraceLog(
          "app_CAppTaskManager::AddInstallTask: not connected, so won't add to install list, "
          "count=%d&%s",
          static_cast<int>(install_list_.size()), plat::WideToUtf8(FormatTaskLine(announced)).c_str());
    }
  }
  CTaggedMsgBuilder builder;
  builder.Begin(kCmdTaskInstall);
  builder.AddText(kTagAppId, Int64ToString(announced.Key));
  builder.AddText(kTagAppName, plat::WideToUtf8(announced.Name));
  builder.AddText(kTagSize, plat::WideToUtf8(FormatSizeProgress(announced.Size, announced.Size)));
  builder.AddText(kTagIcon, plat::WideToUtf8(icons_.Announce(announced.Icon)));
  builder.AddText(kTagTaskState, present ? "9" : "23");
  builder.AddText(kTagPercent, "100");
  SendTaskEvent(kMsgTaskAdded, builder);
}

void CAppTaskManager::AddInstallTaskFromPath(const CTaggedMsgParser& request, int type) {
  AppTaskPtr task = BuildTaskFromApkPath(CTaggedMsgParser::GetFieldWString(&request, kTagApkPath));
  task->Progress = 100;
  task->InstallChannel = type;
  AddInstallTask(task);
}

AppTaskPtr CAppTaskManager::BuildTaskFromApkPath(const std::wstring& path) {
  auto task = std::make_shared<AppTaskInfo>();
  plat::WIN32_FILE_ATTRIBUTE_DATA data;
  if (!path.empty() && plat::GetFileAttributesEx(path, &data) &&
      (data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) == 0) {
    std::wstring name = path.substr(path.rfind(L'/') + 1);
    const size_t suffix = std::char_traits<wchar_t>::length(kApkSuffix);
    if (name.size() >= suffix && name.compare(name.size() - suffix, suffix, kApkSuffix) == 0) {
      name.resize(name.size() - suffix);
    }
    task->Name = name;
    task->Size = static_cast<plat::INT64>(data.nFileSizeLow);
  }
  task->Progress = 100;
  task->ApkPath = path;
  task->Key = static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(path));
  return task;
}

void CAppTaskManager::AddInstallTaskFromPC(const CTaggedMsgParser& request) {
  const plat::INT64 id = CTaggedMsgParser::GetFieldTaskId(&request, kTagAppId);
  CLocalDatabase* database = CLocalDatabase::GetInstance();
  std::unique_ptr<AppTaskInfo> stored = database ? database->LoadAppTask(id) : nullptr;
  if (!stored) {
    TraceLog("app_CAppTaskManager::AddInstallTaskFromPC: can't find task in database, id=%lld",
             static_cast<long long>(id));
    return;
  }
  // A new record, not yet shared: no lock needed until it is listed.
  AppTaskPtr task = std::move(stored);
  task->State = kTaskWaitInstall;
  task->Opt = CTaggedMsgParser::GetFieldInt(&request, kTagInstallKind);
  task->LastError = CTaggedMsgParser::GetFieldWString(&request, kTagReason);
  task->InstallChannel = 1;
  if (task->Key == 0) task->Key = id;
  const std::wstring line = FormatTaskLine(*task);
  TraceLog("app_CAppTaskManager::AddInstallTaskFromPC: task info, %s",
           plat::WideToUtf8(FormatTaskLine(*task, L"&opt=" + I64ToWString(task->Opt) +
                                                  L"&lasterror=" + task->LastError))
               .c_str());
  CDHAutoLock lock(&install_lock_);
  // A task already listed (a second click) is not queued twice, nor its row changed.
  if (IsInInstallList(task->Key)) return;
  SaveTask(*task);
  install_list_.push_back(task);
  TraceLog("app_CAppTaskManager::ReinstallTask: add to install list, count=%d&%s",
           static_cast<int>(install_list_.size()), plat::WideToUtf8(line).c_str());
  Wake(install_wake_);
}

void CAppTaskManager::OnInstallResult(const CTaggedMsgParser& request, bool succeeded) {
  const plat::INT64 id = CTaggedMsgParser::GetFieldTaskId(&request, kTagAppId);
  const char* handler = succeeded ? "OnInstallSucceeded" : "OnInstallFailed";
  TraceLog("app_CAppTaskManager::%s: install %s, id=%lld", handler,
           succeeded ? "succeeded" : "failed", static_cast<long long>(id));
  if (succeeded) {
    if (CLocalDatabase* database = CLocalDatabase::GetInstance()) database->DeleteAppTask(id);
    // The installed app's APK stays where it is.
    download_manager_.ReleaseTaskFile(id);
  }
  {
    CDHAutoLock lock(&install_lock_);
    if (handed_ && handed_id_ == id) handed_ = false;
  }
  // Only the task whose result this is leaves the list; a result for a task that is no longer
  // listed (the phone left meanwhile) takes nothing off.
  const AppTaskPtr popped = RemoveFromList(install_lock_, install_list_, id);
  if (!popped) return;
  TraceLog("app_CAppTaskManager::%s: pop install queue, count=%d&id=%lld", handler,
           static_cast<int>(InstallListSnapshot().size()), static_cast<long long>(id));
  // A failed install waits to be installed again (its row no longer says it is in flight).
  if (!succeeded) book_.Update(*popped, [](AppTaskInfo& record) { SaveTask(record); });
  Wake(install_wake_);
}

void CAppTaskManager::AddUninstallTask(const CTaggedMsgParser& request) {
  auto task = std::make_shared<AppTaskInfo>();
  task->Key = CTaggedMsgParser::GetFieldTaskId(&request, kTagAppId);
  task->PackageName = CTaggedMsgParser::GetFieldWString(&request, kTagPackageName);
  task->State = kTaskWaitUninstall;
  task->Opt = kTaskOptUninstall;
  {
    CDHAutoLock lock(&uninstall_lock_);
    uninstall_list_.push_back(task);
  }
  Wake(uninstall_wake_);
}

void CAppTaskManager::PopUninstallTask(const CTaggedMsgParser& request) {
  const plat::INT64 id = CTaggedMsgParser::GetFieldTaskId(&request, kTagAppId);
  if (RemoveFromList(uninstall_lock_, uninstall_list_, id)) Wake(uninstall_wake_);
}

void CAppTaskManager::OnDeviceDisconnected() {
  device_present_.store(0);
  AppTaskMap stored;
  if (CLocalDatabase* database = CLocalDatabase::GetInstance()) {
    database->GetAppTaskListWithStatus(&stored);
  }
  TraceLog(
      "app_CAppTaskManager::OnDeviceDisconnected: totalTaskCount=%d&installListCount=%d&"
      "uninstallListCount=%d",
      static_cast<int>(stored.size()), static_cast<int>(InstallListSnapshot().size()),
      static_cast<int>(UninstallListSnapshot().size()));
  {
    CDHAutoLock lock(&install_lock_);
    install_list_.clear();
  }
  {
    CDHAutoLock lock(&uninstall_lock_);
    uninstall_list_.clear();
  }
  for (const auto& [id, task] : stored) {
    if (task->State != kTaskWaitInstall && task->State != kTaskInstalling) continue;
    WaitForPhone(id);
    SendIdEvent(kMsgTaskNoDevice, kCmdTaskNoDevice, id);
  }
}

void CAppTaskManager::OnDeviceReady() {
  device_present_.store(1);
  std::set<plat::INT64> waiting;
  {
    std::lock_guard guard(phone_waits_lock_);
    waiting.swap(phone_waits_);
  }
  if (waiting.empty()) return;
  AppTaskMap stored;
  if (CLocalDatabase* database = CLocalDatabase::GetInstance()) {
    database->GetAppTaskListWithStatus(&stored);
  }
  for (auto& [id, task] : stored) {
    if (waiting.count(id) == 0) continue;
    if (task->State != kTaskDownloadedNoDevice && task->State != kTaskWaitInstall &&
        task->State != kTaskInstalling) {
      continue;
    }
    if (book_.Find(id) || IsInInstallList(id)) continue;
    // An install in flight when the phone left may have reached it; its row keeps saying so
    // until it is handed over again.
    const bool in_flight = task->State == kTaskInstalling;
    if (in_flight) ConfirmBeforeInstall(id);
    // A new record, not yet shared: no lock needed until it is listed.
    task->State = kTaskWaitInstall;
    if (!in_flight) SaveTask(*task);
    size_t count = 0;
    {
      CDHAutoLock lock(&install_lock_);
      if (IsInInstallList(id)) continue;
      install_list_.push_back(task);
      count = install_list_.size();
    }
    TraceLog("app_CAppTaskManager::OnDeviceReady: add to install list, count=%d&%s", static_cast<int>(count),
             plat::WideToUtf8(FormatTaskLine(*task)).c_str());
    SendIdEvent(kMsgTaskDownloaded, kCmdTaskDownloaded, id);
    Wake(install_wake_);
  }
}

void CAppTaskManager::StopAllTasks() {
  // The downloads stop as queued, as their rows say: not as failed, nor by a person.
  for (const AppTaskPtr& task : TaskMapSnapshot()) {
    book_.Update(*task, [](AppTaskInfo& record) { record.State = LastingState(record.State); });
    StopDownload(task->Key);
  }
  ClearContainers();
}
