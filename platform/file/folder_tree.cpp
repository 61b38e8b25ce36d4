#include "platform/file/folder_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/base/code_page.h"

namespace plat {

BOOL RemoveFolderTree(std::wstring_view path) {
  if (path.empty()) return FALSE;
  const std::filesystem::path folder(WideToUtf8(path));
  std::error_code error;
  // remove_all removes links themselves and does not descend through them.
  std::filesystem::remove_all(folder, error);
  return !error && !std::filesystem::exists(std::filesystem::symlink_status(folder));
}

BOOL CreateSymbolicLink(std::wstring_view link, std::wstring_view target, DWORD) {
  if (link.empty() || target.empty()) return FALSE;
  return symlink(WideToUtf8(target).c_str(), WideToUtf8(link).c_str()) == 0;
}

BOOL SetFileExecutable(std::wstring_view path, bool owner_only) {
  return !path.empty() && chmod(WideToUtf8(path).c_str(), owner_only ? 0700 : 0755) == 0;
}

BOOL IsFolderWritable(std::wstring_view path) {
  struct stat info {};
  const std::string folder = WideToUtf8(path);
  return !path.empty() && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace plat
