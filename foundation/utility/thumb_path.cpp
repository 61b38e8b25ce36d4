#include "foundation/utility/thumb_path.h"

#include <cstdint>

#include "foundation/utility/utility_funcs.h"

std::wstring ThumbFolderOfDevice(const std::wstring& serial) {
  std::wstring name = serial;
  for (wchar_t& c : name) {
    if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) c = L'_';
  }
  if (name.empty() || name == L"." || name == L"..") name = L"_" + name;
  return CUtilityFuncs::GetAppDataPath(L"thumb/" + name + L"/");
}

std::wstring ThumbFilePath(const std::wstring& folder, plat::INT64 media_id) {
  return folder + std::to_wstring(static_cast<std::int32_t>(media_id)) + L".jpg";
}
