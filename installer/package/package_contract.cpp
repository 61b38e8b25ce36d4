#include "installer/package/package_contract.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "installer/package/install_mark.h"
#include "platform/file/file_util.h"
#include "platform/file/folder_tree.h"

namespace {

// Folders a program folder must never replace or fill.
constexpr std::array<std::wstring_view, 17> kSystemFolders{
    L"/",     L"/bin",  L"/boot", L"/dev",  L"/etc",      L"/lib", L"/lib64", L"/proc", L"/root",
    L"/run",  L"/sbin", L"/sys",  L"/usr",  L"/usr/bin",  L"/usr/lib", L"/var", L"/home"};

std::wstring WithoutTrailingSlash(std::wstring folder) {
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  return folder;
}

}  // namespace

std::wstring ProductFolderIn(const std::wstring& folder) {
  return WithoutTrailingSlash(folder) + L"/" + kProductFolder;
}

std::wstring PackageWorkFolder(const std::wstring& folder, plat::DWORD package_process_id) {
  return WithoutTrailingSlash(folder) + L"/." + kProductFolder + L".install-" +
         std::to_wstring(package_process_id);
}

std::wstring CheckInstallFolderName(const std::wstring& folder) {
  if (folder.empty() || folder.front() != L'/') return L"安装目录必须是完整路径";
  if (folder.find(L"/../") != std::wstring::npos || folder.ends_with(L"/..")) {
    return L"安装目录不能包含\"..\"";
  }
  const std::wstring normal = WithoutTrailingSlash(folder);
  for (const std::wstring_view system : kSystemFolders) {
    if (normal == system) return L"不能安装到系统目录";
  }
  return {};
}

std::wstring OpenFolderRefusal(const std::wstring& open) { return L"其他用户可以写入" + open + L"，不能安装到这里"; }

std::wstring CheckInstallFolder(const std::wstring& folder) {
  const std::wstring refused = CheckInstallFolderName(folder);
  if (!refused.empty()) return refused;
  // Another account could put its own programs where the autostart entry runs them.
  const std::wstring normal = WithoutTrailingSlash(folder);
  const plat::FolderWalk walk = plat::WalkToFolder(normal, false);
  if (!walk.open_to_others.empty()) return OpenFolderRefusal(walk.open_to_others);
  // The folder itself, or the nearest one above it that it would be made in.
  std::wstring existing = normal;
  while (existing.size() > 1 && !plat::PathFileExists(existing)) {
    existing = existing.substr(0, std::max<size_t>(existing.rfind(L'/'), 1));
  }
  if (!plat::IsFolderWritable(existing)) return L"安装目录无法写入";
  // A folder of the program folder's name that is not an install stays as it is; the package
  // would refuse it too, after the person waited for it.
  if (walk.folder.IsOpen() && !ProgramFolderIsFreeOrOwn(walk.folder)) {
    return ProductFolderIn(normal) + L"已存在，但不是Dunmerra的安装，为保护其中的文件不能安装到这里";
  }
  return {};
}
