#include "installer/package/package_uninstall.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/product_key.h"
#include "foundation/base/task_words.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/run_task_word.h"
#include "foundation/utility/utility_funcs.h"
#include "installer/package/desktop_entries.h"
#include "installer/package/install_mark.h"
#include "installer/package/installed_programs.h"
#include "installer/package/package_contract.h"
#include "installer/package/uninstall_traces.h"
#include "installer/setup_defs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/folder_tree.h"
#include "platform/registry/registry.h"

namespace {

// Tells the person who runs the uninstaller (standard error) and the log.
void Say(const std::string& text) {
  TraceLog("uninstall: %s\n", text.c_str());
  std::fprintf(stderr, "DunmerraUninstall: %s\n", text.c_str());
}

// Removes the names the install put into folder (a link itself, never what it leads to), then
// the folders below folder they leave empty, then folder itself when empty. True when folder is
// gone; else *kept names one thing the install did not put there.
bool RemoveInstalledNames(const std::wstring& folder, const std::vector<std::wstring>& names, std::wstring* kept) {
  std::vector<std::wstring> folders;
  for (const std::wstring& name : names) {
    const std::wstring path = folder + L"/" + name;
    if (plat::KindOfEntry(path) == plat::EntryKind::kFolder) {
      folders.push_back(name);
    } else {
      plat::DeleteFile(path);
    }
    for (size_t slash = name.find(L'/'); slash != std::wstring::npos; slash = name.find(L'/', slash + 1)) {
      folders.push_back(name.substr(0, slash));
    }
  }
  // The deepest first.
  std::sort(folders.begin(), folders.end(), [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
  for (const std::wstring& name : folders) plat::RemoveDirectory(folder + L"/" + name);
  if (plat::RemoveDirectory(folder) || plat::KindOfEntry(folder) == plat::EntryKind::kNone) return true;
  const std::vector<std::wstring> left = FilesNotInstalled(folder, {});
  if (!left.empty()) *kept = left.front();
  return false;
}

}  // namespace

plat::DWORD RunUninstall(const std::wstring& program_folder, bool purge) {
  std::wstring folder = program_folder;
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  // Only this system's install is removed: the recorded one, or a folder the package marked.
  std::wstring recorded_path;
  const bool recorded =
      CUtilityFuncs::ReadProductRegValue(kRegInstallPath, &recorded_path) && recorded_path == folder;
  const std::optional<std::vector<std::wstring>> installed = ReadInstallMark(folder);
  if (!recorded && !installed) {
    Say(plat::WideToUtf8(folder) + " is not an install of Dunmerra (not the recorded install, and the package did "
        "not mark it); nothing was removed.");
    return kPackageRefusedFolder;
  }
  RunTaskWord(kWordUnInstallQuilApk, kTaskWordWaitMs, folder);
  RunTaskWord(kWordUninstallPingback, kTaskWordWaitMs, folder);
  EndProgramsIn(folder);
  std::wstring made;
  if (recorded) {
    CUtilityFuncs::ReadProductRegValue(kRegMadeFolder, &made);
    for (const wchar_t* value : {kRegInstallPath, kRegVersion, kRegMadeFolder}) {
      plat::SHDeleteValue(plat::HKEY_LOCAL_MACHINE, kProductRegKey, value);
    }
  }
  RemoveRegistryTraces(folder);
  RemoveDesktopEntries(folder);
  // An install that listed nothing (before installs were marked) goes as a whole.
  std::wstring kept;
  const bool removed =
      installed ? RemoveInstalledNames(folder, *installed, &kept) : plat::RemoveFolderTree(folder) != plat::FALSE;
  if (!kept.empty()) {
    Say("kept " + plat::WideToUtf8(folder) + ": it holds files the install did not put there (such as " +
        plat::WideToUtf8(kept) + ")");
  }
  // The folders the install made above its own, once nothing else is in them.
  const std::wstring parent = folder.substr(0, folder.rfind(L'/'));
  if (removed && !made.empty() && (parent == made || parent.starts_with(made + L"/"))) {
    RemoveEmptyFolders(parent, made.substr(0, made.rfind(L'/')));
  }
  if (purge) RemovePersonalData();
  return removed || !kept.empty() ? kPackageSucceeded : kPackageFailed;
}
