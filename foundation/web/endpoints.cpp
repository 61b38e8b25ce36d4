/*
 * Reads service addresses from the ini file and builds full request URLs from them. EndpointUrl
 * takes the wide value from GetEndpoint, converts it to UTF-8 and lets JoinUrl settle the slashes.
 */
#include "foundation/web/endpoints.h"

#include "platform/base/code_page.h"
#include "platform/file/ini_file.h"
#include "platform/file/known_folders.h"

std::wstring GetEndpoint(const wchar_t* key) {
  const std::wstring file = plat::GetProgramFolder() + kEndpointsFile;
  // Room for 2047 characters and the terminating zero; a longer value is cut.
  wchar_t value[2048] = {};
  plat::GetPrivateProfileString(kEndpointsSection, key, L"", value, 2048, file.c_str());
  return value;
}

std::string JoinUrl(std::string_view base, std::string_view path) {
  if (path.empty() || path.front() == '?') return std::string(base) + std::string(path);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // A path of slashes alone still leaves one: "h//" and "/" give "h/".
  return std::string(base) + "/" + std::string(path);
}

std::string EndpointUrl(const wchar_t* key, std::string_view path) {
  const std::string base = plat::WideToUtf8(GetEndpoint(key));
  return base.empty() ? std::string() : JoinUrl(base, path);
}
