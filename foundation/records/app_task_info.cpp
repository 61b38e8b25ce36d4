/*
 * Builds a task's log line; the two variants differ only in the field they insert, so Opt 2 gives
 * "&opt=2" right after the package name.
 */
#include "foundation/records/app_task_info.h"

#include <string>

std::wstring I64ToWString(plat::INT64 value) { return std::to_wstring(value); }

std::wstring FormatTaskLine(const AppTaskInfo& task, std::wstring_view inserted) {
  std::wstring line = L"name=" + task.Name + L"&id=" + I64ToWString(task.Key) +
                      L"&packageName=" + task.PackageName;
  // The inserted text brings its own leading '&'; the empty default adds nothing.
  line += inserted;
  line += L"&apkPath=" + task.ApkPath + L"&downloadUrl=" + task.DownloadUrl;
  return line;
}

std::wstring TaskLineWithState(const AppTaskInfo& task) {
  return FormatTaskLine(task, L"&state=" + I64ToWString(task.State));
}

std::wstring TaskLineWithOpt(const AppTaskInfo& task) {
  return FormatTaskLine(task, L"&opt=" + I64ToWString(task.Opt));
}
