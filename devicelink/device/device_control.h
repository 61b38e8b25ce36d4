// The worker kept for one plugged-in phone: its record, the flags the device manager and the
// driver flow share, and the driver flow itself (Run): identify the model, guide a phone with
// USB debugging off at once and wait for its adb, reach the phone through adb, else check and
// install the driver and try adb again; a phone adb reaches is resumed in the ADB manager,
// saved in the phone history and reported connected. Every field is read and written under
// its lock, one access at a time, never across a step.
#pragma once

#include <string>

#include "devicelink/device/usb_control.h"
#include "foundation/records/device_record.h"
#include "foundation/base/sync_objects.h"
#include "platform/base/win_types.h"

// Flow states of a worker.
constexpr int kFlowStarted = 2;
constexpr int kFlowAdbAnswered = 18;
constexpr int kFlowDriverInstalling = 7;
constexpr int kFlowDriverChecked = 15;
constexpr int kFlowNotAPhone = 1;
constexpr int kFlowNoDriverPackage = 0;
constexpr int kFlowAdbFailed = -1;

class CDeviceControl : public IDriverCheckHost {
 public:
  CDeviceControl() = default;
  virtual ~CDeviceControl() = default;
  CDeviceControl(const CDeviceControl&) = delete;
  CDeviceControl& operator=(const CDeviceControl&) = delete;

  // The driver flow; ends with the finished flag set and the running flag cleared.
  virtual void Run();

  void GetDeviceRecord(DeviceRecord* record);
  void SetDeviceRecord(const DeviceRecord& record);
  // The identification result: the record's DeviceAuxInfo and DeviceExtInfo.
  void SetUserInfo(const DeviceRecord& record);
  // The driver search result: the record's DeviceAuxInfo.
  void SetDriverInfo(const DeviceRecord& record);

  int GetState();
  void SetState(int state);
  int GetRunCounter();
  // Run counter 0, flow state kFlowStarted.
  void SetFinishedState();

  bool IsStopping();
  void SetStopping(bool stopping);
  bool IsRunning();
  void SetRunning(bool running);
  bool IsFinished();
  // Clearing the flag means the phone came back (or changed): it gets a whole new flow, whatever
  // end state the flow that ran without it left. While a flow or a retry runs, that run ends
  // first and the new one follows once.
  void SetFinished(bool finished);
  // The end of a flow: finished unless another run was asked for, then running cleared.
  void EndRun();
  // The end of a retry after authorisation: one flow follows when the phone came back while it
  // ran (and only one); running cleared.
  void EndRetry();

  // Posts the bare UI code to Quillmate unless the worker is stopping.
  void NotifyUI(plat::UINT code);
  // "unauthorized" or "offline" (else empty) to Quillmate as 5125 unless stopping. True.
  bool ReportAdbState(plat::HRESULT hr);
  // 9222 unless stopping, flow state -1, statistics "109.9" with the device parameters.
  void PingbackAdbCallFailed(const DeviceRecord& record);
  // The closing step of a flow that ended in its adb stage: PingbackAdbCallFailed on a copy.
  void ReportSetupFailure();
  // 9217 (tag 3 = 302, tag 265 = the unfinished task count) unless stopping; statistics
  // "108.12" always. True.
  bool SendConnectedEvent(const DeviceRecord& record);
  // The retry after the user authorised USB debugging: one more adb check, then the connected
  // road or the adb state report.
  virtual void RetryAfterAuthorize();

  // The flow's steps.
  bool DistinguishDevice();
  // An Android phone without an adb interface has USB debugging off: the person is shown how
  // to turn it on at once, and the flow waits behind that until the phone offers adb. True
  // when adb can be tried (at once for any other device); false when the phone left or the
  // wait ran out.
  bool AwaitUsbDebugging();
  bool FirstAdbCall();
  bool CheckDriver();
  void ReGetUSBInfo();
  bool InstallDriver();
  bool SecondAdbCall();

  // The device parameters of the flow's statistics: vpid, sn, vname, model.
  static std::wstring DeviceParams(const DeviceRecord& record);
  static std::wstring VidPid(const DeviceRecord& record);

  // IDriverCheckHost.
  void GetDeviceRecord(DeviceRecord& record) override { GetDeviceRecord(&record); }
  void SetGuideState(int guide_state) override;
  void PostMessageToUI(plat::UINT code) override;
  bool IsSpecialDriver(plat::WORD vendor_id, plat::WORD product_id) override;

 private:
  // The road of a phone adb reached: resume, history, connected event, store-app updater,
  // flow state 18.
  void ConnectedRoad(const DeviceRecord& record);
  // The USB identity read again from the phone's hub port; false when no device is there.
  bool RereadUsbInfo(const DeviceRecord& record, USBDeviceInfo* info);
  // " devices" for the serial: the first query, then after a pause a longer second one.
  plat::HRESULT QueryAdbTwice(const std::string& serial, std::string* output);

  CDHCriticalSection record_lock_;
  DeviceRecord record_;
  int state_ = kFlowStarted;
  int run_counter_ = 0;
  bool finished_ = false;
  bool running_ = false;
  bool run_again_ = false;

  CDHCriticalSection stop_lock_;
  bool stopping_ = false;
};

// Queues the statistics record with its time flag and traces it.
void PostFlowStatistics(const std::wstring& record);
