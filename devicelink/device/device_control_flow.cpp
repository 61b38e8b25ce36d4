// The driver flow of CDeviceControl: its steps, the connected road and the retry after the
// user authorised USB debugging.
#include <cstring>
#include <memory>

#include "devicelink/adb/adb_executor.h"
#include "devicelink/adb/adb_server_process.h"
#include "devicelink/device/device_control.h"
#include "devicelink/device/device_flow_host.h"
#include "devicelink/device/device_identify.h"
#include "devicelink/device/driver_install.h"
#include "devicelink/adb/silent_installer.h"
#include "foundation/base/trace_log.h"
#include "foundation/database/local_database.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "foundation/records/platform_codes.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/endpoints.h"
#include "foundation/web/http_utils.h"
#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "platform/base/code_page.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"

namespace {

// In microseconds: 15 seconds.
constexpr std::int64_t kDriverSearchTimeoutUs = 15'000'000;
constexpr std::size_t kAdbRetInfoBytes = 255;

bool HasAdbInterface(const USBDeviceInfo& info) { return CDeviceIdentify::HasAdbInterface(info); }

std::string Utf8Serial(const DeviceRecord& record) { return plat::WideToUtf8(record.Info.SerialNum); }

// The hub's device name with the device-name prefix exactly once: records from the USB walk carry
// it, records from the device JSON do not.
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

std::wstring WithoutDevicePrefix(const std::wstring& hub) {
  // A name shorter than the prefix compares unequal and is returned whole, so substr is never
  // given a start past the end.
  return hub.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0 ? hub.substr(kDevicePrefix.size()) : hub;
}

std::wstring HubDevicePath(const std::wstring& hub) { return std::wstring(kDevicePrefix) + WithoutDevicePrefix(hub); }

}  // namespace

// Each step takes its own copy of the shared record and stores what it learns, so a later step
// sees the results of the earlier ones. A false from AwaitUsbDebugging ends the flow without any
// driver step.
void CDeviceControl::Run() {
  {
    // The block releases the lock before the steps begin, since they lock the record themselves
    // and can take long.
    CDHAutoLock lock(&record_lock_);
    ++run_counter_;
    state_ = kFlowStarted;
  }
  TraceLog("驱动流程开始>>>>>>>>>>>>>>>>>>>>>>>>>>");
  DistinguishDevice();
  if (!AwaitUsbDebugging()) {
    TraceLog("USB调试未打开");
  } else if (FirstAdbCall()) {
    TraceLog("首次调用ADB成功!!!!!!!!1");
  } else {
    if (CheckDriver()) {
      TraceLog("驱动检测正常");
    } else {
      TraceLog("驱动检测异常");
      TraceLog(InstallDriver() ? "驱动安装正常" : "驱动安装异常");
    }
    // Runs whatever the driver check or installation returned: adb may answer even when the driver
    // steps failed.
    if (SecondAdbCall()) TraceLog("第二次调用ADB成功!!!!!!!!1");
  }
  TraceLog("驱动流程结束<<<<<<<<<<<<<<<<<<<<<<<<<<<");
  // Last: once running is clear the device manager may free the worker.
  EndRun();
}

bool CDeviceControl::DistinguishDevice() {
  DeviceRecord record;
  GetDeviceRecord(&record);
  // A platform that is already known is kept, so a repeated flow for the same record skips the
  // identification.
  if (record.Info.PDAPlatform == kPlatformUnknown) {
    CDeviceIdentify().Identify(record);
    SetUserInfo(record);
  }
  switch (record.Info.PDAPlatform) {
    case kPlatformAndroid:
      CUtilityFuncs::EjectPDACDRomOfDevice(record);
      NotifyUI(kMsgUiAndroidIdentified);
      break;
    case kPlatformNotIdentified:
    case kPlatformNotSmartPhone:
      // This state does not end the flow: Run goes on to try adb, and an answer replaces it with
      // kFlowAdbAnswered.
      SetState(kFlowNotAPhone);
      break;
    default:
      break;
  }
  return true;
}

