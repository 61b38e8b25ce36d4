// The product registry reader and the download folder setting of the services program.
#include <cstddef>

#include "foundation/base/product_key.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/registry/registry.h"

namespace {

constexpr wchar_t kDownloadFolderKey[] = L"DownloadFolder";
// The setting is read into a buffer of 260 characters.
constexpr size_t kMaxPathChars = 259;

}  // namespace

int CUtilityFuncs::ReadProductRegValue(const std::wstring& name, std::wstring* value) {
  return RegReadString(plat::HKEY_LOCAL_MACHINE, kProductRegKey, name, value);
}

void CUtilityFuncs::GetDownloadFolderSetting(std::wstring* folder) {
  *folder = ReadConfigString(kDownloadFolderKey).substr(0, kMaxPathChars);
}

int CUtilityFuncs::SetDownloadFolderSetting(const std::wstring& folder) {
  return WriteConfigString(kDownloadFolderKey, folder) ? 1 : 0;
}
