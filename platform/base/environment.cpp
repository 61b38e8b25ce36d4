/*
 * Reads environment variables and the host name through the POSIX calls and hands them on as wide
 * text. The millisecond reader builds on the variable reader, so unset and empty look the same to
 * it.
 */
#include "platform/base/environment.h"

#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/base/code_page.h"
#include "platform/thread/thread.h"

namespace plat {

DWORD GetEnvironmentVariable(std::wstring_view name, std::wstring* value) {
  const char* text = std::getenv(WideToUtf8(name).c_str());
  if (text == nullptr) {
    if (value != nullptr) value->clear();
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::wstring wide = Utf8ToWide(text);
  if (value != nullptr) *value = wide;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}

DWORD MillisecondsFromEnvironment(std::wstring_view name, DWORD fallback) {
  constexpr std::uint64_t kMost = 0x7FFFFFFF;
  std::wstring text;
  if (GetEnvironmentVariable(name, &text) == 0) return fallback;
  std::uint64_t value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return fallback;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    // Testing after each digit keeps value at or below 0x7FFFFFFF before the next multiplication,
    // so a long run of digits cannot wrap the 64-bit sum.
    if (value > kMost) return fallback;
  }
  return value > 0 ? static_cast<DWORD>(value) : fallback;
}

BOOL GetComputerName(std::wstring* name) {
  // The zeroed extra byte ends the name even when the call fills all it is given.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return FALSE;
  if (name != nullptr) *name = Utf8ToWide(host);
  return TRUE;
}

}  // namespace plat
