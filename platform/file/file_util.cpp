#include "platform/file/file_util.h"

#include <sys/stat.h>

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

}  // namespace plat
