// CAdbManager: app installs and removals, device facts through adb, and the agent's app list,
// top apps and storage figures.
#include <memory>

#include "foundation/base/version_compare.h"
#include "devicelink/adb/adb_constants.h"
#include "devicelink/adb/adb_server_process.h"
#include "devicelink/adb/apk_info.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "platform/base/code_page.h"
#include "platform/net/socket_shutdown.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"
#include "services/adb/adb_manager.h"
#include "services/adb/adb_reply_fields.h"

namespace {

// Install kinds: an update of an installed app, and a kind whose start key follows the install.
constexpr int kKindUpdate = 3;
// For this kind kStatInstall is posted after a successful install instead of before it, so a
// failed one leaves no start record.
constexpr int kKindLateKey = 5;
constexpr plat::DWORD kAdbStatusMs = 6000;
// With the status call made before the loop, at most 11 status calls are made, and the pauses add
// up to no more than 10 x 200 ms = 2 seconds.
constexpr int kAdbRestoreTries = 10;
constexpr plat::DWORD kAdbRestorePauseMs = 200;
// One app list reaches the GUI in at most this many fragments and bytes (ten apps a fragment
// from the agent); the rest of a longer list is dropped.
constexpr int kAppListFragmentsMax = 1000;
// 64 shifted left by 20 is 67,108,864 bytes. The bound is tested before a fragment is fetched, so
// the last one accepted may carry the total past it.
constexpr size_t kAppListBytesMax = size_t{64} << 20;

// The result is null for a request without payload. The handlers hand that on to the static field
// getters instead of testing for it.
std::unique_ptr<CTaggedMsgParser> ParseRequest(const AdbRequest& request) {
  if (request.data == nullptr) return nullptr;
  auto parser = std::make_unique<CTaggedMsgParser>(request.data.get(), static_cast<std::uint32_t>(request.length));
  parser->Parse();
  return parser;
}

// The getter is static and takes the raw pointer, so a null parser is not dereferenced here.
std::wstring Field(const std::unique_ptr<CTaggedMsgParser>& parser, std::uint16_t tag) {
  return CTaggedMsgParser::GetFieldWString(parser.get(), tag);
}

// An install or uninstall result goes to the GUI and, through the worker window's router, to
// the app task queue.
void ReportResult(const CTaggedMsgBuilder& reply, std::uint32_t gui_code, std::uint32_t task_code) {
  // Both receivers get the same bytes, but under separate codes, because some results are numbered
  // differently for the GUI and for the task queue. Neither send's result is looked at, so a
  // message that is not taken is not repeated.
  CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance();
  if (channel == nullptr) return;
  channel->SendCopyDataToUI(reply.Size(), gui_code, reply.Data());
  channel->SendCopyDataToWorkerTimeout(reply.Size(), task_code, reply.Data());
}

// The code alone carries the news; the message has no payload.
void TellTaskQueueDisconnected() {
  if (CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance()) {
    channel->SendCopyDataToWorkerTimeout(0, kMsgTaskDeviceGone, nullptr);
  }
}

std::wstring PhoneParams(const PhoneProperties& props) {
  return PingbackParam(L"phoneosversion", props.AndroidVersion) +
         PingbackParam(L"phonesdkversion", std::to_wstring(props.SdkLevel)) +
         PingbackParam(L"phonemodel", props.Model) + PingbackParam(L"phonebrand", props.Manufacturer);
}

// The version the phone reports for the package it just installed; the task's own when the
// phone does not say (a store task may carry none, an update the store's idea of it). code:
// the version code the phone reports, left empty when it does not report one.
std::wstring InstalledVersion(CAdbExecutor& executor, const std::wstring& package, const std::wstring& task_version,
                              std::wstring* code) {
  // The -1 start value tells "no code reported" from a real code of 0. If the phone reports code
  // 42 but no version name, *code becomes "42" and the task's version is returned. When the query
  // fails, *code stays as the caller set it.
  int reported = -1;
  std::wstring version;
  if (package.empty() || executor.GetPackageVersion(package, reported, version) != plat::S_OK) return task_version;
  if (reported >= 0) *code = std::to_wstring(reported);
  return version.empty() ? task_version : version;
}

// Whether the phone holds the APK's package at the APK's version (code and name).
bool PhoneHoldsApk(CAdbExecutor& executor, const std::wstring& apk_path) {
  BadgingResult apk;
  // An APK that cannot be parsed, or that names no package, counts as not held, so the caller goes
  // on to a normal install.
  if (!ParseBadging(apk_path, &apk) || apk.package_name.empty()) return false;
  int code = 0;
  std::wstring name;
  // The APK's code is kept as text, so the phone's number is turned into text to compare: 120
  // matches "120". The names must be equal too, so a build with the same code but another version
  // name is installed again.
  return executor.GetPackageVersion(apk.package_name, code, name) == plat::S_OK &&
         std::to_wstring(code) == apk.version_code && name == apk.version_name;
}

}  // namespace

