/*
 * Checks serials and package names character by character against fixed ASCII sets, independent of
 * the locale, and quotes arguments for a Windows-style command line.
 */
#include "devicelink/adb/adb_arguments.h"

namespace {

constexpr size_t kSerialMax = 128;
constexpr size_t kPackageMax = 255;

bool IsAsciiAlnum(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

}  // namespace

bool IsPlainDeviceSerial(std::wstring_view serial) {
  if (serial.empty() || serial.size() > kSerialMax) return false;
  for (wchar_t c : serial) {
    if (!IsAsciiAlnum(c) && c != L'.' && c != L'_' && c != L':' && c != L'-') return false;
  }
  return true;
}

bool IsPlainPackageName(std::wstring_view package) {
  if (package.empty() || package.size() > kPackageMax) return false;
  if (!IsAsciiAlnum(package[0]) || (package[0] >= L'0' && package[0] <= L'9')) return false;
  for (wchar_t c : package) {
    if (!IsAsciiAlnum(c) && c != L'.' && c != L'_') return false;
  }
  return true;
}

// Backslashes are counted and held back until the next character shows their meaning. Before a
// quote they are doubled plus one, so a\"b becomes "a\\\"b"; before other characters they stay as
// they are.
std::wstring QuoteCommandArgument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}
