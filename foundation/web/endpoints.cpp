#include "foundation/web/endpoints.h"

#include "platform/file/ini_file.h"
#include "platform/file/known_folders.h"

std::wstring GetEndpoint(const wchar_t* key) {
  const std::wstring file = plat::GetProgramFolder() + kEndpointsFile;
  wchar_t value[2048] = {};
  plat::GetPrivateProfileString(kEndpointsSection, key, L"", value, 2048, file.c_str());
  return value;
}