bool CDeviceControl::AwaitUsbDebugging() {
  DeviceRecord record;
  GetDeviceRecord(&record);
  // Devices that are not Android, and phones that already show the interface, go straight on to
  // the adb call.
  if (record.Info.PDAPlatform != kPlatformAndroid || HasAdbInterface(record.Info)) return true;
  // The guidance needs no driver check nor adb retries first: without the interface neither
  // can reach the phone.
  PingbackAdbCallFailed(record);
  const DeviceFlowTimings timings = GetDeviceFlowTimings();
  // The limit is checked only at the top of the loop, so a pause and a query begun just before it
  // can carry the wait somewhat beyond debugging_wait_ms.
  const plat::UINT64 deadline = plat::GetTickCount64() + timings.debugging_wait_ms;
  CAdbExecutor adb;
  while (!IsStopping() && plat::GetTickCount64() < deadline) {
    plat::Sleep(timings.retry_pause_ms);
    USBDeviceInfo info;
    // The re-read reports whatever is in the hub port now, so the serial number is compared to
    // keep another phone in the same port from being taken for this one.
    const bool interface_shows = RereadUsbInfo(record, &info) && info.SerialNum == record.Info.SerialNum &&
                                 HasAdbInterface(info);
    std::string output;
    // adb is asked only when the USB read does not show the interface. E_FAIL alone keeps the wait
    // going; offline or unauthorized also end it, because adb then knows the phone.
    if (!interface_shows && adb.GetADBStatus(output, record.Info.SerialNum, timings.first_query_ms) == plat::E_FAIL) {
      continue;
    }
    if (interface_shows) {
      record.Info = info;
      SetDeviceRecord(record);
    }
    // Undoes the kFlowAdbFailed that PingbackAdbCallFailed set before the wait; when the wait runs
    // out, that failed state stays.
    SetState(kFlowStarted);
    TraceLog("USB调试已打开: [%s]", Utf8Serial(record).c_str());
    // The worker may have been told to stop during the pause or the query; false then ends the
    // flow at once.
    return !IsStopping();
  }
  return false;
}

plat::HRESULT CDeviceControl::QueryAdbTwice(const std::string& serial, std::string* output) {
  const DeviceFlowTimings timings = GetDeviceFlowTimings();
  CAdbExecutor adb;
  const std::wstring wide_serial = plat::Utf8ToWide(serial);
  plat::HRESULT result = adb.GetADBStatus(*output, wide_serial, timings.first_query_ms);
  // Any result other than 0 leads to the second query, positive ones included, and the second
  // result replaces the first.
  if (result != 0) {
    plat::Sleep(timings.retry_pause_ms);
    result = adb.GetADBStatus(*output, wide_serial, timings.second_query_ms);
  }
  return result;
}

bool CDeviceControl::FirstAdbCall() {
  DeviceRecord record;
  GetDeviceRecord(&record);
  TraceLog("首次调用ADB: [%s][0x%04X_0x%04X]", Utf8Serial(record).c_str(), record.Info.VendorID,
           record.Info.ProductID);
  std::string output;
  // Only negative results count as failure, the same rule SecondAdbCall and RetryAfterAuthorize
  // use.
  if (QueryAdbTwice(Utf8Serial(record), &output) < 0) return false;
  ConnectedRoad(record);
  return true;
}

// Shared by both adb calls of the flow and by the retry. Without a host the resume and the updater
// are left out, while the history and the connected event still go ahead. The answered state is
// set last, after the other steps have been started.
void CDeviceControl::ConnectedRoad(const DeviceRecord& record) {
  IDeviceFlowHost* host = GetDeviceFlowHost();
  if (host != nullptr) host->OnResume(record.Info.SerialNum);
  if (CLocalDatabase* database = CLocalDatabase::GetInstance()) database->SavePhoneHistory(record);
  SendConnectedEvent(record);
  CSilentInstaller::GetInstance();
  TraceLog("auto update thread begins.");
  if (host != nullptr) host->StartStoreAppUpdater();
  SetState(kFlowAdbAnswered);
}

bool CDeviceControl::CheckDriver() {
  DeviceRecord record;
  GetDeviceRecord(&record);
  NotifyUI(kMsgUiDriverCheckBegins);
  CUSBControl usb(GetDeviceFlowTimings().recheck_pause_ms);
  usb.FirstCheckDriver(*this);
  // The check works through this object's IDriverCheckHost methods, and SetGuideState changes the
  // shared record, not the local copy. Without a new copy the guide state tested below would be
  // the old one.
  GetDeviceRecord(&record);
  // A result of 0 ends the check before the guide state is looked at.
  if (usb.ReCheckUSBDeviceLeave(HubDevicePath(record.Info.UsbCtrlName), record.Info.UsbPort) == 0) {
    SetState(kFlowNotAPhone);
    return false;
  }
  if (record.Info.GuideState != kGuideStateDriverReady) return false;
  ReGetUSBInfo();
  return true;
}

// Fills info even when it returns false, then with the old identity, so callers have to test the
// result before they store it.
bool CDeviceControl::RereadUsbInfo(const DeviceRecord& record, USBDeviceInfo* info) {
  *info = record.Info;
  info->UsbCtrlName = HubDevicePath(record.Info.UsbCtrlName);
  const int found = CUSBControl().GetDeviceInfo(*info);
  // The hub name stays as the record had it: the USB scan finds the device that left by it.
  info->UsbCtrlName = record.Info.UsbCtrlName;
  // The re-read identity keeps what the identification and the driver check decided.
  info->PDAPlatform = record.Info.PDAPlatform;
  info->GuideState = record.Info.GuideState;
  return found != 0;
}

