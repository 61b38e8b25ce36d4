// The USB scan of the services program: the host-controller comparison files arrived,
// changed and removed phones here; the worker window then wakes the scan thread, which starts
// the GUI when it does not run, or else hands each phone to the device manager, publishes it
// in the shared device slot and tells both windows (codes 0 present, 1 gone, 2 changed).
#pragma once

#include <atomic>
#include <vector>

#include "foundation/base/singleton.h"
#include "foundation/records/device_record.h"
#include "platform/base/win_types.h"
#include "services/usb/pending_devices.h"
#include "services/runtime/thread_control.h"
#include "services/usb/usb_mobile_enum.h"

// The thread message that runs a scan; wParam kScanAfterRescan after the GUI's rescan request.
constexpr plat::UINT kMsgUsbScan = 0xBDD;
constexpr plat::WPARAM kScanAfterRescan = 1;

// The GUI's single-instance mutex and the argument that starts it from the services program.
inline constexpr wchar_t kGuiMutexName[] = L"Global/Quillmate-D9C10C4B-4700-499B-9500-1D96F0F24FF6";
inline constexpr wchar_t kGuiStartArgument[] = L"{1246053A-3A18-4FA0-9A4D-644EDA4DAABA}";

class CUsbManager : public CDHSingleton<CUsbManager>,
                    public IThreadControl,
                    public IUsbDeviceReporter {
 public:
  // Starts the scan thread; false (traced) when it cannot be started.
  bool Start();
  // Ends the scan thread and waits for it: a scan under way ends after the record it is
  // reporting. Owner's thread only; a second call does nothing.
  void Stop();
  // Tells the scan thread to end without waiting for it.
  void StopForExit() override;
  // Wakes the scan thread.
  void PostScan();
  // Wakes the scan thread after the GUI's rescan request: the scan also withdraws a published
  // phone that is no longer served, so the GUI learns the current state.
  void PostRescan();
  // True once the scan thread's message queue exists.
  bool IsReady() const { return ready_; }

  void ReportNew(const USBDeviceInfo& info) override;
  void ReportChanged(const USBDeviceInfo& info) override;
  // An arrival not yet reported and this removal cancel out.
  void ReportLeft(const USBDeviceInfo& info) override;

 private:
  friend class CDHSingleton<CUsbManager>;
  CUsbManager();
  ~CUsbManager() override;

  static plat::DWORD ThreadProc(void* parameter);
  void ScanDevices(bool after_rescan);
  void StartGuiForNewDevices();
  void ReportRemovals(std::vector<DeviceRecord>& records);
  void ReportArrivals(std::vector<DeviceRecord>& records);
  void ReportChanges(std::vector<DeviceRecord>& records);
  void WithdrawUnservedDevice();

  CPendingDevices pending_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> stopping_{false};
  plat::HANDLE thread_ = nullptr;
  std::atomic<plat::DWORD> thread_id_{0};
};