// Reads the task from the request, installs unless the phone already holds the APK, then builds
// one reply and sends it itself through ReportResult. A failed install also returns 0, since it
// has been answered; a negative result would mean that no answer was given.
int CAdbManager::InstallApp(AdbRequest* request, CTaggedMsgBuilder* reply) {
  TraceLog("app_CAdbManager::InstallApp begin");
  const auto parser = ParseRequest(*request);
  const std::wstring id = Field(parser, kTagAppId);
  const std::wstring apk_path = Field(parser, kTagApkPath);
  const std::wstring package = Field(parser, kTagPackageName);
  const std::wstring version = Field(parser, kTagVersionName);
  const std::wstring name = Field(parser, kTagAppName);
  const std::wstring size = Field(parser, kTagSize);
  const int kind = CTaggedMsgParser::GetFieldInt(parser.get(), kTagInstallKind);
  const int channel = CTaggedMsgParser::GetFieldInt(parser.get(), kTagOption);
  const bool update = kind == kKindUpdate;

  PhoneProperties props;
  {
    // The facts are copied so that props_lock_ is not held during the install, which would block
    // GetDeviceProps from storing new ones.
    CDHAutoLock guard(&props_lock_);
    props = props_;
  }
  const std::wstring params = PingbackParam(L"appid", id) + PingbackParam(L"packagename", package) +
                              PingbackParam(L"appname", name) + PingbackParam(L"opt", std::to_wstring(kind)) +
                              PingbackParam(L"channel", std::to_wstring(channel)) + PingbackParam(L"size", size) +
                              PingbackParam(L"version", version) + PingbackParam(L"apkpath", apk_path) +
                              PhoneParams(props);
  const std::string params_text = plat::WideToUtf8(params);
  TraceLog("app_CAdbManager::InstallApp: InstallApp begin, %s", params_text.c_str());
  if (update) PostAdbStatistics(kStatUpdate + params);
  if (kind != kKindLateKey) PostAdbStatistics(kStatInstall + params);

  std::wstring reason;
  CAdbExecutor executor = MakeExecutor();
  // The flag is tested first, so a plain install does not pay for parsing the APK and asking the
  // phone for its version.
  const bool present = Field(parser, kTagInstallFlag) == plat::Utf8ToWide(kInstallUnlessPresent) &&
                       PhoneHoldsApk(executor, apk_path);
  if (present) TraceLog("app_CAdbManager::InstallApp: already on the phone, %s", params_text.c_str());
  // When the APK is already present the adb install is skipped and the request goes on as a
  // success, with the same statistics and reply as a real install.
  const bool installed = present || executor.InstallApp(apk_path, reason, package, 0, L"", kAdbInstallMs);
  TraceLog("app_CAdbManager::InstallApp: InstallApp end, %s", params_text.c_str());

  std::uint32_t gui_code = 0;
  std::uint32_t task_code = 0;
  if (installed) {
    TraceLog("app_CAdbManager::InstallApp: install succeeded, %s", params_text.c_str());
    reply->Begin(kCmdInstallSucceeded);
    if (update) PostAdbStatistics(kStatUpdateOk + params);
    // An update has one code for both receivers, while a first install has a separate code for
    // each.
    gui_code = update ? kMsgUpdateSucceeded : kMsgUiInstallSucceeded;
    task_code = update ? kMsgUpdateSucceeded : kMsgTaskInstallSucceeded;
    std::wstring code;
    // The phone is asked after the install, so the reply carries what is really there; the task's
    // version is only the fallback.
    AddWideField(reply, kTagVersionName, InstalledVersion(executor, package, version, &code));
    if (!code.empty()) AddWideField(reply, kTagVersionCode, code);
    // Posted before kStatInstallOk, so the start record still comes ahead of the success record.
    if (kind == kKindLateKey) PostAdbStatistics(kStatInstall + params);
    PostAdbStatistics(kStatInstallOk + params);
  } else {
    TraceLog("app_CAdbManager::InstallApp: install failed, %s", params_text.c_str());
    // IsPhoneLeave also empties the queues when no phone is held. The task queue then hears that
    // the device is gone instead of an install failure, and the reply is left unbegun.
    if (IsPhoneLeave()) {
      TraceLog("app_CAdbManager::InstallApp: install failed, disconnected, %s", params_text.c_str());
      TellTaskQueueDisconnected();
      return 0;
    }
    reply->Begin(kCmdInstallFailed);
    if (update) PostAdbStatistics(kStatUpdateFailed + params + PingbackParam(L"reason", reason));
    gui_code = update ? kMsgUpdateFailed : kMsgUiInstallFailed;
    task_code = update ? kMsgUpdateFailed : kMsgTaskInstallFailed;
    TraceLog("app_CAdbManager::InstallApp: install failed,reason=%s%s", plat::WideToUtf8(reason).c_str(),
             params_text.c_str());
    // A reason containing the unknown-reason prefix goes to the GUI as an empty text, while the
    // trace and the statistics keep the full one.
    const bool unknown = reason.find(kAdbUnknownReasonPrefix) != std::wstring::npos;
    AddWideField(reply, kTagReason, unknown ? L"" : reason);
    PostAdbStatistics(kStatInstallFailed + params + PingbackParam(L"reason", reason));
  }
  // These fields follow both outcomes, so a receiver can match the answer to its task. The icon is
  // passed through from the request unused.
  AddWideField(reply, kTagAppId, id);
  AddWideField(reply, kTagPackageName, package);
  AddWideField(reply, kTagIcon, Field(parser, kTagIcon));
  AddWideField(reply, kTagAppName, name);
  AddWideField(reply, kTagSize, size);
  ReportResult(*reply, gui_code, task_code);
  TraceLog("app_CAdbManager::InstallApp end");
  return 0;
}

