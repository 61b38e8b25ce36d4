// CUtilityFuncs: folders made on demand, unzipping, and paths in the program and data folders.
#include "foundation/base/trace_log.h"
#include "foundation/utility/unzipper.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/file/file_util.h"
#include "platform/file/known_folders.h"

bool CreateFolderTree(const std::wstring& path) {
  if (path.empty()) return false;
  const plat::DWORD attributes = plat::GetFileAttributes(path);
  if (attributes != plat::INVALID_FILE_ATTRIBUTES) {
    return (attributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  // A bare name is no folder path: nothing is created in the current folder.
  if (path.find(L'/') == std::wstring::npos) return true;

  std::wstring folder = path;
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  const size_t slash = folder.rfind(L'/');
  if (slash != std::wstring::npos && slash > 0 && !CreateFolderTree(folder.substr(0, slash))) {
    return false;
  }
  plat::CreateDirectory(folder);
  const plat::DWORD created = plat::GetFileAttributes(folder);
  return created != plat::INVALID_FILE_ATTRIBUTES && (created & plat::FILE_ATTRIBUTE_DIRECTORY);
}

bool CUtilityFuncs::CreateDirectories(const std::wstring& path) { return CreateFolderTree(path); }

int CUtilityFuncs::EnsureFolder(const std::wstring& path) { return CreateFolderTree(path) ? 1 : 0; }

bool CUtilityFuncs::UnzipFile(const std::wstring& archive, const std::wstring& folder, int* entry_count) {
  CUnzipper unzipper;
  const bool extracted = unzipper.Open(archive) && unzipper.UnzipTo(folder.c_str());
  if (extracted && entry_count) *entry_count = unzipper.GetEntryCount();
  unzipper.Close();
  return extracted;
}

plat::HRESULT CUtilityFuncs::GetModulePath(std::wstring* path, const std::wstring& file_name) {
  if (!path) return plat::E_INVALIDARG;
  const std::wstring folder = plat::GetProgramFolder();
  if (folder.empty()) return plat::E_FAIL;
  *path = folder + file_name;
  return plat::S_OK;
}

std::wstring CUtilityFuncs::GetAppDataPath(const std::wstring& sub_folder) {
  const std::wstring folder = plat::GetAppDataFolder();
  TraceLog("APPDATA=%s\n", plat::WideToUtf8(folder).c_str());
  CreateFolderTree(folder);
  // The data folder holds the database, pictures and history of the phone: the user's alone.
  plat::MakePrivate(folder);
  if (sub_folder.empty()) return folder;
  const std::wstring path = folder + sub_folder;
  CreateFolderTree(path);
  return path;
}

std::wstring CUtilityFuncs::GetLocalPathFromUrl(const std::wstring& url, const std::wstring& folder) {
  // The query is cut first: a '/' inside it does not start the file name.
  const std::wstring address = url.substr(0, url.find(L'?'));
  const size_t separator = address.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return L"";
  std::wstring name = address.substr(separator + 1);
  // The name comes from the web: it must name a file inside the folder.
  if (name.empty() || name == L"." || name == L"..") return L"";
  for (wchar_t& c : name) {
    if (c < 0x20 || c == 0x7F) c = L'_';
  }
  return (folder.empty() ? plat::GetTempPath() : folder) + name;
}
