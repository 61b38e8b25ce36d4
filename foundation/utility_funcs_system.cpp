/*
 * Translates between platform names and codes, and keeps a few facts about the system for the rest
 * of the program. InitSystemInfo fills three shared atomics once the program calls it, and the
 * getters only read them, from any thread. Until then they return 0.
 */
#include <atomic>
#include <cctype>
#include <string>

#include "foundation/utility_funcs.h"
#include "platform/system_info.h"

namespace {

// No Windows version applies here: the code of an unknown system.
constexpr int kUnknownWindowsVersion = 1;

std::atomic<int> g_windows_version{0};
std::atomic<int> g_windows_bitness{0};
std::atomic<int> g_ui_language_class{0};

}  // namespace

int CUtilityFuncs::GetOSTypeFromName(const char* name) {
  if (!name) return kPlatformUnknown;
  std::string lower(name);
  // The cast keeps bytes above 0x7F from reaching tolower as negative values, for which it is
  // undefined.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Both spellings give the same code, so the "unsupported" mark is lost when a name is turned
  // into a code.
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

// Codes 10, 11 and 12 are answered here; the rest go to GetOSTypeName, which gives an empty string
// for a code it does not list.
std::wstring CUtilityFuncs::GetOSTypeNameW(int os_type) {
  switch (os_type) {
    case 10:
    case 11:
      return L"Unknown";
    case 12:
      return L"Android_Unsupport";
    default:
      return GetOSTypeName(os_type);
  }
}

// Returns the primary language id, while GetUILanguageClass later gives the class derived from it:
// 2 for Chinese, 3 for English, 1 for others.
int CUtilityFuncs::InitSystemInfo() {
  const plat::WORD language = plat::GetSystemDefaultPrimaryLangID();
  g_windows_version = kUnknownWindowsVersion;
  g_windows_bitness = plat::GetNativeSystemBits();
  g_ui_language_class = language == plat::LANG_CHINESE ? 2 : language == plat::LANG_ENGLISH ? 3 : 1;
  return language;
}

int CUtilityFuncs::GetWindowsVersionCode() { return g_windows_version; }

int CUtilityFuncs::GetWindowsBitness() { return g_windows_bitness; }

int CUtilityFuncs::GetUILanguageClass() { return g_ui_language_class; }

// InitSystemInfo stores 1, which is below both ranges, so the name is empty before and after it.
std::wstring CUtilityFuncs::GetWindowsVersionName() {
  const int version = g_windows_version;
  if (version >= 2 && version <= 5) return L"XP";
  if (version >= 6 && version <= 10) return L"Win7";
  return L"";
}

void CUtilityFuncs::HideNewHardwareWizard() {}
