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
#include "platform/base/code_page.h"
#include "platform/file/file_handle.h"
#include "platform/file/file_system.h"
#include "platform/file/folder_tree.h"
#include "platform/thread/thread.h"
#include "services/adb/export_file.h"

namespace {

constexpr wchar_t kDownloadFolderKey[] = L"DownloadFolder";
constexpr std::size_t kMaxPackageNameLength = 255;
// Names tried for a task's file before its download is given up.
constexpr int kFreeNamesMax = 1000;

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
  builder.AddText(kTagAppId, Int64ToString(id));
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  channel->SendCopyDataToUI(builder.Size(), gui_code, builder.Data());
  if (worker_code != 0) channel->SendCopyDataToWorker(builder.Size(), worker_code, builder.Data());
}

bool IsAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// What a task's transfer tells the queue: the size into the record and its row, the percent
// into the record and to the GUI (0x8403). Every write is under the book's lock.
class TaskDownloadObserver : public IDownloadObserver {
 public:
  TaskDownloadObserver(CAppTaskBook& book, const SaveTaskRow& save_task, AppTaskPtr task, plat::INT64 id)
      : book_(book), save_task_(save_task), task_(std::move(task)), id_(id) {}

  void OnDownloadSize(std::int64_t total) override {
    // A task paused or cancelled meanwhile keeps its row as its command left it.
    book_.Update(*task_, [this, total](AppTaskInfo& record) {
      if (record.State != kTaskDownloading) return;
      record.Size = total;
      save_task_(record);
    });
  }

  void OnDownloadProgress(int percent, std::int64_t shown_bytes, std::int64_t total) override {
    book_.Update(*task_, [percent](AppTaskInfo& record) { record.Progress = percent; });
    CTaggedMsgBuilder builder;
    builder.Begin(kCmdDownloadProgress);
    builder.AddText(kTagAppId, Int64ToString(id_));
    builder.AddText(kTagPercent, IntToString(percent));
    builder.AddText(kTagSize, plat::WideToUtf8(FormatSizeProgress(total, shown_bytes)));
    CWorkerWndChannel::GetInstance()->SendCopyDataToUI(builder.Size(), kMsgDownloadProgress,
                                                       builder.Data());
  }

 private:
  CAppTaskBook& book_;
  const SaveTaskRow& save_task_;
  AppTaskPtr task_;
  plat::INT64 id_;
};

}  // namespace

CAppDownloadManager::CAppDownloadManager(CAppTaskBook& book, ApkInUse apk_in_use, Stopping stopping,
                                         SaveTaskRow save_task)
    : book_(book),
      apk_in_use_(std::move(apk_in_use)),
      stopping_(std::move(stopping)),
      save_task_(std::move(save_task)) {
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
  const AppTaskInfo seen = book_.Copy(*task);
  if (seen.State != kTaskQueued) return;
  // The file of an earlier transfer is the task's only while its name is still the task's:
  // one moved, replaced or linked over is left as it is, and the task starts anew.
  std::shared_ptr<CDownloadFile> file = TaskFile(seen.Key);
  if (file && (file->Path() != seen.ApkPath || !file->AtPath())) {
    TraceLog("app_CAppDownloadManager::DownloadTask: the file is no longer the task's, %s",
             plat::WideToUtf8(FormatTaskLine(seen)).c_str());
    ReleaseTaskFile(seen.Key);
    file.reset();
  }
  const bool claimed = !file;
  if (claimed) {
    // Only a real package name names the file; anything else from the web does not.
    std::wstring base;
    if (IsPackageName(seen.PackageName)) {
      base = seen.PackageName;
    } else if (seen.Key != 0) {
      base = I64ToWString(seen.Key);
    } else {
      base = I64ToWString(static_cast<plat::INT64>(std::time(nullptr)));
    }
    file = ClaimApkFile(base, seen.Key);
  }
  const bool started = book_.Update(*task, [&](AppTaskInfo& record) {
    if (record.State != kTaskQueued) return false;
    record.State = kTaskDownloading;
    if (claimed) {
      // A new file holds nothing to go on from.
      record.ApkPath = file ? file->Path() : std::wstring();
      record.Progress = 0;
    }
    return true;
  });
  if (!started) {
    if (claimed && file) file->Remove();
    return;
  }
  if (claimed && file) {
    std::lock_guard guard(files_lock_);
    files_[seen.Key] = file;
  }
  RunDownload(task);
}

std::shared_ptr<CDownloadFile> CAppDownloadManager::ClaimApkFile(const std::wstring& base, plat::INT64 id) {
  const std::wstring folder = DownloadFolder();
  const std::string name = plat::WideToUtf8(base + L".apk");
  // Another account could put a link or its own APK in place of the file meanwhile.
  const std::wstring open = plat::FolderOpenToOtherAccounts(folder);
  if (!open.empty()) {
    TraceLog("app_CAppDownloadManager::ClaimApkFile: other accounts can write %s, refused",
             plat::WideToUtf8(open).c_str());
    return nullptr;
  }
  for (int n = 0; n < kFreeNamesMax; ++n) {
    const std::wstring path = folder + AnsiToWString(NumberedFileName(name, n));
    // A name another task has is left to it, whether its file is there yet or not.
    if (book_.NamesApk(path, id) || (apk_in_use_ && apk_in_use_(path, id))) continue;
    if (std::shared_ptr<CDownloadFile> file = CDownloadFile::Claim(path)) return file;
    if (plat::GetLastError() != static_cast<plat::DWORD>(plat::ERROR_FILE_EXISTS)) break;
  }
  TraceLog("app_CAppDownloadManager::ClaimApkFile: no free name for %s", name.c_str());
  return nullptr;
}

