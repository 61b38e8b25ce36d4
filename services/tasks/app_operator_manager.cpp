/*
 * Turns a queued task into an install or uninstall request and sends it on. ExecuteTask picks the
 * action from the task's option and state, the two action methods build a tagged message from a
 * copy of the record, and Dispatch hands it to the sink if one is set, else to the adb manager.
 * Installs also depend on a phone being present; uninstalls are sent without that check.
 */
#include "services/tasks/app_operator_manager.h"

#include <string>

#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "services/adb/adb_manager.h"
#include "services/usb/device_manager.h"

namespace {

bool IsDevicePresent() {
  CDeviceManager* devices = CDeviceManager::GetInstance();
  return devices != nullptr && devices->GetDevicePresent() != 0;
}

}  // namespace

void CAppOperatorManager::SetRequestSink(RequestSink sink) {
  std::lock_guard guard(sink_lock_);
  sink_ = std::move(sink);
}

void CAppOperatorManager::Dispatch(plat::DWORD code, const unsigned char* data,
                                   plat::DWORD length) {
  RequestSink sink;
  {
    std::lock_guard guard(sink_lock_);
    // The sink is copied under the lock and called outside it, so a slow sink does not hold up
    // SetRequestSink. A sink replaced at this moment may still receive this one request.
    sink = sink_;
  }
  if (sink) {
    sink(code, data, length);
  } else if (CAdbManager* adb = CAdbManager::GetInstance()) {
    adb->DispatchRequest(static_cast<int>(code), data, static_cast<int>(length));
  }
}

void CAppOperatorManager::ExecuteTask(const AppTaskPtr& task, bool confirm_first) {
  if (!task) return;
  // Option and state come from one copy, so they belong to the same moment even if the record
  // changes meanwhile.
  const AppTaskInfo seen = book_.Copy(*task);
  const int opt = seen.Opt;
  const int state = seen.State;
  switch (opt) {
    case kTaskOptUninstall: UninstallApp(task); break;
    case kTaskOptInstall:
    case kTaskOptUpdate:
      // An install or update goes ahead only from these two states; in any other state the call
      // does nothing. Reinstall and uninstall ignore the state.
      if (state == kTaskDownloadedNoDevice || state == kTaskInstalling) InstallApp(task, confirm_first);
      break;
    case kTaskOptReinstall: InstallApp(task, confirm_first); break;
    default: break;
  }
}

void CAppOperatorManager::InstallApp(const AppTaskPtr& task, bool confirm_first) {
  // The task must not be null here; ExecuteTask has checked it. The whole request is built from
  // this copy, so its fields agree with each other.
  const AppTaskInfo copy = book_.Copy(*task);
  const std::string line = plat::WideToUtf8(TaskLineWithOpt(copy));
  TraceLog("app_CAppOperatorManager::InstallApp: install, %s", line.c_str());

  CTaggedMsgBuilder request;
  request.Begin(kCmdTaskInstall);
  request.AddText(kTagAppId, Int64ToString(copy.Key));
  // With confirm_first the request carries the flag kInstallUnlessPresent, otherwise
  // kInstallPlain.
  request.AddText(kTagInstallFlag, confirm_first ? kInstallUnlessPresent : kInstallPlain);
  request.AddText(kTagApkPath, plat::WideToUtf8(copy.ApkPath));
  request.AddText(kTagPackageName, plat::WideToUtf8(copy.PackageName));
  // The version code travels in the record's Auxiliary field.
  request.AddText(kTagVersionCode, IntToString(copy.Auxiliary));
  request.AddText(kTagVersionName, plat::WideToUtf8(copy.VersionName));
  request.AddText(kTagInstallKind, IntToString(copy.Opt));
  request.AddText(kTagAppName, plat::WideToUtf8(copy.Name));
  request.AddText(kTagSize, Int64ToString(copy.Size));
  request.AddText(kTagIcon, plat::WideToUtf8(copy.Icon));
  request.AddText(kTagReason, plat::WideToUtf8(copy.LastError));

  if (IsDevicePresent()) {
    TraceLog("app_CAppOperatorManager::InstallApp: connected, will install, %s", line.c_str());
    // Stored as in flight before it can reach the phone.
    save_in_flight_(copy);
    // The request is dispatched before the GUI is told that the install begins.
    Dispatch(kMsgInstallApp, request.Data(), request.Size());
    CTaggedMsgBuilder event;
    event.Begin(kCmdTaskInstall);
    event.AddText(kTagAppId, Int64ToString(copy.Key));
    CWorkerWndChannel::GetInstance()->SendCopyDataToUI(event.Size(), kMsgTaskInstallBegins,
                                                       event.Data());
  } else {
    TraceLog("app_CAppOperatorManager::InstallApp: disconnected, will not install, %s",
             line.c_str());
    // Nothing is sent or stored as in flight without a phone; the callback is the only effect, and
    // the request built above is dropped.
    no_phone_();
  }
}

void CAppOperatorManager::UninstallApp(const AppTaskPtr& task) {
  const AppTaskInfo copy = book_.Copy(*task);
  CTaggedMsgBuilder request;
  request.Begin(kCmdTaskUninstall);
  request.AddText(kTagPackageName, plat::WideToUtf8(copy.PackageName));
  request.AddText(kTagAppId, Int64ToString(copy.Key));
  // Unlike an install, this stores nothing as in flight and sends the GUI no begin event.
  Dispatch(kMsgUninstallApp, request.Data(), request.Size());
}
