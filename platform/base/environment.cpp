#include "platform/base/environment.h"

#include <limits.h>
#include <unistd.h>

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

BOOL GetComputerName(std::wstring* name) {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return FALSE;
  if (name != nullptr) *name = Utf8ToWide(host);
  return TRUE;
}

}  // namespace plat