std::shared_ptr<CDownloadFile> CAppDownloadManager::TaskFile(plat::INT64 id) {
  std::lock_guard guard(files_lock_);
  const auto found = files_.find(id);
  return found == files_.end() ? nullptr : found->second;
}

bool CAppDownloadManager::DiscardTaskFile(plat::INT64 id) {
  std::shared_ptr<CDownloadFile> file;
  {
    std::lock_guard guard(files_lock_);
    const auto found = files_.find(id);
    if (found == files_.end()) return false;
    file = std::move(found->second);
    files_.erase(found);
  }
  file->Remove();
  return true;
}

void CAppDownloadManager::ReleaseTaskFile(plat::INT64 id) {
  std::lock_guard guard(files_lock_);
  files_.erase(id);
}

std::wstring CAppDownloadManager::TransferName(plat::INT64 id) { return L"task:" + I64ToWString(id); }

void CAppDownloadManager::RunDownload(const AppTaskPtr& task) {
  const AppTaskInfo copy = book_.Copy(*task);
  const std::wstring parameters = PingbackParam(L"appid", I64ToWString(copy.Key)) +
                                  PingbackParam(L"appname", copy.Name) +
                                  PingbackParam(L"packagename", copy.PackageName) +
                                  PingbackParam(L"channel", I64ToWString(copy.InstallChannel)) +
                                  PingbackParam(L"downloadurl", copy.DownloadUrl);
  PostStatistics(kStatTaskDownloadBegins + parameters);
  SendDownloadOutcome(kMsgTaskDownloadBegins, 0, kCmdDownloadStarted, copy.Key);

  const std::time_t start = std::time(nullptr);
  CDownloadManager::GetInstance();
  plat::HRESULT result = DownloadApk(task, copy.Key);
  const std::time_t end = std::time(nullptr);

  // A task paused or cancelled while its transfer ran is neither reported as downloaded nor
  // as failed; a cancelled one loses its file now that nothing writes to it any more. A
  // transfer stopped by nothing of the task's own (its stored row brought back meanwhile, the
  // list reset) failed; one the queue's stop ended stays queued for the next start.
  const int state = book_.Update(*task, [](AppTaskInfo& record) { return record.State; });
  if (state != kTaskDownloading) {
    result = plat::ERROR_CANCELLED;
    if (state == kTaskNew) DiscardTaskFile(copy.Key);
  } else if (result == plat::ERROR_CANCELLED && !(stopping_ && stopping_())) {
    result = plat::E_FAIL;
  }
  // A failed task's file goes, and the task with it: a retry claims a free name again.
  if (result < 0 && result != plat::ERROR_CANCELLED) {
    DiscardTaskFile(copy.Key);
    book_.Update(*task, [this](AppTaskInfo& record) {
      if (record.State != kTaskDownloading) return;
      record.ApkPath.clear();
      save_task_(record);
    });
  }

  const std::wstring outcome =
      parameters + PingbackParam(L"size", I64ToWString(copy.Size)) +
      PingbackParam(L"downloadduration", I64ToWString(static_cast<plat::INT64>(end - start)));
  if (result == plat::ERROR_CANCELLED) {
    PostStatistics(kStatTaskDownloadStopped + outcome);
  } else if (result < 0) {
    TraceLog("app_CAppDownloadManager::RunDownload: failed 0x%X, %s", static_cast<unsigned>(result),
             plat::WideToUtf8(FormatTaskLine(copy)).c_str());
    PostStatistics(kStatTaskDownloadFailed + outcome);
    SendDownloadOutcome(kMsgTaskDownloadError, kMsgTaskDownloadFailed, kCmdTaskDownloadError,
                        copy.Key);
  } else {
    PostStatistics(kStatTaskDownloadSucceeded + outcome);
    SendDownloadOutcome(kMsgTaskDownloaded, kMsgTaskDownloadSucceeded, kCmdTaskDownloaded,
                        copy.Key);
  }
}

plat::HRESULT CAppDownloadManager::DownloadApk(const AppTaskPtr& task, plat::INT64 id) {
  if (!task) return plat::E_INVALIDARG;
  const AppTaskInfo copy = book_.Copy(*task);
  if (!copy.PackageName.empty() && !IsPackageName(copy.PackageName)) {
    TraceLog("app_CAppDownloadManager::DownloadApk: not a package name, %s",
             plat::WideToUtf8(FormatTaskLine(copy)).c_str());
    return plat::E_INVALIDARG;
  }
  const std::shared_ptr<CDownloadFile> file = TaskFile(copy.Key);
  if (!file || file->Path() != copy.ApkPath) return plat::E_INVALIDARG;
  // The observer reports the task's progress and size into the record and to the GUI.
  TaskDownloadObserver observer(book_, save_task_, task, id);
  auto control = std::make_shared<CDownloadControl>(I64ToWString(id), copy.DownloadUrl,
                                                    copy.ApkPath, copy.NotifyWindow, copy.Size,
                                                    copy.Progress, &observer, id);
  control->SetFile(file);
  control->SetTransferName(TransferName(copy.Key));
  // A pause keeps the file; a task that had progress goes on from it with a Range request.
  // The file of a task without progress is no start of its body.
  control->SetPartialFile(copy.Progress > 0 ? CDownloadControl::PartialFile::kResume
                                            : CDownloadControl::PartialFile::kKeep);
  std::int64_t bytes = 0;
  plat::HRESULT result = CDownloadManager::GetInstance()->RunDownload(control, &bytes);
  const plat::INT64 size = book_.Copy(*task).Size;
  if (result >= 0 && bytes > 0 && size > 0 && bytes != size) {
    control->DiscardFile();
    result = plat::E_FAIL;
  }
  return result;
}
