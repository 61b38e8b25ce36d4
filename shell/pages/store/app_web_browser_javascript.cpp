/*
 * Answers the calls a store page's script makes through window.external. The method table gives
 * names, dispatch ids and argument kinds, and InvokeMethod turns an id into work: a message to the
 * page or the frame, a command to the services, or a direct answer. Installs note in CStoreTaskIds
 * which task belongs to which app id, and CancelApps looks the tasks up there. Links to navigate
 * to must first pass IsNavigable, which compares them with the origins set beforehand. The mutex
 * guards the device, the origins and the back and forward flags.
 */
#include "shell/pages/store/app_web_browser_javascript.h"

#include <algorithm>
#include <memory>

#include "foundation/base/string_utils.h"
#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/json/json_utility.h"
#include "foundation/records/app_task_info.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/http_utils.h"
#include "foundation/web/ping_back.h"
#include "foundation/web/statistics_keys.h"
#include "platform/base/code_page.h"
#include "platform/file/file_util.h"
#include "platform/process/shell_execute.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/pages/store/store_network.h"
#include "shell/pages/store/store_task_ids.h"
#include "shell/shell_defs.h"
#include "shell/task_commands.h"

namespace {

// Argument kinds in the page's order: 't' text, 'n' number.
constexpr CWebBrowserJavascriptHelp::JsMethod kJsMethodTable[] = {
    {L"JSLogger", kJsLogger, "ntt"},
    {L"InstallApp", kJsInstallApp, "tttttt"},
    {L"ReDownloadAllApp", kJsReDownloadAllApp, "t"},
    {L"ReDownloadOneApp", kJsReDownloadOneApp, "n"},
    {L"ReInstallAllApp", kJsReInstallAllApp, "t"},
    {L"ReInstallOneApp", kJsReInstallOneApp, "n"},
    {L"UpdateAllApp", kJsUpdateAllApp, "t"},
    {L"UpdateOneApp", kJsUpdateOneApp, "t"},
    {L"UnInstallApp", kJsUnInstallApp, "t"},
    {L"UnInstallOneApp", kJsUnInstallOneApp, "t"},
    {L"PauseAllApp", kJsPauseAllApp, "t"},
    {L"PauseOneApp", kJsPauseOneApp, "n"},
    {L"CancelAllApp", kJsCancelAllApp, "t"},
    {L"CancelOneApp", kJsCancelOneApp, "n"},
    {L"ResumeAllApp", kJsResumeAllApp, "t"},
    {L"ResumeOneApp", kJsResumeOneApp, "n"},
    {L"OpenDownloadPath", kJsOpenDownloadPath, ""},
    {L"RefreshScreenShot", kJsRefreshScreenShot, ""},
    {L"SaveScreenShot", kJsSaveScreenShot, ""},
    {L"OpenAppDetail", kJsOpenAppDetail, "n"},
    {L"ReGetApp", kJsReGetApp, ""},
    {L"JudgeNetWork", kJsJudgeNetWork, ""},
    {L"GetTMSData", kJsGetTMSData, ""},
    {L"SetUpdateAppNum", kJsSetUpdateAppNum, "n"},
    {L"ExInstallAppJson", kJsExInstallAppJson, "t"},
    {L"LookAllUpApp", kJsLookAllUpApp, ""},
    {L"OpenWebviewPageByUrl", kJsOpenWebviewPageByUrl, "t"},
    {L"SetTabSelStatus", kJsSetTabSelStatus, "t"},
    {L"IsWebForwardBackJS", kJsIsWebForwardBackJS, ""},
    {L"Switch2AppDetailPage", kJsSwitch2AppDetailPage, "tt"},
};

// Characters with a meaning in a query string: unescaped, an app name holding "&" would split into
// two fields of the record.
constexpr char kStatisticsReserved[] = "&#+=?";
// The install channel of the store pages' installs.
constexpr int kStoreInstallChannel = 1;
constexpr std::size_t kJsLoggerMaxChars = 2000;

std::wstring StatisticsValue(const std::wstring& text) {
  std::wstring encoded;
  UriEncode(kStatisticsReserved, encoded, plat::WideToUtf8(text));
  return encoded;
}

// Task ids travel as the signed text of their 64 bits, as the services write them.
std::string TaskIdText(std::uint64_t task_id) { return Int64ToString(static_cast<std::int64_t>(task_id)); }

void PostStatistics(const std::wstring& record) {
  // Without a ping instance the record is dropped and the page's call goes on.
  if (CPingBack* ping = CPingBack::GetInstance()) ping->PostPingback(record, true);
}

std::wstring Clip(const std::wstring& text, std::size_t chars) {
  return text.size() <= chars ? text : text.substr(0, chars) + L"...";
}

}  // namespace

