// The device manager's monitor thread, its pool of flows, the reaper, the retry after
// authorisation and the stop of it all.
#include <Poco/Exception.h>
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

#include <algorithm>

#include "devicelink/adb/adb_constants.h"
#include "devicelink/download/download_manager.h"
#include "devicelink/device/driver_install.h"
#include "foundation/base/trace_log.h"
#include "platform/named/named_object.h"
#include "platform/thread/thread.h"
#include "services/usb/device_manager.h"

namespace {

constexpr int kPoolMinThreads = 3;
constexpr int kPoolMaxThreads = 4;
constexpr int kPoolIdleSeconds = 60;
constexpr plat::DWORD kStopPollMs = 20;

// One flow of a worker on the pool; the worker outlives it (the reaper and Stop free only
// workers whose running flag is clear, and the flow clears it last).
class WorkerRun : public Poco::Runnable {
 public:
  explicit WorkerRun(CDeviceControl* worker) : worker_(worker) {}
  void run() override {
    worker_->Run();
    delete this;
  }

 private:
  CDeviceControl* worker_;
};

struct RetryStart {
  CDeviceControl* worker;
};

}  // namespace

bool CDeviceManager::StartMonitor(plat::DWORD pass_wait_ms, plat::DWORD pass_sleep_ms, bool released_holds_wake) {
  CDHAutoLock lock(&lock_);
  if (monitor_thread_ != nullptr || stopped_) return false;
  pass_wait_ms_ = pass_wait_ms;
  pass_sleep_ms_ = pass_sleep_ms;
  released_holds_wake_ = released_holds_wake;
  pool_ = std::make_unique<Poco::ThreadPool>(kPoolMinThreads, kPoolMaxThreads, kPoolIdleSeconds, 0);
  stop_event_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
  wake_event_ = plat::CreateEvent(plat::FALSE, plat::FALSE);
  if (stop_event_ == nullptr || wake_event_ == nullptr) return false;
  monitor_thread_ = plat::CreateThread(&CDeviceManager::MonitorThreadProc, this, nullptr);
  return monitor_thread_ != nullptr;
}

plat::DWORD CDeviceManager::MonitorThreadProc(void* parameter) {
  auto* manager = static_cast<CDeviceManager*>(parameter);
  const plat::HANDLE events[] = {manager->stop_event_, manager->wake_event_};
  for (;;) {
    manager->ProcessNextDevice();
    const plat::DWORD woken = plat::WaitForMultipleObjects(2, events, plat::FALSE, manager->pass_wait_ms_);
    if (woken == plat::WAIT_OBJECT_0) return 0;
    // A phone whose hold ended has its pass at once; the regular passes keep their pause.
    if (woken != plat::WAIT_OBJECT_0 + 1) plat::Sleep(manager->pass_sleep_ms_);
  }
}

CDeviceManager::FlowHold::FlowHold(CDeviceManager* manager) : manager_(manager) {
  if (manager_ == nullptr) return;
  CDHAutoLock lock(&manager_->lock_);
  ++manager_->flow_holds_;
}

CDeviceManager::FlowHold::~FlowHold() {
  if (manager_ == nullptr) return;
  CDHAutoLock lock(&manager_->lock_);
  if (--manager_->flow_holds_ == 0 && manager_->released_holds_wake_ && manager_->wake_event_ != nullptr) {
    plat::SetEvent(manager_->wake_event_);
  }
}

void CDeviceManager::ProcessNextDevice() {
  CDHAutoLock lock(&lock_);
  if (!active_.empty() && !stopped_ && flow_holds_ == 0) {
    CDeviceControl* worker = active_.begin()->second;
    if (!worker->IsFinished() && !worker->IsRunning()) {
      const int state = worker->GetState();
      if ((worker->GetRunCounter() > 0 && state == kFlowDriverInstalling) || state == kFlowAdbFailed) {
        worker->SetRunning(true);
        worker->SetFinishedState();
        worker->ReportSetupFailure();
        worker->SetRunning(false);
        worker->SetFinished(true);
      } else if (pool_ != nullptr) {
        worker->SetRunning(true);
        auto* run = new WorkerRun(worker);
        try {
          pool_->start(*run);
        } catch (const Poco::Exception&) {
          // All threads busy: the worker is tried again in a later pass.
          delete run;
          worker->SetRunning(false);
        }
      }
    }
  }
  ReapRemovedDevices();
}

void CDeviceManager::ReapRemovedDevices() {
  auto running = std::stable_partition(removal_.begin(), removal_.end(),
                                       [](CDeviceControl* worker) { return worker->IsRunning(); });
  for (auto it = running; it != removal_.end(); ++it) delete *it;
  removal_.erase(running, removal_.end());
}

