/*
 * Turns a web link or the store's app detail into a task record, and an APK path into a task
 * command. Both record builders clear the task only once their input is accepted. Both end in
 * FillCommon, which needs PackageName filled in first.
 */
#include "shell/install_request.h"

#include <cstdlib>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/json/json_utility.h"
#include "foundation/records/app_task_info.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "shell/shell_defs.h"

namespace {

void FillCommon(AppTaskInfo* task, int option, plat::HWND notify_window) {
  // The key depends on the package name alone, so a link and an app detail for the same package
  // get the same key.
  task->Key = static_cast<plat::INT64>(CUtilityFuncs::BKDRHash64(task->PackageName));
  task->Opt = option;
  task->State = 2;
  task->NotifyWindow = notify_window;
}

}  // namespace

bool ParseWebInstallLink(const std::string& link, AppTaskInfo* task, plat::HWND notify_window) {
  static constexpr const char* kMarkers[] = {"id=", "&name=", "&url=", "&icon=", "&size=", "&pkname="};
  size_t at[6];
  for (int i = 0; i < 6; ++i) {
    at[i] = link.find(kMarkers[i]);
    if (at[i] == std::string::npos) return false;
  }
  std::string values[6];
  for (int i = 0; i < 6; ++i) {
    const size_t start = at[i] + std::char_traits<char>::length(kMarkers[i]);
    const size_t end = i + 1 < 6 ? at[i + 1] : link.size();
    // For id=7&name=A the id's value starts at 3 and ends at 4, giving 7. A next marker that comes
    // too early gives an empty value, not a length wrapped below zero.
    values[i] = end > start ? link.substr(start, end - start) : std::string();
  }
  *task = AppTaskInfo();
  // atol: 32 bits, sign-extended into the 64-bit id.
  task->AppId = static_cast<plat::INT64>(static_cast<std::int32_t>(std::strtoul(values[0].c_str(), nullptr, 10)));
  task->Name = UTF8ToWString(values[1]);
  task->DownloadUrl = UTF8ToWString(values[2]);
  task->Icon = UTF8ToWString(values[3]);
  task->Size = std::strtoll(values[4].c_str(), nullptr, 10);
  task->PackageName = UTF8ToWString(values[5]);
  FillCommon(task, kTaskOptInstall, notify_window);
  return true;
}

bool BuildTaskFromAppDetail(const std::string& body, AppTaskInfo* task, plat::HWND notify_window) {
  // Parsed into a local, so a failed parse leaves the caller's task as it was; fields not copied
  // below keep their defaults.
  AppInfo app;
  if (!CJsonUtility::ParseAppDetail(body, &app)) return false;
  *task = AppTaskInfo();
  task->Name = app.Name;
  task->PackageName = app.PackageName;
  task->DownloadUrl = app.Location;
  task->Icon = app.Icon;
  task->Size = app.Size;
  FillCommon(task, kTaskOptReinstall, notify_window);
  return true;
}

void BuildApkInstallRequest(const std::wstring& path, CTaggedMsgBuilder* builder) {
  builder->Begin(kCmdTaskInstall);
  const std::string ansi = plat::WideToUtf8(path);
  builder->AddText(kTagApkPath, ansi);
}