CAppWebBrowserJavaScript::CAppWebBrowserJavaScript(plat::HWND page, plat::HWND parent)
    : page_(page), parent_(parent) {}

const CWebBrowserJavascriptHelp::JsMethod* CAppWebBrowserJavaScript::MethodTable(std::size_t* count) {
  if (count) *count = std::size(kJsMethodTable);
  return kJsMethodTable;
}

bool CAppWebBrowserJavaScript::GetMethodTable(const JsMethod** table, std::size_t* count) const {
  if (!table || !count) return false;
  *table = MethodTable(count);
  return true;
}

void CAppWebBrowserJavaScript::SetDevice(const std::wstring& key, const std::wstring& serial) {
  std::lock_guard lock(mutex_);
  device_key_ = key;
  device_serial_ = serial;
}

// Returned as a copy, so the caller's text stays whole when SetDevice runs afterwards.
std::wstring CAppWebBrowserJavaScript::DeviceKey() const {
  std::lock_guard lock(mutex_);
  return device_key_;
}

std::wstring CAppWebBrowserJavaScript::DeviceSerial() const {
  std::lock_guard lock(mutex_);
  return device_serial_;
}

// Replaces the earlier list. Each entry gets a "/" and goes through the same OriginOf as the links
// in IsNavigable, so plain string equality suffices there; what does not come out as http or https
// is dropped.
void CAppWebBrowserJavaScript::SetAllowedOrigins(std::vector<std::string> origins) {
  std::lock_guard lock(mutex_);
  origins_.clear();
  for (const std::string& origin : origins) {
    const std::string normal = ui::OriginOf(origin + "/");
    if (normal.rfind("http://", 0) == 0 || normal.rfind("https://", 0) == 0) origins_.push_back(normal);
  }
}

void CAppWebBrowserJavaScript::CommandStateChange(long command, bool enable) {
  std::lock_guard lock(mutex_);
  if (command == ui::CSC_NAVIGATEFORWARD) forward_enabled_ = enable;
  if (command == ui::CSC_NAVIGATEBACK) back_enabled_ = enable;
}

