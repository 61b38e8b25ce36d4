#include <cerrno>
#include <cstdio>

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "platform/known_folders.h"

namespace {

constexpr wchar_t kConfigSection[] = L"Configuration";
constexpr wchar_t kConfigFile[] = L"configuration.ini";
constexpr wchar_t kDownloadFolderKey[] = L"DownloadFolder";
constexpr plat::DWORD kConfigValueSize = 260;

std::wstring ConfigFilePath() { return CUtilityFuncs::GetAppDataPath() + kConfigFile; }

}  // namespace

std::wstring CUtilityFuncs::ReadConfigString(const std::wstring& key) {
  wchar_t value[kConfigValueSize] = {};
  plat::GetPrivateProfileString(kConfigSection, key.c_str(), L"", value, kConfigValueSize,
                                ConfigFilePath().c_str());
  return value;
}

bool CUtilityFuncs::WriteConfigString(const std::wstring& key, const std::wstring& value) {
  return plat::WritePrivateProfileString(kConfigSection, key.c_str(), value.c_str(),
                                         ConfigFilePath().c_str()) != plat::FALSE;
}

std::wstring CUtilityFuncs::GetDownloadFolder() {
  std::wstring folder = ReadConfigString(kDownloadFolderKey);
  if (folder.empty()) {
    folder = GetAppDataPath(L"download");
    WriteConfigString(kDownloadFolderKey, folder);
  }
  if (folder.back() != L'/') folder += L'/';
  return folder;
}

bool CUtilityFuncs::WriteAdbUSBIniFile(unsigned int vendor_id) {
  const std::string path = plat::WideToUtf8(plat::GetHomeFolder() + L"/.android/adb_usb.ini");
  bool written = false;
  int error = 0;
  if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
    written = std::fprintf(file, "\r\n0x%04X\r\n", vendor_id) > 0;
    if (std::fclose(file) != 0) written = false;
    if (!written) error = errno;
  } else {
    error = errno;
  }
  TraceLog("WriteAdbUSBIniFile:[0x%04X][bRet=%d][dw=%d]", vendor_id, written ? 1 : 0, error);
  return written;
}
