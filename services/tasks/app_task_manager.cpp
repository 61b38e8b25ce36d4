/*
 * Runs queued app tasks on three polling threads: one starts downloads on a Poco thread pool, the
 * other two hand the front of the install or uninstall list to the operator. HandleCommand turns
 * messages into changes of the records and lists, and a wake event brings the thread concerned
 * round early. A thread takes a task up only in its waiting state and marks it under the book's
 * lock, so a later pass leaves it alone. Where locks nest, the book's comes after runnables_lock_
 * and before a list lock.
 */
#include "services/tasks/app_task_manager.h"

#include <Poco/Exception.h>
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

#include <cwchar>
#include <mutex>
#include <optional>
#include <set>

#include "devicelink/download/download_manager.h"
#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/base/environment.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"

namespace {

constexpr int kPoolIdleSeconds = 60;
// The reason an install without a result is shown with.
constexpr wchar_t kInstallUnansweredReason[] = L"安装超时，请重试";
// Granularity of the wait for running downloads at teardown.
constexpr plat::DWORD kStopPollMs = 10;

// Ids of the tasks this run of the program stored or reported; every other stored task is left
// from an earlier run.
std::mutex g_run_tasks_lock;
std::set<plat::INT64> g_run_tasks;

void NoteTaskOfThisRun(plat::INT64 id) {
  std::lock_guard guard(g_run_tasks_lock);
  g_run_tasks.insert(id);
}

// The kv.db row of a task, in the given state.
void StoreTaskRow(const AppTaskInfo& task, int state) {
  CLocalDatabase* database = CLocalDatabase::GetInstance();
  if (database == nullptr) return;
  AppTaskInfo stored = task;
  stored.State = state;
  // The id is noted before the row is written: CountEarlierRunTasks reads the rows first and the
  // ids afterwards, so it cannot mistake a row stored in between for one of an earlier run.
  NoteTaskOfThisRun(stored.Key);
  if (!database->SaveAppTask(stored)) {
    TraceLog("app_CAppTaskManager::SaveTask: not saved, %s", plat::WideToUtf8(TaskLineWithState(stored)).c_str());
  }
}

}  // namespace

// One download handed to the pool; it holds the record for as long as the download runs, and
// wakes the download thread when it ends (its place on the pool is free).
struct CAppTaskManager::DownloadRunnable : Poco::Runnable {
  DownloadRunnable(CAppDownloadManager* downloads, AppTaskPtr task, plat::INT64 id, plat::HANDLE wake)
      : downloads(downloads), task(std::move(task)), id(id), wake(wake) {}
  void run() override {
    downloads->DownloadTask(task);
    task.reset();
    // Copied while the object surely exists, since Wake runs after done is set. The record is let
    // go before that too, so this download no longer holds it when others see it as ended.
    const plat::HANDLE wake_when_done = wake;
    done.store(true);  // from here on the download thread may free this runnable
    Wake(wake_when_done);
  }
  CAppDownloadManager* downloads;
  AppTaskPtr task;
  const plat::INT64 id;
  const plat::HANDLE wake;
  std::atomic<bool> done{false};
};

AppTaskTiming AppTaskTimingFromEnvironment() {
  AppTaskTiming timing;
  timing.poll_wait_ms = plat::MillisecondsFromEnvironment(L"QUIL_TASK_POLL_MS", timing.poll_wait_ms);
  // Keeps the sleep from outlasting a shortened wait: with QUIL_TASK_POLL_MS at 20, the default
  // sleep of 50 drops to 20, and an idle pass takes about 40 ms instead of 1050.
  if (timing.poll_sleep_ms > timing.poll_wait_ms) timing.poll_sleep_ms = timing.poll_wait_ms;
  return timing;
}

