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

BOOL RemoveDirectory(std::wstring_view path) { return !path.empty() && rmdir(WideToUtf8(path).c_str()) == 0; }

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

std::wstring FolderOpenToOtherAccounts(std::wstring_view path) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The part that exists, with its links resolved: the folders a program there really lies in.
  const fs::path real = fs::weakly_canonical(fs::path(WideToUtf8(path)), error);
  if (error) return std::wstring(path);
  fs::path folder;
  for (const fs::path& part : real) {
    folder /= part;
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) break;  // the rest is made by this process
    const bool open_to_all = (info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0;
    const bool others = info.st_uid != geteuid() && info.st_uid != 0;
    if (open_to_all || others) return Utf8ToWide(folder.string());
  }
  return {};
}

}  // namespace plat
