/*
 * Wraps the dl* loader calls in Windows-style functions and picks the missing library's name out
 * of a loader message.
 */
#include "platform/system/dynamic_library.h"

#include <dlfcn.h>

#include "platform/base/code_page.h"

namespace plat {

HMODULE LoadLibrary(const std::wstring& path, std::string* error) {
  void* handle = dlopen(WideToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && error) {
    const char* reason = dlerror();
    *error = reason ? reason : "unknown loader error";
  }
  return static_cast<HMODULE>(handle);
}

void* GetProcAddress(HMODULE module, const char* name) {
  return module ? dlsym(module, name) : nullptr;
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

std::string MissingLibraryName(const std::string& error) {
  const size_t end = error.find(": cannot open shared object file");
  if (end == std::string::npos) return {};
  // In "app: libx.so: cannot open shared object file" end is 12 and begin is 3, so the name is the
  // 7 characters from 5. With no earlier ": " it starts at 0.
  const size_t begin = error.rfind(": ", end == 0 ? 0 : end - 1);
  return error.substr(begin == std::string::npos ? 0 : begin + 2, end - (begin == std::string::npos ? 0 : begin + 2));
}

}  // namespace plat