CAppTaskManager::CAppTaskManager(const AppTaskTiming& timing)
    : timing_(timing),
      download_wake_(plat::CreateEvent(plat::FALSE, plat::FALSE)),
      install_wake_(plat::CreateEvent(plat::FALSE, plat::FALSE)),
      uninstall_wake_(plat::CreateEvent(plat::FALSE, plat::FALSE)),
      operator_manager_(book_, SaveInstallInFlight, [this] { HandleCommand(kMsgTaskDeviceGone, nullptr, 0); }),
      download_manager_(
          book_, [this](const std::wstring& path, plat::INT64 id) { return ApkNamedByOthers(path, id); },
          [this] { return stop_.load() != 0; }, SaveTask) {}

CAppTaskManager::~CAppTaskManager() {
  StopThreads();
  for (plat::HANDLE wake : {download_wake_, install_wake_, uninstall_wake_}) plat::CloseHandle(wake);
}

// Can run again after StopThreads, which leaves stop_event_ null. The pool, the stop event and
// stop_ are set up before the threads are created, because the threads use them from their first
// pass.
void CAppTaskManager::StartThreads() {
  if (stop_event_ != nullptr) return;
  book_.Clear();
  pool_ = std::make_unique<Poco::ThreadPool>(kDownloadThreads, kDownloadThreads, kPoolIdleSeconds);
  // Manual-reset, so that one SetEvent releases all three threads; an auto-reset event would let a
  // single waiter through.
  stop_event_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
  stop_.store(0);
  device_present_.store(0);
  download_thread_ = plat::CreateThread(&CAppTaskManager::DownloadThreadProc, this, nullptr);
  install_thread_ = plat::CreateThread(&CAppTaskManager::ThreadInstallApp, this, nullptr);
  uninstall_thread_ = plat::CreateThread(&CAppTaskManager::UninstallThreadProc, this, nullptr);
}

// The three threads end first, so the download thread starts nothing new while the running
// downloads are stopped and waited for. A second call returns at once because stop_event_ is null
// by then.
void CAppTaskManager::StopThreads() {
  if (stop_event_ == nullptr) return;
  stop_.store(1);
  plat::SetEvent(stop_event_);
  for (plat::HANDLE* thread : {&download_thread_, &install_thread_, &uninstall_thread_}) {
    if (*thread == nullptr) continue;
    plat::WaitForSingleObject(*thread, plat::INFINITE);
    plat::CloseHandle(*thread);
    *thread = nullptr;
  }
  // Running downloads end as cancelled; their threads may still report to the worker window,
  // whose thread this usually is, so sends are served while waiting.
  for (const AppTaskPtr& task : TaskMapSnapshot()) StopDownload(task->Key);
  while (true) {
    bool running = false;
    {
      std::lock_guard lock(runnables_lock_);
      for (const auto& runnable : runnables_) running = running || !runnable->done.load();
    }
    if (!running) break;
    plat::MSG msg;
    while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
    }
    plat::Sleep(kStopPollMs);
  }
  // A runnable sets done before it sets the wake event, so the loop above can end while a pool
  // thread is still on its way out. The runnables may be freed, and the wake events closed by the
  // destructor, only after this join.
  pool_->joinAll();
  icons_.Stop();
  {
    std::lock_guard lock(runnables_lock_);
    runnables_.clear();
  }
  plat::CloseHandle(stop_event_);
  stop_event_ = nullptr;
}

// The stop event is first in the array because the wait reports the lowest signalled index, so a
// stop wins over work. stop_ is read again at the end since it can change during the sleep.
bool CAppTaskManager::PollPause(plat::HANDLE wake) {
  const plat::HANDLE handles[] = {stop_event_, wake};
  const plat::DWORD waited = plat::WaitForMultipleObjects(2, handles, plat::FALSE, timing_.poll_wait_ms);
  if (waited == plat::WAIT_OBJECT_0) return false;
  // Work that arrived is taken at once; an idle pass keeps the polling pause.
  if (waited == plat::WAIT_TIMEOUT) plat::Sleep(timing_.poll_sleep_ms);
  return stop_.load() == 0;
}