// Works like InstallApp: statistics, the adb run, then one reply sent to both receivers through
// ReportResult. It returns 0 for a failed removal too, because that has been answered.
int CAdbManager::UninstallApp(AdbRequest* request, CTaggedMsgBuilder* reply) {
  const auto parser = ParseRequest(*request);
  const std::wstring package = Field(parser, kTagPackageName);
  const std::wstring id = Field(parser, kTagAppId);
  PhoneProperties props;
  {
    CDHAutoLock guard(&props_lock_);
    props = props_;
  }
  const std::wstring params = PingbackParam(L"appid", id) + PingbackParam(L"packagename", package) + PhoneParams(props);
  PostAdbStatistics(kStatUninstall + params);
  std::wstring reason;
  CAdbExecutor executor = MakeExecutor();
  const bool removed = executor.UninstallApp(package, reason);
  // The success codes are the defaults; the failure branch below must replace both, or the two
  // receivers would be told different outcomes.
  std::uint32_t gui_code = kMsgUiUninstallSucceeded;
  std::uint32_t task_code = kMsgTaskUninstallSucceeded;
  if (removed) {
    PostAdbStatistics(kStatUninstallOk + params);
    reply->Begin(kCmdUninstallSucceeded);
  } else {
    PostAdbStatistics(kStatUninstallFailed + params + PingbackParam(L"reason", reason));
    reply->Begin(kCmdUninstallFailed);
    gui_code = kMsgUiUninstallFailed;
    task_code = kMsgTaskUninstallFailed;
  }
  AddWideField(reply, kTagPackageName, package);
  AddWideField(reply, kTagAppId, id);
  ReportResult(*reply, gui_code, task_code);
  return 0;
}

