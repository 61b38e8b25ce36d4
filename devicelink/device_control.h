// The worker kept for one plugged-in phone: its record and the flags the device manager and
// the driver flow share. Every field is read and written under its lock, one access at a time.
#pragma once

#include "foundation/records/device_record.h"
#include "foundation/base/sync_objects.h"

// Flow states of a worker.
constexpr int kFlowStarted = 2;
constexpr int kFlowAdbAnswered = 18;
constexpr int kFlowDriverInstalling = 7;
constexpr int kFlowDriverChecked = 15;
constexpr int kFlowNotAPhone = 1;
constexpr int kFlowNoDriverPackage = 0;
constexpr int kFlowAdbFailed = -1;

class CDeviceControl {
 public:
  CDeviceControl() = default;
  virtual ~CDeviceControl() = default;
  CDeviceControl(const CDeviceControl&) = delete;
  CDeviceControl& operator=(const CDeviceControl&) = delete;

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
  void SetFinished(bool finished);

 private:
  CDHCriticalSection record_lock_;
  DeviceRecord record_;
  int state_ = kFlowStarted;
  int run_counter_ = 0;
  bool finished_ = false;
  bool running_ = false;

  CDHCriticalSection stop_lock_;
  bool stopping_ = false;
};