plat::DWORD CAppTaskManager::DownloadThreadProc(void* parameter) {
  auto* self = static_cast<CAppTaskManager*>(parameter);
  while (self->stop_.load() == 0) {
    if (!self->book_.Empty()) self->StartPendingDownloads();
    if (!self->PollPause(self->download_wake_)) break;
  }
  return 0;
}

// runnables_lock_ is held for the whole pass and the book's lock inside it through ForEach, so no
// other holder of the book's lock can change a state between the check and the start. A return
// inside the visit skips just that task.
void CAppTaskManager::StartPendingDownloads() {
  std::lock_guard runnables_lock(runnables_lock_);
  runnables_.remove_if([](const auto& runnable) { return runnable->done.load(); });
  book_.ForEach([&](plat::INT64 id, const AppTaskPtr& task) {
    if (task->DownloadStarted != 0 || task->State != kTaskQueued) return;
    // One file has one writer: a task resumed while its stopped transfer still ends waits for
    // it (its end wakes this thread).
    for (const auto& runnable : runnables_) {
      if (runnable->id == id && !runnable->done.load()) return;
    }
    auto runnable = std::make_unique<DownloadRunnable>(&download_manager_, task, id, download_wake_);
    try {
      pool_->start(*runnable);
    } catch (const Poco::Exception&) {
      return;  // no free thread: tried again on the next pass
    }
    runnables_.push_back(std::move(runnable));
    // Set only once the pool has taken the runnable. With four downloads running, a fifth task
    // makes start throw and keeps 0 here, so it stays eligible for a later pass.
    task->DownloadStarted = 1;
  });
}

// Takes runnables_lock_, so a caller must not hold the book's lock: StartPendingDownloads takes
// the two in the opposite order, and the threads could block each other.
bool CAppTaskManager::IsDownloadRunning(plat::INT64 id) {
  std::lock_guard lock(runnables_lock_);
  for (const auto& runnable : runnables_) {
    if (runnable->id == id && !runnable->done.load()) return true;
  }
  return false;
}

plat::DWORD CAppTaskManager::ThreadInstallApp(void* parameter) {
  auto* self = static_cast<CAppTaskManager*>(parameter);
  while (self->stop_.load() == 0 && self->PollPause(self->install_wake_)) {
    // An overdue install is ended before the front is looked at, so the task behind it can be
    // handed over in the same pass.
    self->EndOverdueInstall();
    self->RunListFront(self->install_lock_, self->install_list_, kTaskWaitInstall, kTaskInstalling);
  }
  return 0;
}

plat::DWORD CAppTaskManager::UninstallThreadProc(void* parameter) {
  auto* self = static_cast<CAppTaskManager*>(parameter);
  while (self->stop_.load() == 0 && self->PollPause(self->uninstall_wake_)) {
    self->RunListFront(self->uninstall_lock_, self->uninstall_list_, kTaskWaitUninstall,
                       kTaskUninstalling);
  }
  return 0;
}

