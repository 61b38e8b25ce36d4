#include "installer/package/package_uninstall.h"

#include <cstdio>
#include <vector>

#include "foundation/base/task_words.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/run_task_word.h"
#include "foundation/utility/utility_funcs.h"
#include "installer/package/desktop_entries.h"
#include "installer/package/installed_programs.h"
#include "installer/package/package_contract.h"
#include "installer/package/uninstall_traces.h"
#include "installer/setup_defs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_util.h"
#include "platform/file/folder_tree.h"
#include "platform/file/known_folders.h"
#include "platform/process/program_names.h"
#include "platform/registry/registry.h"
#include "platform/thread/thread.h"

namespace {

constexpr wchar_t kProductKey[] = L"Software\\Dunmerra";

}  // namespace

plat::DWORD RunUninstall(const std::wstring& program_folder, bool purge) {
  std::wstring folder = program_folder;
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  // Only a folder that holds this system's programs is ever removed.
  if (!plat::PathFileExists(folder + L"/" + plat::LinuxProgramName(L"Quillmate.exe"))) {
    TraceLog("uninstall: %s holds no installed programs\n", plat::WideToUtf8(folder).c_str());
    std::fprintf(stderr, "DunmerraUninstall: %s holds no installed Dunmerra; nothing was removed.\n",
                 plat::WideToUtf8(folder).c_str());
    return kPackageFailed;
  }
  RunTaskWord(kWordUnInstallQuilApk, kTaskWordWaitMs, folder);
  RunTaskWord(kWordUninstallPingback, kTaskWordWaitMs, folder);
  EndProgramsIn(folder);
  std::wstring recorded;
  std::wstring made;
  if (CUtilityFuncs::ReadProductRegValue(kRegInstallPath, &recorded) && recorded == folder) {
    CUtilityFuncs::ReadProductRegValue(kRegMadeFolder, &made);
    for (const wchar_t* value : {kRegInstallPath, kRegVersion, kRegMadeFolder}) {
      plat::SHDeleteValue(plat::HKEY_LOCAL_MACHINE, kProductKey, value);
    }
  }
  RemoveRegistryTraces(folder);
  RemoveDesktopEntries();
  const bool removed = plat::RemoveFolderTree(folder);
  // The folders the install made above its own, once nothing else is in them.
  const std::wstring parent = folder.substr(0, folder.rfind(L'/'));
  if (!made.empty() && (parent == made || parent.starts_with(made + L"/"))) {
    RemoveEmptyFolders(parent, made.substr(0, made.rfind(L'/')));
  }
  if (purge) RemovePersonalData();
  return removed ? kPackageSucceeded : kPackageFailed;
}