// The helpers index params without a bounds test, so the indexes used in a case must fit that
// method's kinds in the table: "ntt" allows number(0), text(1) and text(2). result must point to a
// variant, since several cases write through it.
plat::HRESULT CAppWebBrowserJavaScript::InvokeMethod(ui::DISPID id, const std::vector<ui::Variant>& params,
                                                     ui::Variant* result) {
  const auto text = [&params](std::size_t i) -> const std::wstring& { return params[i].bstrVal; };
  const auto number = [&params](std::size_t i) -> long long { return params[i].lVal; };
  switch (id) {
    case kJsLogger: JsLogger(number(0), text(1), text(2)); break;
    case kJsInstallApp: *result = ui::Variant::FromInt(InstallApp(params) ? 1 : 0); break;
    case kJsUpdateAllApp: UpdateApps(text(0)); break;
    case kJsUpdateOneApp: PostText(parent_, kMsgUpdateApp, text(0)); break;
    case kJsUnInstallApp: UninstallApps(text(0)); break;
    case kJsUnInstallOneApp:
      if (!text(0).empty()) PostText(page_, kMsgWebUninstallApp, text(0));
      break;
    case kJsCancelAllApp: {
      std::vector<plat::INT64> ids;
      // A text over the length limit is not parsed and leaves ids empty; a list of more than 500
      // cancels nothing rather than its first 500.
      if (text(0).size() <= kJsMaxTextChars) CJsonUtility::ParseJsAppIdArray(plat::WideToUtf8(text(0)), &ids);
      if (ids.size() <= kJsMaxListEntries) CancelApps(ids);
      break;
    }
    case kJsCancelOneApp: CancelApps({number(0)}); break;
    // Nothing comes of these: the page learns so.
    case kJsReDownloadAllApp:
    case kJsReDownloadOneApp:
    case kJsReInstallAllApp:
    case kJsReInstallOneApp:
    case kJsPauseAllApp:
    case kJsPauseOneApp:
    case kJsResumeAllApp:
    case kJsResumeOneApp:
      *result = ui::Variant::FromInt(0);
      break;
    case kJsReGetApp:
      PostToPage(kMsgWebReGetApp);
      *result = ui::Variant::FromInt(0);
      break;
    case kJsExInstallAppJson: *result = ui::Variant::FromInt(ExInstallAppJson(text(0)) ? 1 : 0); break;
    case kJsLookAllUpApp: PostToParent(kMsgShowAppManager); break;
    case kJsOpenWebviewPageByUrl:
      if (IsNavigable(text(0))) PostText(parent_, kMsgNavigateSoftware, text(0));
      break;
    case kJsSetTabSelStatus: PostText(parent_, kMsgShowStoreKind, text(0)); break;
    case kJsOpenDownloadPath: OpenDownloadPath(); break;
    case kJsRefreshScreenShot: PostToPage(WM_WEB_REFRESHSCREENSHOT); break;
    case kJsSaveScreenShot: PostToPage(WM_WEB_SAVESCREENSHOT); break;
    case kJsOpenAppDetail:
      if (parent_ && number(0) > 0) {
        plat::PostObject(parent_, kMsgShowAppDetail, 0, std::make_unique<std::int64_t>(number(0)));
      }
      break;
    case kJsJudgeNetWork: *result = ui::Variant::FromInt(IsStoreReachable() ? 1 : 0); break;
    case kJsGetTMSData: PostToPage(WM_WEB_GETTMSDATA); break;
    case kJsSetUpdateAppNum:
      if (parent_) {
        // The payload is an int, so the number is clamped first: -5 becomes 0 and 3000000000 would
        // become 2147483647.
        const int count = static_cast<int>(std::clamp<long long>(number(0), 0, 0x7FFFFFFF));
        plat::PostObject(parent_, kMsgUpdateCountSet, 0, std::make_unique<int>(count));
      }
      break;
    case kJsIsWebForwardBackJS: {
      // Back is worth 16 and forward 1, so the page reads 17 when both are possible and 0 when
      // neither is. The flags come from CommandStateChange.
      std::lock_guard lock(mutex_);
      *result = ui::Variant::FromUInt16(static_cast<unsigned short>((back_enabled_ ? 16 : 0) + (forward_enabled_ ? 1 : 0)));
      break;
    }
    case kJsSwitch2AppDetailPage:
      if (parent_ && IsNavigable(text(1)) && text(0).size() <= kJsMaxTextChars) {
        // Two payloads travel in one message, one in each parameter, so PostObject with its single
        // object does not fit. Once the post succeeds the strings belong to the receiver; a failed
        // post leaves them here to be freed.
        auto* kind = new std::wstring(text(0));
        auto* url = new std::wstring(text(1));
        if (!plat::PostMessage(parent_, kMsgNavigateStoreKind, reinterpret_cast<plat::WPARAM>(kind),
                               reinterpret_cast<plat::LPARAM>(url))) {
          delete kind;
          delete url;
        }
      }
      break;
    // Reached only by an id with no case above; every method in the table has one.
    default: return plat::E_NOTIMPL;
  }
  return plat::S_OK;
}

void CAppWebBrowserJavaScript::JsLogger(long long level, const std::wstring& title,
                                        const std::wstring& description) {
  TraceLog("JSLogger:%lld,\ttitle=[%s],\tdesc=[%s]", level,
           plat::WideToUtf8(Clip(title, kJsLoggerMaxChars)).c_str(),
           plat::WideToUtf8(Clip(description, kJsLoggerMaxChars)).c_str());
}