// The list lock is released before the book's lock is taken, so the front may change in between;
// the state test decides whether it still counts. While a front is running its state no longer
// equals waiting, so each pass ends early and the tasks behind it wait until it leaves the list.
void CAppTaskManager::RunListFront(CDHCriticalSection& list_lock, TaskList& list, int waiting,
                                   int running) {
  AppTaskPtr front;
  size_t count = 0;
  {
    CDHAutoLock lock(&list_lock);
    if (list.empty()) return;
    front = list.front();
    count = list.size();
  }
  const bool installing = running == kTaskInstalling;
  const bool handed = book_.Update(*front, [&](AppTaskInfo& task) {
    if (task.State != waiting) return false;
    task.State = running;
    if (installing) {
      // Update and reinstall keep their opt, which ExecuteTask goes by and SendInstallFailed reads
      // for updates; any other value becomes a plain install.
      if (task.Opt != kTaskOptUpdate && task.Opt != kTaskOptReinstall) task.Opt = kTaskOptInstall;
      TraceLog("app_CAppTaskManager::ThreadInstallApp: will install, count=%d&%s",
               static_cast<int>(count), plat::WideToUtf8(TaskLineWithOpt(task)).c_str());
    } else {
      task.Opt = kTaskOptUninstall;
    }
    return true;
  });
  if (!handed) return;
  bool confirm_first = false;
  if (installing) {
    {
      CDHAutoLock lock(&install_lock_);
      // Noted before the request goes out, so a quick result cannot come ahead of the entry it
      // belongs to. The tick count starts the wait that EndOverdueInstall measures.
      handed_ = true;
      handed_id_ = front->Key;
      handed_at_ = plat::GetTickCount64();
    }
    std::lock_guard guard(phone_waits_lock_);
    // Erasing limits the check to one handover: a retry of the same id gets confirm_first false.
    // The guard ends with this block, so no lock is held during ExecuteTask, which can lead back
    // into HandleCommand when no phone is there.
    confirm_first = unconfirmed_installs_.erase(front->Key) != 0;
  }
  // The front stays in the list (running) until its result comes back.
  operator_manager_.ExecuteTask(front, confirm_first);
}

void CAppTaskManager::EndOverdueInstall() {
  AppTaskPtr overdue;
  {
    CDHAutoLock lock(&install_lock_);
    // With the default limit of 1200000 ms, an install handed over at tick 5000000 is left alone
    // at 6199999 and counts as overdue at 6200000. Clearing handed_ after this test means one
    // handover is failed at most once.
    if (!handed_ || plat::GetTickCount64() - handed_at_ < timing_.install_result_ms) return;
    handed_ = false;
    for (const AppTaskPtr& task : install_list_) {
      if (task->Key == handed_id_) overdue = task;
    }
  }
  if (!overdue) return;
  // Taken off while it is still the one handed over (a task listed again since, not handed
  // over yet, stays), and left waiting to be installed again, as after a failure the ADB
  // manager answered.
  const std::optional<AppTaskInfo> failed =
      book_.Update(*overdue, [&](AppTaskInfo& record) -> std::optional<AppTaskInfo> {
        // State test, removal and return to waiting share one hold of the book's lock, with the
        // list lock taken inside it, so code that holds a list lock must not ask for the book's.
        // If the task has already left the list, nothing is reported.
        if (record.State != kTaskInstalling || !RemoveFromList(install_lock_, install_list_, record.Key)) {
          return std::nullopt;
        }
        record.State = kTaskWaitInstall;
        SaveTask(record);
        return record;
      });
  if (!failed) return;
  TraceLog("app_CAppTaskManager::ThreadInstallApp: no install result within %u ms, failed, %s",
           static_cast<unsigned>(timing_.install_result_ms), plat::WideToUtf8(TaskLineWithOpt(*failed)).c_str());
  SendInstallFailed(*failed);
  Wake(install_wake_);
}

void CAppTaskManager::ConfirmBeforeInstall(plat::INT64 id) {
  std::lock_guard guard(phone_waits_lock_);
  unconfirmed_installs_.insert(id);
}

