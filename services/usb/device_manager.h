// The device manager of the services program: one worker per phone the USB scan reports,
// keyed by the port the phone sits on ("%s_%d" of hub name and port). A phone that leaves
// keeps its worker in the departed map and gets it back when it returns to the same port with
// the same product id and interface table; a different phone on that port retires the old
// worker. It also holds the device-present flag the worker window sets.
//
// The monitor thread runs the flow of the first active worker on a small pool, reports a flow
// that ended in failure, and deletes retired workers once they no longer run. A worker is
// never freed while its flow or its retry runs: Stop ends the flows (stopping flags, the adb
// stop event, the driver download and installer), then waits for them, bounded.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devicelink/device/device_control.h"
#include "platform/base/win_types.h"
#include "foundation/records/device_record.h"
#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"

namespace Poco {
class ThreadPool;
}  // namespace Poco

class CDeviceManager : public CDHSingleton<CDeviceManager> {
 public:
  // A phone arrived: statistics "wendalapp.108.13", then present on its port.
  void AddDevice(const USBDeviceInfo& info);
  // A phone left: statistics "wendalapp.109.3", then departed from its port. Always true.
  bool DeleteDevice(const USBDeviceInfo& info);
  // Moves the port's worker between the active and the departed map (leaving: to departed).
  void UpdateDevicePresence(const USBDeviceInfo& info, bool leaving);
  // Retires every worker of both maps (the GUI's rescan request), but the active workers of the
  // phones still plugged (kept): they go on serving, so their queued requests stay.
  void RetireAllDevices(const std::vector<USBDeviceInfo>& kept = {});
  // An arrival of the phone the manager serves (reported again after the GUI's rescan): its flow
  // runs once more, so the GUI hears of it again. Nothing for a phone it does not serve.
  void RenewDevice(const USBDeviceInfo& info);
  // A copy of the first active device's record, or null when no phone is served.
  std::unique_ptr<DeviceRecord> IsBusy();

  // Starts the pool and the monitor thread: a pass, then pass_wait_ms on the stop event and
  // pass_sleep_ms, repeated; with released_holds_wake the end of the last FlowHold cuts the wait
  // short and runs the next pass at once. False when the thread could not start.
  bool StartMonitor(plat::DWORD pass_wait_ms = 1000, plat::DWORD pass_sleep_ms = 50, bool released_holds_wake = true);
  // Ends the monitor and every flow (waiting at most stop_wait_ms for running ones), then
  // frees the workers that no longer run. Called by the teardown; the destructor calls it too.
  void Stop(plat::DWORD stop_wait_ms = 10000);
  // The GUI reports that the user authorised USB debugging: the first active worker, when it
  // does not run, checks adb again on a thread of its own.
  void OnRetryAuthorized();
  // One monitor pass: run or close the first active worker, then reap.
  void ProcessNextDevice();

  // Set by the worker window: 1 on "device present", 0 on "device gone".
  void SetDevicePresent(int present);
  int GetDevicePresent();

  // While one lives, the monitor starts no flow: the USB scan holds the flows from a phone's
  // arrival until the windows have heard of it, so the flow's messages follow the notice and
  // its adb commands find the device-present flag set. A null manager holds nothing.
  class FlowHold {
   public:
    explicit FlowHold(CDeviceManager* manager);
    ~FlowHold();
    FlowHold(const FlowHold&) = delete;
    FlowHold& operator=(const FlowHold&) = delete;

   private:
    CDeviceManager* manager_;
  };

 private:
  friend class CDHSingleton<CDeviceManager>;
  friend class DeviceManagerTest;
  friend class DeviceMonitorTest;
  using WorkerMap = std::map<std::wstring, CDeviceControl*>;

  CDeviceManager();
  virtual ~CDeviceManager();

  // Caller holds lock_.
  void RetireWorker(CDeviceControl* worker);
  // Caller holds lock_: deletes the retired workers that do not run.
  void ReapRemovedDevices();
  static plat::DWORD MonitorThreadProc(void* parameter);
  static plat::DWORD RetryThreadProc(void* parameter);
  // Every worker of the maps and the removal list; caller holds lock_.
  std::vector<CDeviceControl*> AllWorkers() const;

  CDHCriticalSection lock_;
  WorkerMap active_;
  WorkerMap departed_;
  std::vector<CDeviceControl*> removal_;
  std::unique_ptr<Poco::ThreadPool> pool_;
  plat::HANDLE stop_event_ = nullptr;
  // Set when the last FlowHold ends: the flow it held starts without waiting for the next pass.
  plat::HANDLE wake_event_ = nullptr;
  bool released_holds_wake_ = true;
  plat::HANDLE monitor_thread_ = nullptr;
  plat::DWORD pass_wait_ms_ = 1000;
  plat::DWORD pass_sleep_ms_ = 50;
  // Retry threads; joined by Stop.
  std::vector<plat::HANDLE> retry_threads_;
  // Set by Stop: no flow or retry starts any more.
  bool stopped_ = false;
  // Live FlowHolds; under lock_.
  int flow_holds_ = 0;

  CDHCriticalSection flag_lock_;
  int device_present_ = 0;
};
