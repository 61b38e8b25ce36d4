// The USB scan of the services program: the host-controller comparison files arrived,
// changed and removed phones here; the worker window then wakes the scan thread, which starts
// the GUI when it does not run, or else hands each phone to the device manager, publishes it
// in the shared device slot and tells both windows (codes 0 present, 1 gone, 2 changed).
#pragma once

#include <atomic>
#include <vector>

#include "foundation/records/device_record.h"
#include "foundation/base/singleton.h"
#include "foundation/base/sync_objects.h"
#include "platform/win_types.h"
#include "services/thread_control.h"
#include "services/usb_mobile_enum.h"

// The thread message that runs a scan.
constexpr plat::UINT kMsgUsbScan = 0xBDD;

// The GUI's single-instance mutex and the argument that starts it from the services program.
inline constexpr wchar_t kGuiMutexName[] = L"Global/Quillmate-D9C10C4B-4700-499B-9500-1D96F0F24FF6";
inline constexpr wchar_t kGuiStartArgument[] = L"{1246053A-3A18-4FA0-9A4D-644EDA4DAABA}";

class CUsbManager : public CDHSingleton<CUsbManager>,
                    public IThreadControl,
                    public IUsbDeviceReporter {
 public:
  // Ends the scan thread.
  void Stop() override;
  // Wakes the scan thread.
  void PostScan();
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
  void ScanDevices();
  void StartGuiForNewDevices();
  void ReportRemovals(std::vector<DeviceRecord>& records);
  void ReportArrivals(std::vector<DeviceRecord>& records);
  void ReportChanges(std::vector<DeviceRecord>& records);

  CDHCriticalSection lock_;
  std::vector<DeviceRecord> pending_;
  std::atomic<bool> ready_{false};
  plat::HANDLE thread_ = nullptr;
  plat::DWORD thread_id_ = 0;
};