// Besides answering the GUI, this refreshes props_, from which InstallApp and UninstallApp take
// the phone facts for their statistics.
int CAdbManager::GetDeviceProps(AdbRequest*, CTaggedMsgBuilder* reply) {
  PhoneProperties props;
  CAdbExecutor executor = MakeExecutor();
  const char* result = executor.GetDeviceProps(&props) < 0 ? kResultFailed : kResultOk;
  {
    // The adb query fills a local copy first, so the lock covers just the assignment and an
    // install reading props_ does not wait for adb.
    CDHAutoLock guard(&props_lock_);
    props_ = props;
  }
  reply->Begin(kCmdDeviceProps);
  reply->AddText(kTagResult, result);
  AddWideField(reply, kTagAndroidRelease, props.AndroidVersion);
  AddWideField(reply, kTagModel, props.Model);
  AddWideField(reply, kTagManufacturer, props.Manufacturer);
  AddUInt32Field(reply, kTagSdkLevel, static_cast<std::uint32_t>(props.SdkLevel));
  AddUInt32Field(reply, kTagBattery, static_cast<std::uint32_t>(props.BatteryLevel));
  reply->AddText(kTagResult, result);
  return 0;
}

int CAdbManager::GetAndroidVersion(AdbRequest*, CTaggedMsgBuilder* reply) {
  std::wstring version;
  CAdbExecutor executor = MakeExecutor();
  const plat::HRESULT result = executor.GetAndroidVersion(&version);
  reply->Begin(kCmdAndroidVersion);
  // A call that succeeds but yields no text is answered as failed, so kResultOk always comes with
  // a version.
  if (result >= 0 && !version.empty()) {
    AddWideField(reply, kTagVersionText, version);
    reply->AddText(kTagResult, kResultOk);
  } else {
    reply->AddText(kTagResult, kResultFailed);
  }
  return 0;
}

// Returns 0, which counts as answered, and leaves the reply untouched.
int CAdbManager::DoNothing(AdbRequest*, CTaggedMsgBuilder*) { return 0; }

int CAdbManager::StartMarketApp(AdbRequest*, CTaggedMsgBuilder* reply) {
  CAdbExecutor executor = MakeExecutor();
  const plat::HRESULT result = executor.StartMarketApp();
  reply->Begin(kCmdStartMarketApp);
  reply->AddText(kTagResult, result < 0 ? kResultFailed : kResultOk);
  return 0;
}

// Asks for the adb status and, while it is E_FAIL, ends the server process and asks again. The
// status and its output stay here; nothing is put into a reply.
int CAdbManager::RestoreAdbServer(AdbRequest* request, CTaggedMsgBuilder*) {
  const auto parser = ParseRequest(*request);
  const std::wstring argument = Field(parser, kTagAdbStatusArg);
  std::string output;
  CAdbExecutor executor = MakeExecutor();
  plat::HRESULT status = executor.GetADBStatus(output, argument, kAdbStatusMs);
  // Only E_FAIL starts a round; any other status, another error included, ends the loop. If the
  // first call and two rounds give E_FAIL and the third round gives S_OK, the server was ended
  // three times and the loop paused twice.
  for (int attempt = 0; attempt < kAdbRestoreTries && status == plat::E_FAIL; ++attempt) {
    // Only the adb server on the runner's address is ended, never another program on its
    // port nor another adb server.
    EndAdbServerProcess();
    status = executor.GetADBStatus(output, argument, kAdbStatusMs);
    if (status == plat::E_FAIL) plat::Sleep(kAdbRestorePauseMs);
  }
  return 0;
}

