/*
 * Takes back what an install left in the registry and in folders outside its own. The registry
 * part deletes a key outright only when its command leads into the folder being removed; the .apk
 * and compatibility keys are pruned instead, from the given key upwards, and pruning ends at the
 * first key that still holds something. The folder part climbs in the same way, relying on a
 * directory removal that fails when the directory is not empty. Removing the personal data also
 * removes the registry's folder, so it belongs after the registry work.
 */
#include "installer/package/uninstall_traces.h"

#include <vector>

#include "foundation/association/apk_association.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/file/folder_tree.h"
#include "platform/file/known_folders.h"
#include "platform/process/program_names.h"
#include "platform/registry/registry.h"
#include "platform/system/shell_notify.h"

namespace {

constexpr wchar_t kProtocolKey[] = L"SOFTWARE\\Classes\\DaskAppSetup";
constexpr wchar_t kProtocolCommandKey[] = L"SOFTWARE\\Classes\\DaskAppSetup\\Shell\\Open\\Command";
constexpr wchar_t kApkClassKey[] = L"SOFTWARE\\Classes\\.apk";

// Gives an empty text for a missing key, a missing value and a value that is not REG_SZ, so
// callers cannot tell these from a stored empty text. A null name reads the key's default value.
std::wstring ReadText(plat::HKEY root, const std::wstring& key, const wchar_t* name) {
  plat::HKEY opened = nullptr;
  if (plat::RegOpenKeyEx(root, key.c_str(), 0, plat::KEY_READ, &opened) != plat::ERROR_SUCCESS) return {};
  plat::DWORD type = plat::REG_NONE;
  plat::DWORD size = 0;
  std::wstring text;
  if (plat::RegQueryValueEx(opened, name, &type, nullptr, &size) == plat::ERROR_SUCCESS && type == plat::REG_SZ) {
    // One character more than the stored size, zeroed, so the text ends even when the stored data
    // has no terminator: data of 3 characters gets a buffer of 4.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (plat::RegQueryValueEx(opened, name, &type, reinterpret_cast<plat::BYTE*>(buffer.data()), &size) ==
        plat::ERROR_SUCCESS) {
      text = buffer.data();
    }
  }
  plat::RegCloseKey(opened);
  return text;
}

// A key that holds nothing but empty text values and keys of that kind is deleted; true when
// it is gone (or was never there).
bool PruneEmptyKey(plat::HKEY root, const std::wstring& key) {
  plat::HKEY opened = nullptr;
  const plat::LONG result = plat::RegOpenKeyEx(root, key.c_str(), 0, plat::KEY_READ, &opened);
  if (result == plat::ERROR_FILE_NOT_FOUND) return true;
  if (result != plat::ERROR_SUCCESS) return false;
  // The child names are gathered first and the key closed before anything is deleted; deleting
  // during the enumeration would shift the indexes and skip children.
  std::vector<std::wstring> children;
  wchar_t name[256];
  for (plat::DWORD index = 0;; ++index) {
    plat::DWORD chars = 256;
    if (plat::RegEnumKeyEx(opened, index, name, &chars) != plat::ERROR_SUCCESS) break;
    children.push_back(name);
  }
  bool empty = true;
  for (plat::DWORD index = 0; empty; ++index) {
    plat::DWORD chars = 256;
    plat::DWORD type = plat::REG_NONE;
    plat::DWORD size = 0;
    if (plat::RegEnumValue(opened, index, name, &chars, &type, nullptr, &size) != plat::ERROR_SUCCESS) break;
    // A size of at most one character is an empty text, with or without its terminator; "a" with
    // its terminator takes two and keeps the key.
    empty = type == plat::REG_SZ && size <= sizeof(wchar_t);
  }
  plat::RegCloseKey(opened);
  // The recursive call stands left of && so that each child is pruned even after empty has turned
  // false.
  for (const std::wstring& child : children) empty = PruneEmptyKey(root, key + L"\\" + child) && empty;
  return empty && plat::RegDeleteKey(root, key.c_str()) == plat::ERROR_SUCCESS;
}

// Prunes key and then each key above it while it is empty.
void PruneEmptyKeys(plat::HKEY root, std::wstring key) {
  // A key that was never there counts as pruned, so the climb goes on above it:
  // "SOFTWARE\Classes\.apk", then "SOFTWARE\Classes", then "SOFTWARE".
  while (!key.empty() && PruneEmptyKey(root, key)) {
    const size_t separator = key.rfind(L'\\');
    key = separator == std::wstring::npos ? std::wstring() : key.substr(0, separator);
  }
}

}  // namespace

void RemoveRegistryTraces(const std::wstring& folder) {
  // The added slash keeps a neighbour apart: "/opt/Dunmerra/" is not found in a command that runs
  // "/opt/Dunmerra2/x".
  if (ReadText(plat::HKEY_LOCAL_MACHINE, kProtocolCommandKey, nullptr).find(folder + L"/") != std::wstring::npos) {
    plat::SHDeleteKey(plat::HKEY_LOCAL_MACHINE, kProtocolKey);
  }
  const std::wstring gui = folder + L"/" + plat::LinuxProgramName(kGuiProgramName);
  plat::SHDeleteValue(plat::HKEY_CURRENT_USER, kCompatibilityKey, gui.c_str());
  PruneEmptyKeys(plat::HKEY_CURRENT_USER, kCompatibilityKey);
  // A default value that names a class leaves the whole key untouched; pruning would keep the key
  // itself but still delete empty keys below it.
  if (ReadText(plat::HKEY_LOCAL_MACHINE, kApkClassKey, nullptr).empty()) PruneEmptyKeys(plat::HKEY_LOCAL_MACHINE, kApkClassKey);
  PruneEmptyKeys(plat::HKEY_CURRENT_USER, kApkFileExtsKey);
  plat::SHChangeNotify(plat::SHCNE_ASSOCCHANGED, plat::SHCNF_IDLIST, nullptr, nullptr);
}

void RemoveEmptyFolders(const std::wstring& folder, const std::wstring& stop) {
  std::wstring path = folder;
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  // With folder "/opt/a/b" and stop "/opt", "/opt/a/b" goes, then "/opt/a", and "/opt" ends the
  // loop because it is no longer than stop. A folder outside stop is not touched.
  while (path.size() > stop.size() && path.starts_with(stop + L"/") && plat::RemoveDirectory(path)) {
    path = path.substr(0, path.rfind(L'/'));
  }
}

void RemovePersonalData() {
  plat::RemoveFolderTree(plat::GetAppDataFolder());
  const std::wstring registry = plat::GetRegistryFolder();
  plat::RemoveFolderTree(registry);
  // The registry's own parent (~/.config/Dunmerra), once empty.
  const std::wstring parent = registry.substr(0, registry.rfind(L'/'));
  // The name is checked because the registry folder may lie elsewhere, and then its parent is not
  // the program's to remove.
  if (parent.ends_with(L"/Dunmerra")) plat::RemoveDirectory(parent);
  // The web view keeps its storage under the GUI program's name.
  const std::wstring gui = plat::LinuxProgramName(kGuiProgramName);
  plat::RemoveFolderTree(plat::XdgDataHome() + L"/" + gui);
  plat::RemoveFolderTree(plat::XdgCacheHome() + L"/" + gui);
}