plat::LRESULT CAppTaskManager::HandleCommand(plat::DWORD code, const void* data, plat::DWORD length) {
  // This payload is JSON, so it is handled before the tagged parser below is built on the data.
  if (code == kMsgTaskJsonInstall) {
    return AddDownloadTask(ParseTaskFromJson(data, length), true) ? kTaskCommandTaken : kTaskCommandRefused;
  }
  CTaggedMsgParser request(data, length);
  request.Parse();
  // Of the codes in the switch, only the two that add a download can clear this. An unknown code
  // falls to default and is answered as taken.
  bool taken = true;
  switch (code) {
    case kMsgTaskPause: PauseTask(request); break;
    case kMsgTaskResume: ResumeTask(request); break;
    case kMsgTaskCancel: CancelTask(request); break;
    case kMsgTaskRedownload: RedownloadTask(request); break;
    case kMsgTaskUpdateDownload: taken = AddDownloadTaskFromRequestEx(request); break;
    case kMsgTaskDownloadSucceeded: OnDownloadSucceeded(request); break;
    case kMsgTaskStoreInstall: taken = AddDownloadTaskFromRequest(request); break;
    case kMsgTaskResumeHistory: ResumeHistoryTasks(); break;
    case kMsgTaskReset: ResetTasks(); break;
    case kMsgUpdateTaskSize: UpdateTaskSize(request); break;
    case kMsgTaskInstallFromPC: AddInstallTaskFromPC(request); break;
    case kMsgTaskUninstall: AddUninstallTask(request); break;
    case kMsgTaskInstallFromPath: AddInstallTaskFromPath(request, 6); break;
    case kMsgTaskInstallSucceeded:
    case kMsgUpdateSucceeded: OnInstallResult(request, true); break;
    case kMsgTaskInstallFailed:
    case kMsgUpdateFailed: OnInstallResult(request, false); break;
    case kMsgTaskUninstallSucceeded:
    case kMsgTaskUninstallFailed: PopUninstallTask(request); break;
    case kMsgTaskInstallFromPathAlt: AddInstallTaskFromPath(request, 3); break;
    case kMsgTaskDevicePresent: device_present_.store(1); break;
    case kMsgTaskDeviceGone: OnDeviceDisconnected(); break;
    case kMsgTaskGuiClosing: StopAllTasks(); break;
    case kMsgDownloadFolder: OnSetDownloadFolder(request); break;
    default: break;
  }
  return taken ? kTaskCommandTaken : kTaskCommandRefused;
}

AppTaskPtr CAppTaskManager::FindTask(plat::INT64 id) { return book_.Find(id); }

bool CAppTaskManager::IsInInstallList(plat::INT64 id) {
  CDHAutoLock lock(&install_lock_);
  for (const AppTaskPtr& task : install_list_) {
    if (task->Key == id) return true;
  }
  return false;
}

std::vector<AppTaskPtr> CAppTaskManager::TaskMapSnapshot() { return book_.Snapshot(); }

std::vector<AppTaskPtr> CAppTaskManager::InstallListSnapshot() {
  CDHAutoLock lock(&install_lock_);
  return {install_list_.begin(), install_list_.end()};
}

std::vector<AppTaskPtr> CAppTaskManager::UninstallListSnapshot() {
  CDHAutoLock lock(&uninstall_lock_);
  return {uninstall_list_.begin(), uninstall_list_.end()};
}

void CAppTaskManager::SaveTask(const AppTaskInfo& task) { StoreTaskRow(task, LastingState(task.State)); }

void CAppTaskManager::SaveInstallInFlight(const AppTaskInfo& task) { StoreTaskRow(task, kTaskInstalling); }

// With rows 5, 7 and 9 stored and only 7 noted in this run, the count is 2. A missing database or
// a failed read gives 0.
int CAppTaskManager::CountEarlierRunTasks() {
  AppTaskMap stored;
  CLocalDatabase* database = CLocalDatabase::GetInstance();
  if (database == nullptr || !database->GetAppTaskListWithStatus(&stored)) return 0;
  std::lock_guard guard(g_run_tasks_lock);
  int count = 0;
  for (const auto& entry : stored) count += g_run_tasks.count(entry.first) == 0 ? 1 : 0;
  return count;
}

int CAppTaskManager::LastingState(int state) {
  if (state == kTaskDownloading) return kTaskQueued;
  if (state == kTaskInstalling) return kTaskWaitInstall;
  return state;
}

void CAppTaskManager::WaitForPhone(plat::INT64 id) {
  std::lock_guard guard(phone_waits_lock_);
  phone_waits_.insert(id);
}

