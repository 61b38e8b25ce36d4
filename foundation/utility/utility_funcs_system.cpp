// CUtilityFuncs: the system and its names, CD-ROM ejects and the product's registry values.
#include <atomic>
#include <cctype>
#include <string>

#include "foundation/base/product_key.h"
#include "foundation/records/device_record.h"
#include "foundation/base/trace_log.h"
#include "foundation/records/usb_device_info.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/system/cdrom.h"
#include "platform/base/code_page.h"
#include "platform/registry/registry.h"
#include "platform/system/system_info.h"
#include "platform/base/text_case.h"
#include "platform/thread/thread.h"

namespace {

// No Windows version applies here: the code of an unknown system.
constexpr int kUnknownWindowsVersion = 1;

// All three stay 0 until InitSystemInfo has run, so 0 means "not read yet". They are atomic
// because the getters may run on other threads.
std::atomic<int> g_windows_version{0};
std::atomic<int> g_windows_bitness{0};
std::atomic<int> g_ui_language_class{0};

constexpr plat::WORD kZteVendorId = 0x19D2;
constexpr size_t kRegStringChars = 260;

}  // namespace

// Compares without regard to case; null and unlisted names give kPlatformUnknown.
// "android_unsupport" folds into kPlatformAndroid, so a name made by GetOSTypeNameW does not
// always lead back to the code it came from.
int CUtilityFuncs::GetOSTypeFromName(const char* name) {
  if (!name) return kPlatformUnknown;
  std::string lower(name);
  // tolower is undefined for negative values, which bytes above 0x7F are where char is signed;
  // hence the cast.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "android" || lower == "android_unsupport") return kPlatformAndroid;
  if (lower == "wince") return kPlatformWinCE;
  if (lower == "winphone") return kPlatformWinPhone;
  if (lower == "ios") return kPlatformIOS;
  if (lower == "symbian") return kPlatformSymbian;
  return kPlatformUnknown;
}

std::wstring CUtilityFuncs::GetOSTypeName(int os_type) {
  switch (os_type) {
    case kPlatformWinCE:
      return L"WinCE";
    case kPlatformSymbian:
      return L"Symbian";
    case kPlatformAndroid:
      return L"Android";
    case kPlatformIOS:
      return L"IOS";
    case kPlatformWinPhone:
      return L"WinPhone";
    default:
      return L"";
  }
}

// Adds names for three codes that GetOSTypeName answers with an empty string, and leaves the
// others to it.
std::wstring CUtilityFuncs::GetOSTypeNameW(int os_type) {
  switch (os_type) {
    case kPlatformNotIdentified:
    case kPlatformNotSmartPhone:
      return L"Unknown";
    case kPlatformAndroidUnsupported:
      return L"Android_Unsupport";
    default:
      return GetOSTypeName(os_type);
  }
}

// Must run before the getters below are of use. The return value is the primary language id
// itself, not the class stored for GetUILanguageClass.
int CUtilityFuncs::InitSystemInfo() {
  const plat::WORD language = plat::GetSystemDefaultPrimaryLangID();
  g_windows_version = kUnknownWindowsVersion;
  g_windows_bitness = plat::GetNativeSystemBits();
  // Class 2 is Chinese, 3 is English and 1 is any other language.
  g_ui_language_class = language == plat::LANG_CHINESE ? 2 : language == plat::LANG_ENGLISH ? 3 : 1;
  return language;
}

int CUtilityFuncs::GetWindowsVersionCode() { return g_windows_version; }

int CUtilityFuncs::GetWindowsBitness() { return g_windows_bitness; }

int CUtilityFuncs::GetUILanguageClass() { return g_ui_language_class; }

// Neither 0 (before InitSystemInfo) nor kUnknownWindowsVersion (after it) lies in a named range,
// so the result is empty in both states.
std::wstring CUtilityFuncs::GetWindowsVersionName() {
  const int version = g_windows_version;
  if (version >= 2 && version <= 5) return L"XP";
  if (version >= 6 && version <= 10) return L"Win7";
  return L"";
}

void CUtilityFuncs::HideNewHardwareWizard() {}

