// CUtilityFuncs: the settings file, the download folder and adb's USB ids file.
#include <cstdio>

#include "foundation/base/trace_log.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/base/code_page.h"
#include "platform/file/file_handle.h"
#include "platform/file/ini_file.h"
#include "platform/file/known_folders.h"
#include "platform/thread/thread.h"

namespace {

constexpr wchar_t kConfigSection[] = L"Configuration";
constexpr wchar_t kConfigFile[] = L"configuration.ini";
constexpr wchar_t kDownloadFolderKey[] = L"DownloadFolder";
// The size counts the terminating zero, so a stored value longer than 259 characters is read back
// cut to its first 259.
constexpr plat::DWORD kConfigValueSize = 260;

// GetAppDataPath makes the data folder when it is missing, so both reading and writing a setting
// have that side effect.
std::wstring ConfigFilePath() { return CUtilityFuncs::GetAppDataPath() + kConfigFile; }

}  // namespace

// The default passed is an empty string, so a missing file, a missing key and an empty value all
// look the same to the caller.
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

// When no folder is set, the default is stored, so later calls and direct readers of the key find
// it. The stored text has no '/' added; only the returned one is sure to end in '/'.
std::wstring CUtilityFuncs::GetDownloadFolder() {
  std::wstring folder = ReadConfigString(kDownloadFolderKey);
  if (folder.empty()) {
    folder = GetAppDataPath(L"download");
    WriteConfigString(kDownloadFolderKey, folder);
  }
  // back() needs a folder that is not empty; the fallback above guarantees it, as its path ends in
  // "download".
  if (folder.back() != L'/') folder += L'/';
  return folder;
}

// Adds one line at the end of the file and does not look for an earlier one, so a second call with
// the same id writes it twice. Id 0x19D2 becomes "0x19D2" between two line ends.
bool CUtilityFuncs::WriteAdbUSBIniFile(unsigned int vendor_id) {
  const std::wstring path = plat::GetHomeFolder() + L"/.android/adb_usb.ini";
  bool written = false;
  plat::DWORD error = 0;
  // OPEN_ALWAYS keeps the content of an existing file; a mode that truncates would lose the ids
  // already listed.
  const plat::HANDLE file =
      plat::CreateFile(path, plat::GENERIC_WRITE, plat::FILE_SHARE_READ, plat::OPEN_ALWAYS);
  if (file != plat::INVALID_HANDLE_VALUE) {
    char line[32];
    const int length = std::snprintf(line, sizeof line, "\r\n0x%04X\r\n", vendor_id);
    written = plat::SetFilePointer(file, 0, nullptr, plat::FILE_END) !=
                  plat::INVALID_SET_FILE_POINTER &&
              plat::WriteFile(file, line, static_cast<plat::DWORD>(length), nullptr);
    plat::CloseHandle(file);
  }
  if (!written) error = plat::GetLastError();
  TraceLog("WriteAdbUSBIniFile:[0x%04X][bRet=%d][dw=%u]", vendor_id, written ? 1 : 0, error);
  return written;
}
