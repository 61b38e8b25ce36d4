#include "services/tasks/app_download_manager.h"

#include <ctime>

#include "devicelink/download/download_manager.h"
#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "platform/file/file_system.h"
#include "platform/thread/thread.h"
#include "services/tasks/app_task_manager.h"

namespace {

constexpr wchar_t kDownloadFolderKey[] = L"DownloadFolder";
constexpr std::size_t kMaxPackageNameLength = 255;

std::wstring WithSeparator(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  return folder;
}

void PostStatistics(const std::wstring& record) {
  if (CPingBack* ping_back = CPingBack::GetInstance()) ping_back->PostPingback(record, false);
}

// The id event of a download: to the GUI, then the same to this program's worker window.
void SendDownloadOutcome(plat::DWORD gui_code, plat::DWORD worker_code, std::uint16_t command,
                         plat::INT64 id) {
  CTaggedMsgBuilder builder;
  builder.Begin(command);
  AddTaskText(builder, kTagAppId, Int64ToString(id));
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  channel->SendCopyDataToUI(builder.Size(), gui_code, builder.Data());
  if (worker_code != 0) channel->SendCopyDataToWorker(builder.Size(), worker_code, builder.Data());
}

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

CAppDownloadManager::CAppDownloadManager(CAppTaskManager* owner) : owner_(owner) {
  std::wstring folder = CUtilityFuncs::ReadConfigString(kDownloadFolderKey);
  if (folder.empty()) folder = CUtilityFuncs::GetAppDataPath(L"download");
  folder_ = WithSeparator(folder);
  CUtilityFuncs::CreateDirectories(folder_);
}

void CAppDownloadManager::SetDownloadFolder(const std::wstring& folder) {
  if (folder.empty()) return;
  const std::wstring with_separator = WithSeparator(folder);
  CUtilityFuncs::CreateDirectories(with_separator);
  std::lock_guard guard(folder_lock_);
  folder_ = with_separator;
}

std::wstring CAppDownloadManager::DownloadFolder() const {
  std::lock_guard guard(folder_lock_);
  return folder_;
}

bool CAppDownloadManager::IsPackageName(const std::wstring& name) {
  if (name.empty() || name.size() > kMaxPackageNameLength) return false;
  bool part_start = true;
  for (const wchar_t c : name) {
    if (part_start) {
      if (!IsAsciiLetter(c)) return false;
      part_start = false;
    } else if (c == L'.') {
      part_start = true;
    } else if (!IsAsciiLetter(c) && !(c >= L'0' && c <= L'9') && c != L'_') {
      return false;
    }
  }
  return !part_start;
}

void CAppDownloadManager::DownloadTask(const AppTaskPtr& task) {
  if (!task) return;
  {
    CDHAutoLock lock(&owner_->TaskLock());
    if (task->State != kTaskQueued) return;
    task->State = kTaskDownloading;
    if (task->ApkPath.empty()) {
      // Only a real package name names the file; anything else from the web does not.
      std::wstring base;
      if (IsPackageName(task->PackageName)) {
        base = task->PackageName;
      } else if (task->Key != 0) {
        base = I64ToWString(task->Key);
      } else {
        base = I64ToWString(static_cast<plat::INT64>(std::time(nullptr)));
      }
      task->ApkPath = DownloadFolder() + base + L".apk";
    }
  }
  RunDownload(task);
}

void CAppDownloadManager::RunDownload(const AppTaskPtr& task) {
  AppTaskInfo copy;
  {
    CDHAutoLock lock(&owner_->TaskLock());
    copy = *task;
  }
  const std::wstring parameters = PingbackParam(L"appid", I64ToWString(copy.Key)) +
                                  PingbackParam(L"appname", copy.Name) +
                                  PingbackParam(L"packagename", copy.PackageName) +
                                  PingbackParam(L"channel", I64ToWString(copy.InstallChannel)) +
                                  PingbackParam(L"downloadurl", copy.DownloadUrl);
  PostStatistics(kStatTaskDownloadBegins + parameters);
  SendDownloadOutcome(kMsgTaskDownloadBegins, 0, kCmdDownloadStarted, copy.Key);

  const std::time_t start = std::time(nullptr);
  CDownloadManager::GetInstance();
  plat::HRESULT result = DownloadApk(task, copy.Key, 0);
  const std::time_t end = std::time(nullptr);

  // A task paused or cancelled while its transfer ran is not reported as downloaded; a
  // cancelled one loses its file now that nothing writes to it any more.
  bool cancelled = false;
  {
    CDHAutoLock lock(&owner_->TaskLock());
    if (task->State != kTaskDownloading) {
      if (result >= 0) result = plat::ERROR_CANCELLED;
      cancelled = task->State == kTaskNew;
    }
  }
  if (cancelled && result != plat::QUIL_E_DOWNLOAD_RUNNING) plat::DeleteFile(copy.ApkPath);

  const std::wstring outcome =
      parameters + PingbackParam(L"size", I64ToWString(copy.Size)) +
      PingbackParam(L"downloadduration", I64ToWString(static_cast<plat::INT64>(end - start)));
  if (result == plat::ERROR_CANCELLED) {
    PostStatistics(kStatTaskDownloadStopped + outcome);
  } else if (result < 0) {
    TraceLog("app_CAppDownloadManager::RunDownload: failed 0x%X, %s", static_cast<unsigned>(result),
             WStringToUTF8(FormatTaskLine(copy)).c_str());
    PostStatistics(kStatTaskDownloadFailed + outcome);
    SendDownloadOutcome(kMsgTaskDownloadError, kMsgTaskDownloadFailed, kCmdTaskDownloadError,
                        copy.Key);
  } else {
    PostStatistics(kStatTaskDownloadSucceeded + outcome);
    SendDownloadOutcome(kMsgTaskDownloaded, kMsgTaskDownloadSucceeded, kCmdTaskDownloaded,
                        copy.Key);
  }
}

plat::HRESULT CAppDownloadManager::DownloadApk(const AppTaskPtr& task, plat::INT64 id,
                                               int notify_value) {
  (void)notify_value;
  if (!task) return plat::E_INVALIDARG;
  AppTaskInfo copy;
  {
    CDHAutoLock lock(&owner_->TaskLock());
    copy = *task;
  }
  if (!copy.PackageName.empty() && !IsPackageName(copy.PackageName)) {
    TraceLog("app_CAppDownloadManager::DownloadApk: not a package name, %s",
             WStringToUTF8(FormatTaskLine(copy)).c_str());
    return plat::E_INVALIDARG;
  }
  if (copy.ApkPath.empty()) return plat::E_INVALIDARG;
  // The control reports the task's progress into the shared record and its size to the queue.
  auto control = std::make_shared<CDownloadControl>(I64ToWString(id), copy.DownloadUrl,
                                                    copy.ApkPath, copy.NotifyWindow, task.get(),
                                                    copy.Size, copy.Progress, owner_);
  std::int64_t bytes = 0;
  plat::HRESULT result = CDownloadManager::GetInstance()->RunDownload(control, &bytes);
  plat::INT64 size = 0;
  {
    CDHAutoLock lock(&owner_->TaskLock());
    size = task->Size;
  }
  if (result >= 0 && bytes > 0 && size > 0 && bytes != size) result = plat::E_FAIL;
  return result;
}
