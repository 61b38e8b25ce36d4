// Libraries loaded at run time: LoadLibrary, GetProcAddress, FreeLibrary (dlopen underneath).
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

// Loads the library at path with every symbol resolved now; null on failure, with the loader's
// reason in error (when given).
HMODULE LoadLibrary(const std::wstring& path, std::string* error = nullptr);
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

// The shared objects a loader's reason names as missing ("libfoo.so.1: cannot open ...").
std::string MissingLibraryName(const std::string& error);

}  // namespace plat
