/*
 * Keeps a phone worker's shared state behind two locks and reports its progress to the UI and the
 * statistics. One lock covers the record, the flow state, the run counter and the running,
 * finished and run-again flags; the other covers only the stopping flag. A request for a new flow
 * during a run is merely noted, and EndRun or EndRetry acts on it.
 */
#include "devicelink/device/device_control.h"

#include <cstdio>

#include "foundation/base/trace_log.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "platform/base/code_page.h"

// Hands out a snapshot: changes a caller makes to it are lost unless one of the setters stores
// them.
void CDeviceControl::GetDeviceRecord(DeviceRecord* record) {
  CDHAutoLock lock(&record_lock_);
  *record = record_;
}

void CDeviceControl::SetDeviceRecord(const DeviceRecord& record) {
  CDHAutoLock lock(&record_lock_);
  record_ = record;
}

void CDeviceControl::SetUserInfo(const DeviceRecord& record) {
  // Info is left alone, so a guide state set since the caller took its copy survives.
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
  if (finished) return;
  // A running flow still writes state_, so the wish is only noted and the state is reset when that
  // run ends. Several calls during one run set the same flag and lead to one new flow.
  if (running_) {
    run_again_ = true;
  } else {
    state_ = kFlowStarted;
  }
}

void CDeviceControl::EndRun() {
  CDHAutoLock lock(&record_lock_);
  // With run_again_ set, finished_ becomes false and the state returns to 2; without it, finished_
  // becomes true and the end state stays. All of it changes under one lock, so nobody sees
  // running_ cleared beside an old finished_.
  finished_ = !run_again_;
  if (run_again_) state_ = kFlowStarted;
  run_again_ = false;
  running_ = false;
}

void CDeviceControl::EndRetry() {
  CDHAutoLock lock(&record_lock_);
  // Unlike EndRun, this leaves finished_ as it was when no new flow was asked for.
  if (run_again_) {
    finished_ = false;
    state_ = kFlowStarted;
  }
  run_again_ = false;
  running_ = false;
}

void CDeviceControl::SetGuideState(int guide_state) {
  CDHAutoLock lock(&record_lock_);
  record_.Info.GuideState = guide_state;
}

void CDeviceControl::PostMessageToUI(plat::UINT code) {
  if (CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance()) channel->PostMessageToUI(code);
}

bool CDeviceControl::IsSpecialDriver(plat::WORD vendor_id, plat::WORD product_id) {
  CLocalDatabase* database = CLocalDatabase::GetInstance();
  return database != nullptr && database->IsSpecialDriver(vendor_id, product_id);
}

void CDeviceControl::NotifyUI(plat::UINT code) {
  if (!IsStopping()) PostMessageToUI(code);
}

bool CDeviceControl::ReportAdbState(plat::HRESULT hr) {
  std::string text;
  // Any other result leaves the text empty, and the message is still sent with length 0. The
  // length does not count a terminating null: "offline" goes out as 7.
  if (hr == plat::QUIL_E_ADB_NOT_READY) {
    text = "unauthorized";
  } else if (hr == plat::QUIL_E_DEVICE_OFFLINE) {
    text = "offline";
  }
  if (!IsStopping()) {
    if (CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance()) {
      channel->SendCopyDataToUI(static_cast<plat::DWORD>(text.size()), kMsgUiAdbState, text.data());
    }
  }
  return true;
}

void CDeviceControl::PingbackAdbCallFailed(const DeviceRecord& record) {
  NotifyUI(kMsgUiAdbCallFailed);
  SetState(kFlowAdbFailed);
  const std::wstring key = kStatAdbCallFailed + DeviceParams(record);
  PostFlowStatistics(key);
  TraceLog("调用ADB失败：debug模式");
}

void CDeviceControl::ReportSetupFailure() {
  DeviceRecord record;
  GetDeviceRecord(&record);
  PingbackAdbCallFailed(record);
}

std::wstring CDeviceControl::VidPid(const DeviceRecord& record) {
  // Numbers are padded to four hex digits: vendor 1256 and product 26720 give "0x04E8_0x6860", 13
  // characters, well within the buffer.
  wchar_t vpid[32];
  std::swprintf(vpid, sizeof(vpid) / sizeof(vpid[0]), L"0x%04X_0x%04X", record.Info.VendorID,
                record.Info.ProductID);
  return vpid;
}

std::wstring CDeviceControl::DeviceParams(const DeviceRecord& record) {
  return PingbackParam(L"vpid", VidPid(record)) + PingbackParam(L"sn", record.Info.SerialNum) +
         PingbackParam(L"vname", record.Info.ManufactureName) + PingbackParam(L"model", record.Info.ProductName);
}

void PostFlowStatistics(const std::wstring& record) {
  if (CPingBack* ping_back = CPingBack::GetInstance()) ping_back->PostPingback(record, true);
  // The record is passed as an argument and not as the format, so percent signs in it are not read
  // as format codes.
  TraceLog("%s", plat::WideToUtf8(record).c_str());
}
