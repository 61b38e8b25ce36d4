/*
 * Reports the system's word size and the session's main language.
 */
#include "platform/system/system_info.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <string_view>

namespace plat {

int GetNativeSystemBits() {
  utsname name{};
  if (uname(&name) != 0) return sizeof(void*) * 8;
  // uname describes the kernel, so a 32-bit build on "x86_64" still answers 64.
  return std::string_view(name.machine).find("64") != std::string_view::npos ? 64 : 32;
}

WORD GetSystemDefaultPrimaryLangID() {
  std::string_view locale;
  // The first non-empty variable decides alone: LC_ALL=de_DE with LANG=en_US gives LANG_NEUTRAL.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (locale.starts_with("zh")) return LANG_CHINESE;
  if (locale.starts_with("en")) return LANG_ENGLISH;
  return LANG_NEUTRAL;
}

}  // namespace plat
