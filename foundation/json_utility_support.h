// What the CJsonUtility parsers use of the other foundation helpers (private).
#pragma once

#include <string>

#include "platform/win_types.h"

namespace records_support {

// Platform code of a platform name (any letter case); 0 for unknown names.
int OSTypeFromName(const std::string& name);
// BKDRHash64 of a package name, the key of phone and store apps.
plat::INT64 PackageKey(const std::wstring& package_name);
// Bitness and version name of the operating system, as the driver search wants them.
int WindowsBitness();
std::string WindowsVersionName();
// Lowercase hex MD5 of text.
std::string Md5Hex(const std::string& text);
// Decoded bytes of Base64 text; false when it does not decode.
bool Base64Decode(const std::string& text, std::string* bytes);
// The per-user data folder's sub-folder (ends with '/', created when missing).
std::wstring AppDataFolder(const std::wstring& sub_folder);

}  // namespace records_support
