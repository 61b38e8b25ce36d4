#include "installer/package/package_contract.h"

#include <array>
#include <string_view>

#include "foundation/utility/utility_funcs.h"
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

std::wstring CheckInstallFolder(const std::wstring& folder) {
  if (folder.empty() || folder.front() != L'/') return L"安装目录必须是完整路径";
  if (folder.find(L"/../") != std::wstring::npos || folder.ends_with(L"/..")) {
    return L"安装目录不能包含\"..\"";
  }
  const std::wstring normal = WithoutTrailingSlash(folder);
  for (const std::wstring_view system : kSystemFolders) {
    if (normal == system) return L"不能安装到系统目录";
  }
  // Another account could put its own programs where the autostart entry runs them.
  const std::wstring open = plat::FolderOpenToOtherAccounts(normal);
  if (!open.empty()) return L"其他用户可以写入" + open + L"，不能安装到这里";
  if (!CreateFolderTree(normal) || !plat::IsFolderWritable(normal)) {
    return L"安装目录无法写入";
  }
  return {};
}
