/*
 * Sorts a start by the texts in its command line and then picks its statistics key, testing the
 * services flag first there, since ClassifyCommandLine marks such a start in count_first_run and
 * not in kind.
 */
#include "shell/launch_kind.h"

#include <cwctype>

#include "shell/shell_defs.h"

namespace {

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

bool Contains(const std::wstring& text, const wchar_t* part) {
  return text.find(part) != std::wstring::npos;
}

}  // namespace

LaunchKind ClassifyCommandLine(const std::wstring& command_line,
                               const std::function<bool(const std::wstring&)>& file_exists) {
  LaunchKind launch;
  if (command_line.empty()) return launch;
  const std::wstring lower = Lower(command_line);
  // Tested before the .apk case, because the url= value of a link may itself contain .apk.
  if (Contains(lower, L"id=") && Contains(lower, L"name=") && Contains(lower, L"url=") &&
      Contains(lower, L"icon=") && Contains(lower, L"size=") && Contains(lower, L"pkname=")) {
    launch.kind = kLaunchWebLink;
  } else if (Contains(lower, L".apk")) {
    // The file test gets the line as typed, since a lower-cased path may name no file; a missing
    // file ends as a plain start, without trying the later tests.
    launch.kind = file_exists(command_line) ? kLaunchApkFile : kLaunchPlain;
  } else if (Contains(lower, L"pkgname=")) {
    launch.kind = kLaunchPackageName;
  } else if (Contains(lower, L"server=on")) {
    launch.start_helper = true;
  } else if (lower == Lower(kServicesStartFlag)) {
    launch.count_first_run = true;
  }
  return launch;
}

std::wstring StartStatisticsKey(const std::wstring& command_line, int kind) {
  if (Contains(command_line, kServicesStartFlag)) return L"wendalapp.111.9?logtype=2";
  switch (kind) {
    case kLaunchPackageName: return L"wendalapp.111.1?logtype=2";
    case kLaunchApkFile: return L"wendalapp.111.4?logtype=2";
    case kLaunchWebLink: return L"wendalapp.111.5?logtype=2";
    default: return L"wendalapp.111.3?logtype=2";
  }
}