void CDeviceManager::OnRetryAuthorized() {
  CDHAutoLock lock(&lock_);
  if (active_.empty() || stopped_) return;
  CDeviceControl* worker = active_.begin()->second;
  if (worker->IsRunning()) return;
  // Marked running while the retry runs, so neither the monitor nor the reaper touches it.
  worker->SetRunning(true);
  plat::HANDLE thread = plat::CreateThread(&CDeviceManager::RetryThreadProc, new RetryStart{worker}, nullptr);
  if (thread == nullptr) {
    worker->SetRunning(false);
    return;
  }
  // Finished retries are closed as new ones start.
  retry_threads_.erase(std::remove_if(retry_threads_.begin(), retry_threads_.end(),
                                      [](plat::HANDLE done) {
                                        if (plat::WaitForSingleObject(done, 0) != plat::WAIT_OBJECT_0) return false;
                                        plat::CloseHandle(done);
                                        return true;
                                      }),
                       retry_threads_.end());
  retry_threads_.push_back(thread);
}

plat::DWORD CDeviceManager::RetryThreadProc(void* parameter) {
  std::unique_ptr<RetryStart> start(static_cast<RetryStart*>(parameter));
  start->worker->RetryAfterAuthorize();
  start->worker->EndRetry();
  return 0;
}

std::vector<CDeviceControl*> CDeviceManager::AllWorkers() const {
  std::vector<CDeviceControl*> workers(removal_);
  for (const auto* map : {&active_, &departed_}) {
    for (const auto& [key, worker] : *map) workers.push_back(worker);
  }
  return workers;
}

void CDeviceManager::Stop(plat::DWORD stop_wait_ms) {
  std::vector<std::wstring> driver_urls;
  {
    CDHAutoLock lock(&lock_);
    if (stopped_) return;
    stopped_ = true;
    if (stop_event_ != nullptr) plat::SetEvent(stop_event_);
    for (CDeviceControl* worker : AllWorkers()) {
      worker->SetStopping(true);
      DeviceRecord record;
      worker->GetDeviceRecord(&record);
      if (!record.Aux.DriverUrl.empty()) driver_urls.push_back(record.Aux.DriverUrl);
    }
  }
  TraceLog("CDeviceManager::Stop begin");
  if (monitor_thread_ != nullptr) {
    plat::WaitForSingleObject(monitor_thread_, plat::INFINITE);
    plat::CloseHandle(monitor_thread_);
    monitor_thread_ = nullptr;
  }

  // Running flows end early: adb runs through the stop event, a driver download through its
  // window, a driver installer through its abort. The adb event is given back as it was.
  const plat::HANDLE adb_stop = plat::CreateEvent(nullptr, plat::TRUE, plat::FALSE, kStopAdbEventName);
  const bool adb_stop_was_set = adb_stop != nullptr && plat::WaitForSingleObject(adb_stop, 0) == plat::WAIT_OBJECT_0;
  if (adb_stop != nullptr) plat::SetEvent(adb_stop);
  if (CInstallControl* installs = CInstallControl::GetInstance()) installs->Abort();

  bool all_ended = false;
  const plat::UINT64 deadline = plat::GetTickCount64() + stop_wait_ms;
  for (;;) {
    if (CDownloadManager* downloads = CDownloadManager::GetInstance()) {
      for (const std::wstring& url : driver_urls) downloads->CloseDownloadWindow(url);
    }
    {
      CDHAutoLock lock(&lock_);
      const std::vector<CDeviceControl*> workers = AllWorkers();
      all_ended = std::none_of(workers.begin(), workers.end(), [](CDeviceControl* w) { return w->IsRunning(); });
    }
    if (all_ended || plat::GetTickCount64() >= deadline) break;
    plat::Sleep(kStopPollMs);
  }
  if (adb_stop != nullptr) {
    if (!adb_stop_was_set) plat::ResetEvent(adb_stop);
    plat::CloseHandle(adb_stop);
  }

  CDHAutoLock lock(&lock_);
  for (plat::HANDLE thread : retry_threads_) {
    // A retry clears its worker's running flag last; it is past that point or still running.
    if (all_ended) plat::WaitForSingleObject(thread, plat::INFINITE);
    plat::CloseHandle(thread);
  }
  retry_threads_.clear();
  if (all_ended) {
    if (pool_ != nullptr) pool_->joinAll();
    pool_.reset();
  } else {
    // A flow that did not end in time keeps its worker and its pool thread until the process
    // ends: freeing them under it would crash it.
    TraceLog("CDeviceManager::Stop: a device flow is still running; its worker is kept");
    static auto* kept_pools = new std::vector<std::unique_ptr<Poco::ThreadPool>>();
    kept_pools->push_back(std::move(pool_));
  }
  for (auto* map : {&active_, &departed_}) {
    for (auto it = map->begin(); it != map->end();) {
      if (it->second->IsRunning()) {
        ++it;
        continue;
      }
      delete it->second;
      it = map->erase(it);
    }
  }
  ReapRemovedDevices();
  for (plat::HANDLE* event : {&stop_event_, &wake_event_}) {
    if (*event == nullptr) continue;
    plat::CloseHandle(*event);
    *event = nullptr;
  }
  TraceLog("CDeviceManager::Stop end");
}