void CUtilityFuncs::EjectPDACDRomOfDevice(DeviceRecord record) {
  if (record.Info.VendorID != kZteVendorId) return;
  if (EjectPDACDRom(record.Info.SerialNum)) TraceLog("中兴 EjectCDRom Succeed!");
}

// Tries the drives with this serial until one ejects. An empty serial is refused first, since it
// would match a drive whose own serial is empty.
bool CUtilityFuncs::EjectPDACDRom(const std::wstring& serial) {
  if (serial.empty()) return false;
  for (const plat::CdRomDrive& drive : plat::ListCdRomDrives()) {
    if (!plat::EqualsIgnoringCase(drive.serial, serial)) continue;
    // Converted before the eject, so no text conversion comes between a failed eject and the
    // GetLastError call that reports it.
    const std::string path = plat::WideToUtf8(drive.device_path);
    switch (plat::EjectCdRom(drive.device_path)) {
      case plat::EjectResult::kEjected:
        return true;
      case plat::EjectResult::kOpenFailed:
        TraceLog("CUtilityFuncs::EjectPDACDRom CreateFile Error, DevFilePath is : %s, error code is %d",
                 path.c_str(), static_cast<int>(plat::GetLastError()));
        // This leaves the switch only: the loop goes on to the next drive with the same serial.
        break;
      case plat::EjectResult::kEjectFailed:
        TraceLog("CUtilityFuncs::EjectPDACDRom DeviceIOControl Error, DevFilePath is %s, error code is %d",
                 path.c_str(), static_cast<int>(plat::GetLastError()));
        break;
    }
  }
  return false;
}

// Returns 1 and sets the value only for a REG_SZ entry that fits the buffer. On any failure it
// returns 0 and leaves the value as it was, so a caller may preset a default.
int CUtilityFuncs::RegReadString(plat::HKEY root, const std::wstring& key, const std::wstring& name,
                                 std::wstring* value) {
  if (!value) return 0;
  plat::HKEY opened = nullptr;
  // The 64-bit view is named here and in WriteProductRegString; both must use the same view, or a
  // written value would not be found again.
  if (plat::RegOpenKeyEx(root, key.c_str(), 0, plat::KEY_READ | plat::KEY_WOW64_64KEY, &opened) !=
      plat::ERROR_SUCCESS) {
    return 0;
  }
  wchar_t buffer[kRegStringChars] = {};
  // The registry counts bytes, not characters. A longer value makes the query fail instead of
  // arriving cut.
  plat::DWORD size = sizeof(buffer);
  plat::DWORD type = plat::REG_NONE;
  const plat::LONG result =
      plat::RegQueryValueEx(opened, name.c_str(), &type, reinterpret_cast<plat::BYTE*>(buffer), &size);
  plat::RegCloseKey(opened);
  if (result != plat::ERROR_SUCCESS || type != plat::REG_SZ) return 0;
  // Registry strings can be stored without a terminating zero. A full buffer of 260 characters
  // without one would otherwise be read past its end.
  buffer[kRegStringChars - 1] = L'\0';
  *value = buffer;
  return 1;
}

bool CUtilityFuncs::WriteProductRegString(const std::wstring& name, const std::wstring& value) {
  plat::HKEY key = nullptr;
  if (plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, kProductRegKey, 0,
                           plat::KEY_WRITE | plat::KEY_WOW64_64KEY, &key, nullptr) != plat::ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and includes the terminating zero: "1.2" is stored as 4 * sizeof(wchar_t)
  // bytes.
  const plat::LONG result =
      plat::RegSetValueEx(key, name.c_str(), plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value.c_str()),
                          static_cast<plat::DWORD>((value.size() + 1) * sizeof(wchar_t)));
  plat::RegCloseKey(key);
  return result == plat::ERROR_SUCCESS;
}

// Empty when the value can't be read, because RegReadString then leaves the string untouched.
std::wstring GetIEVersion() {
  std::wstring version;
  CUtilityFuncs::RegReadString(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer",
                               L"Version", &version);
  return version;
}

// Controller name "A" and port 3 give "A_3", so equal port numbers on differently named
// controllers stay apart.
std::wstring CUtilityFuncs::FormatDeviceKey(const USBDeviceInfo& info) {
  return info.UsbCtrlName + L"_" + std::to_wstring(info.UsbPort);
}