void CDeviceControl::ReGetUSBInfo() {
  DeviceRecord record;
  GetDeviceRecord(&record);
  USBDeviceInfo info;
  // When no device is found the stored record stays untouched and the UI is not told of a re-read.
  if (!RereadUsbInfo(record, &info)) return;
  record.Info = info;
  SetDeviceRecord(record);
  NotifyUI(kMsgUiUsbInfoReread);
}

// Searches for a driver, downloads it, installs the package and checks again. It acts only on the
// guide state kGuideStateNeedDriver, which the preceding CheckDriver leaves in the record; any
// other state returns false without a message.
bool CDeviceControl::InstallDriver() {
  DeviceRecord record;
  GetDeviceRecord(&record);
  if (record.Info.GuideState != kGuideStateNeedDriver) return false;

  std::string body;
  CJsonUtility::BuildDriverSearchRequest(record.Info.VendorID, record.Info.ProductID, &body);
  std::string answer;
  const std::string url = EndpointUrl(kEndpointDriverSearch, "/search_driver.htm");
  if (!url.empty()) HttpPost(answer, url, body, true, kDriverSearchTimeoutUs);
  // With no endpoint configured the answer is still the empty string here; whether the flow goes
  // on depends only on DriverUrl below.
  CJsonUtility::ParseDriverSearchResult(answer, &record.Aux);
  const std::wstring vpid = PingbackParam(L"vpid", VidPid(record)) + PingbackParam(L"sn", record.Info.SerialNum);
  PostFlowStatistics(kStatDriverUrl + vpid + PingbackParam(L"url", record.Aux.DriverUrl));
  TraceLog("driver url:[%s]", plat::WideToUtf8(record.Aux.DriverUrl).c_str());
  if (record.Aux.DriverUrl.empty()) {
    SetState(kFlowNoDriverPackage);
    PostFlowStatistics(kStatNoDriver + vpid);
    return false;
  }

  SetDriverInfo(record);
  CDriverInstall install;
  NotifyUI(kMsgUiDriverDownloadBegins);
  if (IsStopping() || !install.DownloadPDADriver(record)) {
    NotifyUI(kMsgUiDriverDownloadFailed);
    return false;
  }
  // Stored a second time so that whatever the download wrote into Aux reaches the shared record as
  // well.
  SetDriverInfo(record);
  NotifyUI(kMsgUiDriverDownloaded);
  NotifyUI(kMsgUiDriverInstallBegins);
  SetState(kFlowDriverInstalling);

  bool success = false;
  if (!IsStopping() && install.InstallPackage(record)) {
    // An installed package alone is not success: the driver check has to pass too. It may
    // overwrite the flow state, so kFlowDriverChecked is set after it.
    if (!IsStopping() && CheckDriver()) {
      success = true;
      SetState(kFlowDriverChecked);
    }
    DeviceRecord after;
    // A fresh copy is needed, since CheckDriver updated the shared record and not the local one.
    // This statistics entry comes in addition to the general failure entry below.
    GetDeviceRecord(&after);
    if (after.Info.GuideState == kGuideStateNeedDriver) {
      PostFlowStatistics(std::wstring(kStatDriverStillMissing) + L"&action=1&process=installdriver" + vpid);
    }
  }
  if (success) {
    // Tested here because SendMessageToUI is called on the channel directly and so bypasses the
    // stop check in NotifyUI.
    if (!IsStopping()) {
      if (CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance()) channel->SendMessageToUI(kMsgUiDriverInstalled);
    }
    PostFlowStatistics(kStatDriverInstalled + vpid);
  } else {
    PostMessageToUI(kMsgUiDriverInstallFailed);
    PostFlowStatistics(kStatDriverInstallFailed + vpid);
  }
  return success;
}

