/*
 * Answers small questions about paths and creates or restricts entries, each with a direct system
 * call or a check of the text. Empty paths give FALSE. No last error is set here; callers get only
 * the result.
 */
#include "platform/file/file_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/base/code_page.h"

namespace plat {

BOOL PathFileExists(std::wstring_view path) {
  struct stat info {};
  return !path.empty() && stat(WideToUtf8(path).c_str(), &info) == 0;
}

BOOL PathIsDirectory(std::wstring_view path) {
  struct stat info {};
  return !path.empty() && stat(WideToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

BOOL CreateDirectory(std::wstring_view path) {
  return !path.empty() && mkdir(WideToUtf8(path).c_str(), 0777) == 0;
}

// Only whole names "." and ".." are refused, so "a..b" passes, while "..\\x" fails through its
// separator.
bool IsPlainFileName(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return std::none_of(name.begin(), name.end(),
                      [](wchar_t c) { return c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F; });
}

BOOL MakePrivate(std::wstring_view path) {
  const std::string name = WideToUtf8(path);
  struct stat info {};
  // lstat looks at the entry itself, so a link is recognised and refused before chmod, which would
  // follow it.
  if (path.empty() || lstat(name.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || info.st_uid != geteuid()) {
    return FALSE;
  }
  const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
  // The comparison includes the setuid, setgid and sticky bits: a folder with mode 01700 is still
  // changed to 0700.
  return (info.st_mode & 07777) == mode || chmod(name.c_str(), mode) == 0;
}

}  // namespace plat