bool CAppWebBrowserJavaScript::InstallApp(const std::vector<ui::Variant>& params) {
  long long app_id = 0;
  long long size = 0;
  // The id and size arrive as text, since the table declares all six arguments 't'; a failed
  // conversion is acted on only after the request is recorded.
  const bool id_ok = ToNumber(params[0], &app_id);
  const bool size_ok = ToNumber(params[4], &size);
  std::wstring name = params[1].bstrVal;
  const std::wstring& url = params[2].bstrVal;
  const std::wstring& icon = params[3].bstrVal;
  const std::wstring& package = params[5].bstrVal;
  bool too_long = false;
  // Checked before any text is encoded, recorded or logged, and over all arguments, the icon and
  // package included.
  for (const ui::Variant& param : params) too_long = too_long || param.bstrVal.size() > kJsMaxTextChars;
  if (too_long) {
    TraceLog("CAppWebBrowserJavaScript::InstallApp, an argument is too long\n");
    ShowCannotDownloadNotice();
    return false;
  }

  // Built from the texts as the page sent them, so a request with an unreadable id or size is
  // recorded too.
  const std::wstring query = L"appid=" + StatisticsValue(params[0].bstrVal) + L"&appname=" +
                             StatisticsValue(name) + L"&downloadurl=" + StatisticsValue(url) +
                             L"&iconurl=" + StatisticsValue(icon) + L"&size=" +
                             StatisticsValue(params[4].bstrVal) + L"&packagename=" + StatisticsValue(package);
  PostStatistics(kStatStoreInstallAsked + query);
  TraceLog("CAppWebBrowserJavaScript::InstallApp, %s\n", plat::WideToUtf8(query).c_str());

  if (!id_ok || !size_ok || size < 0) {
    ShowCannotDownloadNotice();
    return false;
  }
  if (name.empty()) {
    if (package.empty()) {
      ShowCannotDownloadNotice();
      return false;
    }
    // Must happen before the task id is made, because the name is one of its inputs.
    name = package;
  }
  AppTaskInfo task;
  task.Key = static_cast<plat::INT64>(CUtilityFuncs::MakeAppTaskId(app_id, name, package, size));
  task.Name = name;
  task.Size = size;
  task.DownloadUrl = url;
  task.Icon = icon;
  task.PackageName = package;
  task.Opt = kStoreInstallChannel;
  if (!QueueStoreInstall(task)) {
    ShowCannotDownloadNotice();
    return false;
  }
  // Remembered only once the task is queued, so CancelApps finds no id from an install that failed
  // here.
  CStoreTaskIds::Remember(app_id, static_cast<std::uint64_t>(task.Key));
  return true;
}

bool CAppWebBrowserJavaScript::ExInstallAppJson(const std::wstring& text) {
  if (text.size() > kJsMaxTextChars) {
    ShowCannotDownloadNotice();
    return false;
  }
  // Recorded before parsing, so malformed text counts as asked too.
  PostStatistics(kStatStoreInstallAsked + StatisticsValue(text));
  const std::string utf8 = plat::WideToUtf8(text);
  AppTaskInfo task;
  // A parse result of 0 is taken as failure. The parsed task serves the checks and the id below;
  // the services get the JSON text itself.
  if (utf8.empty() || utf8 == "{}" || CJsonUtility::ParseAppTaskInfo(utf8, &task) == 0) {
    ShowCannotDownloadNotice();
    return false;
  }
  const std::uint64_t task_id = CUtilityFuncs::MakeAppTaskId(task.AppId, task.Name, task.PackageName, task.Size);
  if (task_id == 0 || !IsWebUrl(task.DownloadUrl)) {
    ShowCannotDownloadNotice();
    return false;
  }
  if (!SendTaskCommand(kMsgTaskJsonInstall, utf8.data(), static_cast<plat::DWORD>(utf8.size()))) {
    ShowCannotDownloadNotice();
    return false;
  }
  CStoreTaskIds::Remember(task.AppId, task_id);
  return true;
}

// An oversized text is not parsed and a list over the limit is dropped whole; otherwise each
// package becomes a message of its own to the frame.
void CAppWebBrowserJavaScript::UpdateApps(const std::wstring& list) {
  std::vector<std::wstring> packages;
  if (list.size() <= kJsMaxTextChars) CJsonUtility::ParseJsPackageNameArray(plat::WideToUtf8(list), &packages);
  if (packages.size() > kJsMaxListEntries) return;
  for (const std::wstring& package : packages) PostText(parent_, kMsgUpdateApp, package);
}

