/*
 * Builds the thumbnail folder for a device serial and the JPEG path for a media id inside it.
 */
#include "foundation/utility/thumb_path.h"

#include <charconv>
#include <cstdint>

#include "foundation/utility/utility_funcs.h"

std::wstring ThumbFolderOfDevice(const std::wstring& serial) {
  std::wstring name = serial;
  for (wchar_t& c : name) {
    if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F) c = L'_';
  }
  // The prefix turns ".." into "_..", an ordinary folder name, and an empty serial into "_".
  if (name.empty() || name == L"." || name == L"..") name = L"_" + name;
  return CUtilityFuncs::GetAppDataPath(L"thumb/" + name + L"/");
}

std::wstring ThumbFilePath(const std::wstring& folder, plat::INT64 media_id) {
  // Formed once for every entry of a media list: the digits are written here, not formatted.
  char digits[16];
  // Id 4294967297 is cut to 1, giving "1.jpg"; the longest value, -2147483648, needs 11 of the 16
  // characters.
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(media_id));
  std::wstring path;
  path.reserve(folder.size() + static_cast<std::size_t>(end - digits) + 4);
  path += folder;
  path.append(digits, end);
  path += L".jpg";
  return path;
}