// Installs the store app when it is missing or older than wanted. No reply is filled, so the
// outcome shows only in the statistics.
int CAdbManager::InstallStoreApp(AdbRequest* request, CTaggedMsgBuilder*) {
  const auto parser = ParseRequest(*request);
  const std::wstring apk_path = Field(parser, kTagApkPath);
  const std::wstring package = Field(parser, kTagPackageName);
  const std::wstring serial = GetDeviceSerial();
  // Both the version check and the install work by package name, so a request without one ends
  // before adb is used.
  if (package.empty()) {
    TraceLog("empty package name");
    return 0;
  }
  const std::wstring name = Field(parser, kTagAppName);
  const std::wstring wanted_name = Field(parser, kTagVersionName);
  const std::string code_text = CTaggedMsgParser::GetFieldString(parser.get(), kTagStoreVersionCode);
  // The text is looked at first so that a missing code becomes -1 and is not mistaken for a code
  // of 0. With -1 the version names are compared instead.
  const int wanted_code = code_text.empty() ? -1 : CTaggedMsgParser::GetFieldInt(parser.get(), kTagStoreVersionCode);

  CAdbExecutor executor = MakeExecutor();
  // Kept for later as well: it decides whether the success record says reinstallapp or installapp.
  const bool present = executor.IsPackageInstalled(package);
  if (present) {
    int installed_code = 0;
    std::wstring installed_name;
    // If the installed version cannot be read, the check is skipped and the app is installed over
    // the present one.
    if (executor.GetPackageVersion(package, installed_code, installed_name) == plat::S_OK) {
      bool needs_update = false;
      if (wanted_code == -1) {
        needs_update = CompareVersions(installed_name, wanted_name) < 0;
        if (needs_update) TraceLog("need to update 2");
      } else {
        // Installed 41 with 42 wanted leads to an install; 42 or 43 installed ends the request
        // below, so a newer app is not replaced by an older one.
        needs_update = installed_code < wanted_code;
        if (needs_update) TraceLog("need to update 1");
      }
      PostAdbStatistics(kStatStoreAppChecked);
      if (!needs_update) return 0;
    }
  }
  std::wstring reason;
  const std::wstring params = PingbackParam(L"packagename", package) + PingbackParam(L"appname", name);
  if (executor.InstallApp(apk_path, reason, package, 0, L"", kAdbInstallMs)) {
    PostAdbStatistics(kStatStoreAppInstalled + params +
                      PingbackParam(present ? L"reinstallapp" : L"installapp", apk_path) + PingbackParam(L"sn", serial));
  } else {
    PostAdbStatistics(kStatStoreAppFailed + params + PingbackParam(L"sn", serial));
  }
  return 0;
}