// Same bounds as UpdateApps, but the messages go to the hosting page's window, as the one from
// UnInstallOneApp does.
void CAppWebBrowserJavaScript::UninstallApps(const std::wstring& list) {
  std::vector<std::wstring> packages;
  if (list.size() <= kJsMaxTextChars) CJsonUtility::ParseJsPackageNameArray(plat::WideToUtf8(list), &packages);
  if (packages.size() > kJsMaxListEntries) return;
  for (const std::wstring& package : packages) PostText(page_, kMsgWebUninstallApp, package);
}

void CAppWebBrowserJavaScript::CancelApps(const std::vector<std::int64_t>& app_ids) {
  for (const std::int64_t app_id : app_ids) {
    // One app id can have several tasks, and each is cancelled with a command of its own.
    for (const std::uint64_t task_id : CStoreTaskIds::Take(app_id)) {
      CTaggedMsgBuilder builder;
      builder.Begin(kCmdTaskCancelled);
      // Sent as signed decimal text: the task id 0xFFFFFFFFFFFFFFFF goes out as "-1".
      builder.AddText(kTagAppId, TaskIdText(task_id));
      // The download-task window drops the row on the services' cancel event and tells the
      // frame its count.
      SendTaskCommand(kMsgTaskCancel, builder.Data(), builder.Size());
    }
  }
}

std::wstring CAppWebBrowserJavaScript::DownloadFolderToOpen() {
  std::wstring folder;
  CUtilityFuncs::GetDownloadFolderSetting(&folder);
  if (folder.empty()) {
    folder = CUtilityFuncs::GetAppDataPath(L"download");
    // Stored at once, so the next call finds the setting filled and takes the configured path.
    CUtilityFuncs::SetDownloadFolderSetting(folder);
  }
  // Tested for the configured and the default folder alike; a folder deleted since it was
  // configured gives an empty answer.
  if (!plat::PathIsDirectory(folder)) return {};
  return folder;
}

void CAppWebBrowserJavaScript::OpenDownloadPath() {
  const std::wstring folder = DownloadFolderToOpen();
  if (folder.empty()) {
    TraceLog("OpenDownloadPath: the download folder is not a folder\n");
    return;
  }
  // back() needs a non-empty text, which the return above ensures. The slash is added only when
  // absent: "/a/b" becomes "/a/b/" and "/a/b/" stays.
  const std::wstring path = folder.back() == L'/' ? folder : folder + L"/";
  plat::ShellExecute(nullptr, L"explore", path.c_str(), nullptr, nullptr, plat::SW_SHOWNORMAL);
}

bool CAppWebBrowserJavaScript::IsNavigable(const std::wstring& url) const {
  if (url.empty() || url.size() > kJsMaxTextChars) return false;
  for (const wchar_t c : url) {
    // A tab, line break or other control character anywhere refuses the link before its origin is
    // looked at.
    if (c < 0x20 || c == 0x7F) return false;
  }
  const std::string origin = ui::OriginOf(plat::WideToUtf8(url));
  if (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) return false;
  // Locked only for the comparison. Until SetAllowedOrigins has run the list is empty and every
  // link is refused.
  std::lock_guard lock(mutex_);
  for (const std::string& allowed : origins_) {
    if (allowed == origin) return true;
  }
  return false;
}

// Without a page window the message is dropped, and the caller is not told.
void CAppWebBrowserJavaScript::PostToPage(plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (page_) plat::PostMessage(page_, message, wparam, lparam);
}

void CAppWebBrowserJavaScript::PostToParent(plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (parent_) plat::PostMessage(parent_, message, wparam, lparam);
}

void CAppWebBrowserJavaScript::PostText(plat::HWND target, plat::UINT message, const std::wstring& text) {
  // Too long a text is dropped, not cut. The receiver gets a heap copy of its own, which the store
  // page collects with TakePostedObject.
  if (!target || text.size() > kJsMaxTextChars) return;
  plat::PostObject(target, message, 0, std::make_unique<std::wstring>(text));
}

