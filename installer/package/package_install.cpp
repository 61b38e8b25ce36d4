#include "installer/package/package_install.h"

#include <algorithm>
#include <cstdio>

#include "foundation/base/task_words.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/run_task_word.h"
#include "foundation/utility/unzipper.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "installer/package/desktop_entries.h"
#include "installer/package/installed_programs.h"
#include "installer/package/package_contract.h"
#include "installer/setup_defs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/file/folder_tree.h"
#include "platform/file/known_folders.h"
#include "platform/process/process.h"
#include "platform/process/program_names.h"
#include "platform/process/search_path.h"
#include "platform/system/user_admin.h"
#include "platform/thread/thread.h"

namespace {

constexpr plat::DWORD kUnixHostSystem = 3;
constexpr plat::DWORD kRunnableBits = 0111;

std::wstring ParentFolder(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'/');
  return slash == std::wstring::npos || slash == 0 ? L"/" : path.substr(0, slash);
}

// The topmost folder of path that does not exist yet (empty when path exists).
std::wstring TopmostMissingFolder(std::wstring path) {
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  std::wstring missing;
  while (path.size() > 1 && !plat::PathFileExists(path)) {
    missing = path;
    path = ParentFolder(path);
  }
  return missing;
}

// The folder the programs go below: the one asked for, the last install's on an update, else
// "Program Files".
std::wstring ChooseFolder(const PackageOptions& options) {
  if (!options.folder.empty()) return options.folder;
  std::wstring installed;
  if (options.update && CUtilityFuncs::ReadProductRegValue(kRegInstallPath, &installed) && !installed.empty()) {
    return ParentFolder(installed);
  }
  std::wstring folder;
  plat::SHGetSpecialFolderPath(&folder, plat::CSIDL_PROGRAM_FILES, plat::FALSE);
  return folder;
}

void LinkAdb(const std::wstring& program_folder) {
  std::wstring adb;
  if (!plat::SearchPath(L"adb", &adb)) {
    TraceLog("package: no adb on PATH; the programs look for it there\n");
    return;
  }
  CreateFolderTree(program_folder + L"/adb");
  plat::CreateSymbolicLink(program_folder + L"/adb/" + plat::LinuxProgramName(L"kvadb.exe"), adb, 0);
}

// Moves the extracted folder into place; a folder there before (an update) goes only once the
// new one stands. This account's programs that run from it are ended first (they would run on
// from deleted files); the services program among them is started again from the new folder
// (never as root: then it starts at the desktop user's next login).
bool PutInPlace(const std::wstring& work, const std::wstring& target) {
  if (!plat::PathFileExists(target)) return plat::MoveFileEx(work, target, 0);
  const std::vector<std::wstring> ended = EndProgramsIn(target);
  const std::wstring old = target + L".old-" + std::to_wstring(plat::GetCurrentProcessId());
  bool placed = plat::MoveFileEx(target, old, 0);
  if (placed && !plat::MoveFileEx(work, target, 0)) {
    plat::MoveFileEx(old, target, 0);
    placed = false;
  }
  if (placed) plat::RemoveFolderTree(old);
  const std::wstring services = plat::LinuxProgramName(L"QuilmServices.exe");
  if (DesktopUserKnown() && std::find(ended.begin(), ended.end(), services) != ended.end()) {
    plat::PROCESS_INFORMATION info;
    if (StartDetached(target + L"/" + services, &info)) {
      plat::CloseHandle(info.hThread);
      plat::CloseHandle(info.hProcess);
    }
  }
  return placed;
}

}  // namespace

bool ParsePackageArgs(const std::vector<std::wstring>& args, PackageOptions* options) {
  const std::wstring folder_switch = kFolderSwitch;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (arg.starts_with(folder_switch)) {
      options->folder = arg.substr(folder_switch.size());
    } else if (arg == kSilentSwitch) {
      options->update = true;
    } else if (arg == kExternalSwitch) {
      // The updater's run: the updating program's own command line follows, as one argument.
      options->update = true;
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

bool ExtractPayload(const std::wstring& archive, const std::wstring& folder) {
  CUnzipper unzipper;
  // The package's own archive holds the programs: larger than any download's.
  UnzipLimits limits;
  limits.max_entry_bytes = std::uint64_t{1} << 30;
  limits.max_total_bytes = std::uint64_t{4} << 30;
  unzipper.SetLimits(limits);
  if (!unzipper.Open(archive) || unzipper.GetEntryCount() == 0) return false;
  bool extracted = unzipper.GotoFirstEntry();
  while (extracted) {
    UnzipEntryInfo entry;
    extracted = unzipper.GetCurrentEntryInfo(&entry) && unzipper.ExtractCurrent(folder.c_str());
    const plat::DWORD unix_mode = entry.external_attributes >> 16;
    if (extracted && !entry.folder && (entry.version_made_by >> 8) == kUnixHostSystem &&
        (unix_mode & kRunnableBits) != 0) {
      extracted = plat::SetFileExecutable(folder + L"/" + entry.name);
    }
    if (!extracted || !unzipper.GotoNextEntry()) break;
  }
  unzipper.Close();
  return extracted;
}

plat::DWORD RunPackage(const PackageOptions& options, const std::wstring& archive) {
  const std::wstring folder = ChooseFolder(options);
  const std::wstring made = TopmostMissingFolder(folder);
  const std::wstring refused = CheckInstallFolder(folder);
  if (!refused.empty()) {
    TraceLog("package: folder %s refused: %s\n", plat::WideToUtf8(folder).c_str(), plat::WideToUtf8(refused).c_str());
    std::fprintf(stderr, "Dunmerra: the install folder %s cannot be used: %s\n", plat::WideToUtf8(folder).c_str(),
                 plat::WideToUtf8(refused).c_str());
    return kPackageRefusedFolder;
  }
  const std::wstring target = ProductFolderIn(folder);
  const std::wstring work = PackageWorkFolder(folder, plat::GetCurrentProcessId());
  plat::RemoveFolderTree(work);
  if (!CreateFolderTree(work) || !ExtractPayload(archive, work)) {
    TraceLog("package: extraction into %s failed\n", plat::WideToUtf8(work).c_str());
    std::fprintf(stderr, "Dunmerra: the programs could not be written into %s\n", plat::WideToUtf8(work).c_str());
    plat::RemoveFolderTree(work);
    return kPackageFailed;
  }
  LinkAdb(work);
  if (!PutInPlace(work, target)) {
    TraceLog("package: %s could not be put in place\n", plat::WideToUtf8(target).c_str());
    std::fprintf(stderr, "Dunmerra: %s could not be put in place\n", plat::WideToUtf8(target).c_str());
    plat::RemoveFolderTree(work);
    return kPackageFailed;
  }
  const bool recorded = CUtilityFuncs::WriteProductRegString(kRegInstallPath, target) &&
                        CUtilityFuncs::WriteProductRegString(kRegVersion, kDefaultVersion) &&
                        (made.empty() || CUtilityFuncs::WriteProductRegString(kRegMadeFolder, made));
  const bool entries = WriteDesktopEntries(target);
  // One account's APK tie; a root install ties them for every account with its launcher.
  if (!plat::IsUserAnAdmin()) RunTaskWord(kWordRelatedApk, kTaskWordWaitMs, target);
  RunTaskWord(kWordSetupPingback, kTaskWordWaitMs, target);
  TraceLog("package: installed into %s (recorded %d, entries %d)\n", plat::WideToUtf8(target).c_str(),
           recorded ? 1 : 0, entries ? 1 : 0);
  return recorded && entries ? kPackageSucceeded : kPackageFailed;
}