void CAppTaskManager::StopWaitingForPhone(plat::INT64 id) {
  std::lock_guard guard(phone_waits_lock_);
  phone_waits_.erase(id);
}

// The locks are taken one after another, not nested. handed_ stays as it is: with the list empty,
// EndOverdueInstall finds no task for it and just clears it.
void CAppTaskManager::ClearContainers() {
  {
    std::lock_guard guard(phone_waits_lock_);
    phone_waits_.clear();
    unconfirmed_installs_.clear();
  }
  book_.Clear();
  {
    CDHAutoLock lock(&install_lock_);
    install_list_.clear();
  }
  CDHAutoLock lock(&uninstall_lock_);
  uninstall_list_.clear();
}

AppTaskPtr CAppTaskManager::RemoveFromList(CDHCriticalSection& list_lock, TaskList& list,
                                           plat::INT64 id) {
  CDHAutoLock lock(&list_lock);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->Key == id) {
      AppTaskPtr task = *it;
      list.erase(it);
      return task;
    }
  }
  return nullptr;
}

void CAppTaskManager::StopDownload(plat::INT64 id) {
  if (CDownloadManager* downloads = CDownloadManager::GetInstance()) {
    downloads->StopTransfer(CAppDownloadManager::TransferName(id));
  }
}

// An update is told apart by the message code alone; a reinstall is reported as an install. The
// command and the fields are the same for both.
void CAppTaskManager::SendInstallFailed(const AppTaskInfo& task) {
  const bool update = task.Opt == kTaskOptUpdate;
  CTaggedMsgBuilder builder;
  builder.Begin(kCmdInstallFailed);
  builder.AddText(kTagReason, plat::WideToUtf8(kInstallUnansweredReason));
  builder.AddText(kTagAppId, Int64ToString(task.Key));
  builder.AddText(kTagPackageName, plat::WideToUtf8(task.PackageName));
  builder.AddText(kTagIcon, plat::WideToUtf8(task.Icon));
  builder.AddText(kTagAppName, plat::WideToUtf8(task.Name));
  builder.AddText(kTagSize, Int64ToString(task.Size));
  SendTaskEvent(update ? kMsgUpdateFailed : kMsgUiInstallFailed, builder);
}

void CAppTaskManager::SendTaskEvent(plat::DWORD code, const CTaggedMsgBuilder& builder) {
  CWorkerWndChannel::GetInstance()->SendCopyDataToUI(builder.Size(), code, builder.Data());
}

void CAppTaskManager::SendIdEvent(plat::DWORD code, std::uint16_t command, plat::INT64 id) {
  CTaggedMsgBuilder builder;
  builder.Begin(command);
  builder.AddText(kTagAppId, Int64ToString(id));
  SendTaskEvent(code, builder);
}

// The percentage is 100 in the two states named below and 0 in every other, also for a partly
// downloaded task. A task of size 5000000 waiting to install is reported with 5000000 done, a
// queued one with 0.
void CAppTaskManager::ReportTask(const AppTaskInfo& task) {
  NoteTaskOfThisRun(task.Key);
  const int percent =
      task.State == kTaskDownloadedNoDevice || task.State == kTaskWaitInstall ? 100 : 0;
  const std::wstring& icon = task.Icon.empty() ? task.IconPath : task.Icon;
  CTaggedMsgBuilder builder;
  builder.Begin(kCmdTaskReport);
  builder.AddText(kTagAppId, Int64ToString(task.Key));
  builder.AddText(kTagAppName, plat::WideToUtf8(task.Name));
  builder.AddText(kTagSize, plat::WideToUtf8(FormatSizeProgress(task.Size, task.Size * percent / 100)));
  builder.AddText(kTagIcon, plat::WideToUtf8(icons_.Announce(icon)));
  builder.AddText(kTagTaskState, IntToString(task.State));
  builder.AddText(kTagPercent, IntToString(percent));
  SendTaskEvent(kMsgTaskAdded, builder);
}