bool CDeviceControl::SecondAdbCall() {
  DeviceRecord record;
  GetDeviceRecord(&record);
  TraceLog("第二次调用ADB: [%s][0x%04X_0x%04X]", Utf8Serial(record).c_str(), record.Info.VendorID,
           record.Info.ProductID);
  if (record.Info.PDAPlatform == kPlatformAndroid && !HasAdbInterface(record.Info)) {
    PingbackAdbCallFailed(record);
    return false;
  }
  const DeviceFlowTimings timings = GetDeviceFlowTimings();
  CAdbExecutor adb;
  std::string output;
  // Starting from E_FAIL, a stopping worker makes no query, skips the retry loop by its condition
  // and ends in the unplugged branch.
  plat::HRESULT result = plat::E_FAIL;
  if (!IsStopping()) result = adb.GetADBStatus(output, record.Info.SerialNum, timings.first_query_ms);
  // Only a phone adb does not list gets the server restarts. Offline and unauthorized are answers
  // about a listed phone and are handled further down.
  if (result == plat::E_FAIL) {
    // With unlisted_tries at 3, up to three rounds run, each with two pauses and one long query;
    // any result but E_FAIL ends them early.
    for (int attempt = 0; attempt < timings.unlisted_tries && !IsStopping(); ++attempt) {
      plat::Sleep(timings.retry_pause_ms);
      // The adb server is restarted: only adb's own server process is ended, never another
      // program on its port nor an adb of someone else.
      EndAdbServerProcess();
      // Written once, after the old server has ended and before the next query, because adb reads
      // its vendor file when the server starts.
      if (attempt == 0) {
        CUtilityFuncs::WriteAdbUSBIniFile(record.Info.VendorID);
        PostFlowStatistics(kStatAdbVendorWritten);
      }
      plat::Sleep(timings.retry_pause_ms);
      result = adb.GetADBStatus(output, record.Info.SerialNum, timings.second_query_ms);
      if (result != plat::E_FAIL) break;
    }
  }
  if (result >= 0) {
    ConnectedRoad(record);
  } else {
    const std::wstring params = DeviceParams(record);
    // Tested first, so a phone pulled out during the queries is counted as unplugged and not as an
    // adb error.
    if (IsStopping()) {
      PostFlowStatistics(kStatAdbUnplugged + params);
      TraceLog("调用ADB失败：设备拔出");
    } else if (result == plat::QUIL_E_DEVICE_OFFLINE) {
      PostFlowStatistics(kStatAdbOffline + params);
      adb.RunAdbUsb();
    } else if (result == plat::QUIL_E_ADB_NOT_READY) {
      PostFlowStatistics(kStatAdbUnauthorized + params);
      // A restarted server connects to the phone anew, which can bring its authorisation prompt up
      // again. The kill has to come first, as starting beside a running server changes nothing.
      adb.KillServer();
      adb.StartServer();
    } else {
      const std::string ret_info = output.substr(0, kAdbRetInfoBytes);
      PostFlowStatistics(kStatAdbOther + params + PingbackParam(L"adbretinfo", plat::Utf8ToWide(ret_info)));
    }
    // Reached by each failed result. Results other than offline and unauthorized send an empty
    // text.
    ReportAdbState(result);
  }
  TraceLog("调用getexpandingdata结束");
  return result >= 0;
}

bool CDeviceControl::SendConnectedEvent(const DeviceRecord& record) {
  if (!IsStopping()) {
    IDeviceFlowHost* host = GetDeviceFlowHost();
    // The host's count is preferred and the database is the fallback; with neither, 0 is sent.
    int unfinished = 0;
    if (host != nullptr) {
      unfinished = host->CountEarlierRunTasks();
    } else if (CLocalDatabase* database = CLocalDatabase::GetInstance()) {
      database->GetUnfinishedTaskCount(&unfinished);
    }
    const std::string count = std::to_string(unfinished);
    CTaggedMsgBuilder message;
    message.Begin(kCmdConnected);
    message.AddText(kTagUnfinishedTasks, count);
    if (host != nullptr) {
      host->SendConnectedEvent(record.Info, message.Data(), message.Size());
    } else if (CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance()) {
      channel->SendCopyDataToUI(message.Size(), kMsgConnected, message.Data());
    }
  }
  PostFlowStatistics(kStatConnected + DeviceParams(record));
  return true;
}

// One more attempt outside the full flow, with no driver step and no server restart between its
// two queries. The running flag is not touched here; clearing it belongs to EndRetry.
void CDeviceControl::RetryAfterAuthorize() {
  DeviceRecord record;
  GetDeviceRecord(&record);
  TraceLog("响应（授权之后）重试: [%s][0x%04X_0x%04X]", Utf8Serial(record).c_str(), record.Info.VendorID,
           record.Info.ProductID);
  std::string output;
  const plat::HRESULT result = QueryAdbTwice(Utf8Serial(record), &output);
  if (result < 0) {
    // The same recovery steps as in SecondAdbCall, but without a statistics entry. They are
    // skipped for a stopping worker, whose phone may be gone.
    if (!IsStopping()) {
      CAdbExecutor adb;
      if (result == plat::QUIL_E_DEVICE_OFFLINE) {
        adb.RunAdbUsb();
      } else if (result == plat::QUIL_E_ADB_NOT_READY) {
        adb.KillServer();
        adb.StartServer();
      }
    }
    ReportAdbState(result);
    return;
  }
  ConnectedRoad(record);
}