// Relays the agent's list to the GUI one fragment at a time, until an empty fragment, a bound, an
// error or a stop ends it. The reply is only the end mark: left empty for a complete list, filled
// with a failure otherwise.
int CAdbManager::GetAppsList(AdbRequest* request, CTaggedMsgBuilder* reply) {
  TraceLog("CAdbManager::GetAppsList begin");
  bool first = true;
  int fragments = 0;
  size_t bytes = 0;
  int result = 0;
  // Whether the GUI got the whole list: every fragment up to the agent's last, empty one (or
  // up to the bounds).
  bool whole = false;
  bool delivered = true;
  for (;;) {
    // WaitStop(0) only polls. Looking before each fragment lets a teardown or a lost link end a
    // long list between two pieces.
    if (mInitPryFinish.load() == 0 || WaitStop(0)) {
      TraceLog("CAdbManager::GetAppsList exit");
      // The agent may still be sending the list: the connection is not used again.
      if (!first) plat::shutdown(request->agent_socket, plat::SD_BOTH);
      break;
    }
    // At ten apps a fragment, 1000 fragments are about 10,000 apps. The connection is shut because
    // unread fragments would be taken for the answer to the next request. A list cut here still
    // counts as whole, so the GUI is told it is complete.
    if (fragments >= kAppListFragmentsMax || bytes >= kAppListBytesMax) {
      TraceLog("CAdbManager::GetAppsList list cut at %d fragments, %zu bytes", fragments, bytes);
      plat::shutdown(request->agent_socket, plat::SD_BOTH);
      whole = true;
      break;
    }
    TraceLog("CAdbManager::GetAppsList frag begin");
    std::string fragment;
    const plat::HRESULT hr = request->agent_client->GetAppsList(request->agent_socket, first, &fragment);
    // Cleared before the result is checked, so even a failed opening call counts as having used
    // the connection.
    first = false;
    if (hr < 0) {
      TraceLog("CAdbManager::GetAppsList return error hr:%ld", static_cast<long>(hr));
      // -1 is the result that retry_count counts, so it is given only while no fragment has gone
      // to the GUI. A later failure returns 0; running the handler again would send the earlier
      // fragments twice.
      if (fragments == 0) result = -1;
      break;
    }
    ++fragments;
    bytes += fragment.size();
    TraceLog("CAdbManager::GetAppsList frag return success");
    if (CWorkerWndChannel* channel = CWorkerWndChannel::GetInstance()) {
      const plat::LRESULT sent = channel->SendCopyDataToUI(static_cast<plat::DWORD>(fragment.size()), kMsgAppListFragment,
                                                           fragment.empty() ? nullptr : fragment.data());
      // A refused fragment does not end the loop. The rest is still read, so the connection is not
      // left in the middle of a list, and the failure is reported at the end.
      if (sent == 0 || sent == plat::E_FAIL) {
        TraceLog("CAdbManager::GetAppsList fragment %d not taken by the GUI", fragments);
        delivered = false;
      }
    }
    TraceLog("CAdbManager::GetAppsList frag end");
    // The empty fragment has already been counted and forwarded to the GUI at this point, before
    // it ends the loop.
    if (fragment.empty()) {
      whole = true;
      break;
    }
  }
  // The end of a list the GUI did not get whole says it failed (an empty end says it is
  // complete), so the GUI never takes a failed list for a phone without apps.
  if (!whole || !delivered) {
    reply->Begin(kCmdAgentAnswer);
    reply->AddText(kTagResult, kResultFailed);
  }
  TraceLog("CAdbManager::GetAppsList end");
  return result;
}

int CAdbManager::GetTopApps(AdbRequest* request, CTaggedMsgBuilder* reply) {
  TraceLog("CAdbManager::GetTopApps begin");
  std::string text;
  request->agent_client->GetTopApps(request->agent_socket, &text);
  reply->Begin(kCmdAgentAnswer);
  // The result tag holds the agent's own text here, not the ok or failed mark that GetPhoneMemory
  // puts there.
  reply->AddText(kTagResult, text);
  TraceLog("CAdbManager::GetTopApps end");
  return 0;
}

int CAdbManager::GetPhoneMemory(AdbRequest* request, CTaggedMsgBuilder* reply) {
  TraceLog("CAdbManager::GetPhoneMemory begin");
  std::string text;
  const plat::HRESULT hr = request->agent_client->GetPhoneMemory(request->agent_socket, &text);
  reply->Begin(kCmdAgentAnswer);
  // An exchange that succeeds without text is answered as failed, so a receiver that sees
  // kResultOk can rely on the storage text being present and not empty.
  if (hr >= 0 && !text.empty()) {
    reply->AddText(kTagResult, kResultOk);
    reply->AddText(kTagStorageJson, text);
  } else {
    reply->AddText(kTagResult, kResultFailed);
    TraceLog("CAdbManager::GetPhoneMemory error hr:%ld", static_cast<long>(hr));
  }
  TraceLog("CAdbManager::GetPhoneMemory end");
  return 0;
}
