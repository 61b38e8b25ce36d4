/*
 * Makes folder trees through std::filesystem and unpacks archives into a folder. CreateFolderTree
 * does the folder work by calling itself for the parent first; CreateDirectories and EnsureFolder
 * pass its result on as bool and as 1 or 0. UnzipFile reports the entry count only after a full
 * success.
 */
#include <filesystem>
#include <system_error>

#include "foundation/unzipper.h"
#include "foundation/utility_funcs.h"
#include "platform/code_page.h"

namespace {

namespace fs = std::filesystem;

fs::path NativePath(const std::wstring& path) { return fs::path(plat::WideToUtf8(path)); }

}  // namespace

bool CreateFolderTree(const std::wstring& path) {
  if (path.empty()) return false;
  std::error_code error;
  const fs::file_status status = fs::status(NativePath(path), error);
  // An existing path ends the recursion; a plain file in the way makes the whole call fail.
  if (fs::exists(status)) return fs::is_directory(status);

  std::wstring folder = path;
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  // With "/a" present, "/a/b/c" makes "/a/b" and then "/a/b/c". The root is not recursed into, and
  // a bare name is made in the current folder.
  const size_t slash = folder.rfind(L'/');
  if (slash != std::wstring::npos && slash > 0 && !CreateFolderTree(folder.substr(0, slash))) {
    return false;
  }
  fs::create_directory(NativePath(folder), error);
  // The folder's presence decides, not the create call's result, so one made meanwhile by another
  // process also counts.
  return fs::is_directory(NativePath(folder), error);
}

bool CUtilityFuncs::CreateDirectories(const std::wstring& path) { return CreateFolderTree(path); }

int CUtilityFuncs::EnsureFolder(const std::wstring& path) { return CreateFolderTree(path) ? 1 : 0; }

bool CUtilityFuncs::UnzipFile(const std::wstring& archive, const std::wstring& folder, int* entry_count) {
  auto unzipper = std::make_unique<CUnzipper>();
  const bool extracted = unzipper->Open(archive) && unzipper->UnzipTo(folder.c_str());
  if (extracted && entry_count) *entry_count = unzipper->GetEntryCount();
  unzipper->Close();
  return extracted;
}
