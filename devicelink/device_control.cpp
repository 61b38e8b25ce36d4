/*
 * Copies a worker's record and flags in and out, each call holding one lock just for its own
 * access; a get followed by a set is therefore two steps, and another thread's write may fall
 * between them.
 */
#include "devicelink/device_control.h"

void CDeviceControl::GetDeviceRecord(DeviceRecord* record) {
  CDHAutoLock lock(&record_lock_);
  *record = record_;
}

void CDeviceControl::SetDeviceRecord(const DeviceRecord& record) {
  CDHAutoLock lock(&record_lock_);
  record_ = record;
}

// Writes back just these two parts, so a record copied earlier does not overwrite newer values in
// the others, such as Info.
void CDeviceControl::SetUserInfo(const DeviceRecord& record) {
  CDHAutoLock lock(&record_lock_);
  record_.Aux = record.Aux;
  record_.Ext = record.Ext;
}

void CDeviceControl::SetDriverInfo(const DeviceRecord& record) {
  CDHAutoLock lock(&record_lock_);
  record_.Aux = record.Aux;
}

int CDeviceControl::GetState() {
  CDHAutoLock lock(&record_lock_);
  return state_;
}

void CDeviceControl::SetState(int state) {
  CDHAutoLock lock(&record_lock_);
  state_ = state;
}

int CDeviceControl::GetRunCounter() {
  CDHAutoLock lock(&record_lock_);
  return run_counter_;
}

// Both fields change under one lock hold, so no SetState call comes between them.
void CDeviceControl::SetFinishedState() {
  CDHAutoLock lock(&record_lock_);
  run_counter_ = 0;
  state_ = kFlowStarted;
}

bool CDeviceControl::IsStopping() {
  CDHAutoLock lock(&stop_lock_);
  return stopping_;
}

void CDeviceControl::SetStopping(bool stopping) {
  CDHAutoLock lock(&stop_lock_);
  stopping_ = stopping;
}

bool CDeviceControl::IsRunning() {
  CDHAutoLock lock(&record_lock_);
  return running_;
}

void CDeviceControl::SetRunning(bool running) {
  CDHAutoLock lock(&record_lock_);
  running_ = running;
}

bool CDeviceControl::IsFinished() {
  CDHAutoLock lock(&record_lock_);
  return finished_;
}

void CDeviceControl::SetFinished(bool finished) {
  CDHAutoLock lock(&record_lock_);
  finished_ = finished;
}
