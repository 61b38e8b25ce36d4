#include "installer/package/package_install.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/product_key.h"
#include "foundation/base/task_words.h"
#include "foundation/base/trace_log.h"
#include "foundation/utility/run_task_word.h"
#include "foundation/utility/unzipper.h"
#include "foundation/utility/utility_funcs.h"
#include "foundation/web/ping_back.h"
#include "installer/package/desktop_entries.h"
#include "installer/package/install_mark.h"
#include "installer/package/installed_programs.h"
#include "installer/package/package_contract.h"
#include "installer/package/uninstall_traces.h"
#include "installer/setup_defs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/file/folder_tree.h"
#include "platform/file/known_folders.h"
#include "platform/file/locked_file.h"
#include "platform/process/process.h"
#include "platform/process/program_names.h"
#include "platform/process/search_path.h"
#include "platform/registry/registry.h"
#include "platform/system/user_admin.h"
#include "platform/thread/thread.h"

namespace {

constexpr plat::DWORD kUnixHostSystem = 3;
constexpr plat::DWORD kRunnableBits = 0111;
constexpr wchar_t kEndpointsFile[] = L"endpoints.ini";
// The endpoints file as the install shipped it: a person's edit is told by the difference.
constexpr wchar_t kShippedEndpoints[] = L".endpoints.shipped";
// More than any endpoints file holds.
constexpr size_t kMostEndpointsBytes = size_t{1} << 20;

std::wstring ParentFolder(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'/');
  return slash == std::wstring::npos || slash == 0 ? L"/" : path.substr(0, slash);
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

// Tells the person who runs the package (standard error) and the log.
void Say(const std::string& text) {
  TraceLog("package: %s\n", text.c_str());
  std::fprintf(stderr, "Dunmerra: %s\n", text.c_str());
}

// Links adb into the program folder; the link's name below it, or empty when none was made.
std::wstring LinkAdb(const std::wstring& program_folder) {
  std::wstring adb;
  if (!plat::SearchPath(L"adb", &adb)) {
    TraceLog("package: no adb on PATH; the programs look for it there\n");
    return {};
  }
  const std::wstring link = L"adb/" + plat::LinuxProgramName(L"kvadb.exe");
  CreateFolderTree(program_folder + L"/adb");
  return plat::CreateSymbolicLink(program_folder + L"/" + link, adb, 0) ? link : std::wstring();
}

std::optional<std::string> ReadEndpoints(const std::wstring& path) {
  return plat::ReadWholeFile(plat::WideToUtf8(path), kMostEndpointsBytes);
}

// Notes what the new programs ship as their endpoints file, and keeps a person's edit of the
// one being replaced: the file of old_folder goes into the new folder when it differs from what
// that install shipped (from the new default, for an install that noted nothing).
void PlaceEndpoints(const std::wstring& old_folder, const std::wstring& work) {
  const std::optional<std::string> shipped = ReadEndpoints(work + L"/" + kEndpointsFile);
  if (!shipped) return;
  plat::ReplaceFile(plat::WideToUtf8(work + L"/" + kShippedEndpoints), *shipped);
  if (old_folder.empty()) return;
  const std::optional<std::string> placed = ReadEndpoints(old_folder + L"/" + kEndpointsFile);
  const std::optional<std::string> shipped_before = ReadEndpoints(old_folder + L"/" + kShippedEndpoints);
  if (placed && *placed != shipped_before.value_or(*shipped)) {
    plat::ReplaceFile(plat::WideToUtf8(work + L"/" + kEndpointsFile), *placed);
    TraceLog("package: the edited endpoints file stays\n");
  }
}

// Moves what the person put into the earlier install's folder (what its mark does not list)
// into the new one. A name the new install uses too, or one that cannot be moved, stays where
// it was; the first such name is answered (empty when everything moved).
std::wstring CarryPersonsFiles(const std::wstring& old, const std::wstring& target) {
  const std::optional<std::vector<std::wstring>> installed = ReadInstallMark(old);
  if (!installed) return {};  // an install that listed nothing: all of it was the install's
  std::wstring left;
  for (const std::wstring& name : FilesNotInstalled(old, *installed)) {
    const std::wstring moved = target + L"/" + name;
    const bool carried = plat::KindOfEntry(moved) == plat::EntryKind::kNone &&
                         CreateFolderTree(moved.substr(0, moved.rfind(L'/'))) &&
                         plat::MoveFileEx(old + L"/" + name, moved, 0);
    if (!carried && left.empty()) left = name;
  }
  return left;
}

// Moves the extracted folder into place (target reaches it through the held install folder;
// target_name is its name for the programs). A folder there before (an update) goes only once
// the new one stands. This account's programs that run from it are ended first (they would run
// on from deleted files); the services and the GUI among them are started again from the new
// folder (never as root: then they start at the desktop user's next login).
bool PutInPlace(const std::wstring& work, const std::wstring& target, const std::wstring& target_name) {
  if (plat::KindOfEntry(target) == plat::EntryKind::kNone) return plat::MoveFileEx(work, target, 0);
  const std::vector<std::wstring> ended = EndProgramsIn(target_name);
  const std::wstring old_suffix = L".old-" + std::to_wstring(plat::GetCurrentProcessId());
  const std::wstring old = target + old_suffix;
  bool placed = plat::MoveFileEx(target, old, 0);
  if (placed && !plat::MoveFileEx(work, target, 0)) {
    plat::MoveFileEx(old, target, 0);
    placed = false;
  }
  // The earlier install goes unless it still holds something of the person's.
  const std::wstring left = placed ? CarryPersonsFiles(old, target) : std::wstring();
  if (placed && left.empty()) {
    plat::RemoveFolderTree(old);
  } else if (placed) {
    Say("kept " + plat::WideToUtf8(target_name + old_suffix) + ": the new install could not take " +
        plat::WideToUtf8(left) + " over from it");
  }
  for (const wchar_t* program : {L"QuilmServices.exe", L"Quillmate.exe"}) {
    const std::wstring name = plat::LinuxProgramName(program);
    if (!DesktopUserKnown() || std::find(ended.begin(), ended.end(), name) == ended.end()) continue;
    plat::PROCESS_INFORMATION info;
    if (StartDetached(target_name + L"/" + name, &info)) {
      plat::CloseHandle(info.hThread);
      plat::CloseHandle(info.hProcess);
    }
  }
  return placed;
}

// Records the install; the folder the install made is kept with it (an earlier install's stays
// only for the same program folder: the one it made is still this install's).
bool RecordInstall(const std::wstring& target_name, const std::wstring& made, bool in_place) {
  bool recorded = CUtilityFuncs::WriteProductRegString(kRegInstallPath, target_name) &&
                  CUtilityFuncs::WriteProductRegString(kRegVersion, kDefaultVersion);
  if (!made.empty()) {
    recorded = CUtilityFuncs::WriteProductRegString(kRegMadeFolder, made) && recorded;
  } else if (!in_place) {
    plat::SHDeleteValue(plat::HKEY_LOCAL_MACHINE, kProductRegKey, kRegMadeFolder);
  }
  return recorded;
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

bool ExtractPayload(const std::wstring& archive, const std::wstring& folder, std::vector<std::wstring>* names) {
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
    if (extracted && !entry.folder && names) names->push_back(entry.name);
    if (!extracted || !unzipper.GotoNextEntry()) break;
  }
  unzipper.Close();
  return extracted;
}

plat::DWORD RunPackage(const PackageOptions& options, const std::wstring& archive) {
  const std::wstring folder = ChooseFolder(options);
  // The folder is made and judged through descriptors, and used only through the one it was
  // judged by: another account's folder put in its place on the way is what gets judged.
  std::wstring refused = CheckInstallFolderName(folder);
  plat::FolderWalk walk;
  if (refused.empty()) {
    walk = plat::WalkToFolder(folder, true);
    if (!walk.open_to_others.empty()) {
      refused = OpenFolderRefusal(walk.open_to_others);
    } else if (!walk.folder.IsOpen() || !plat::IsFolderWritable(walk.folder.Path())) {
      refused = L"安装目录无法写入";
    }
  }
  if (!refused.empty()) {
    Say("the install folder " + plat::WideToUtf8(folder) + " cannot be used: " + plat::WideToUtf8(refused));
    return kPackageRefusedFolder;
  }
  const std::wstring target_name = ProductFolderIn(walk.folder.Name());
  const std::wstring target = ProductFolderIn(walk.folder.Path());
  const bool in_place = IsRecordedInstall(target_name);
  const bool replacing = plat::KindOfEntry(target) != plat::EntryKind::kNone;
  if (!ProgramFolderIsFreeOrOwn(walk.folder)) {
    Say(plat::WideToUtf8(target_name) + " exists and is not an install of Dunmerra; nothing was changed (choose "
        "another folder, or move it away)");
    return kPackageRefusedFolder;
  }
  // What cannot be installed leaves no folder of the install's making behind.
  const auto fail = [&](const std::string& why, const std::wstring& work) {
    Say(why);
    plat::RemoveFolderTree(work);
    if (!walk.made.empty()) RemoveEmptyFolders(walk.folder.Name(), ParentFolder(walk.made));
    return kPackageFailed;
  };
  const std::wstring work = PackageWorkFolder(walk.folder.Path(), plat::GetCurrentProcessId());
  plat::RemoveFolderTree(work);
  std::vector<std::wstring> names;
  if (!CreateFolderTree(work) || !ExtractPayload(archive, work, &names)) {
    return fail("the programs could not be written into " + plat::WideToUtf8(walk.folder.Name()), work);
  }
  if (const std::wstring link = LinkAdb(work); !link.empty()) names.push_back(link);
  PlaceEndpoints(replacing ? target : std::wstring(), work);
  names.push_back(kShippedEndpoints);
  if (!WriteInstallMark(work, names) || !PutInPlace(work, target, target_name)) {
    return fail(plat::WideToUtf8(target_name) + " could not be put in place", work);
  }
  const bool recorded_now = RecordInstall(target_name, walk.made, in_place);
  const bool entries = WriteDesktopEntries(target_name);
  // One account's APK tie; a root install ties them for every account with its launcher.
  if (!plat::IsUserAnAdmin()) RunTaskWord(kWordRelatedApk, kTaskWordWaitMs, target_name);
  RunTaskWord(kWordSetupPingback, kTaskWordWaitMs, target_name);
  TraceLog("package: installed into %s (recorded %d, entries %d)\n", plat::WideToUtf8(target_name).c_str(),
           recorded_now ? 1 : 0, entries ? 1 : 0);
  return recorded_now && entries ? kPackageSucceeded : kPackageFailed;
}
