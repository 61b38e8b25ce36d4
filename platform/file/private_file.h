// Files only their user may read (crash dumps hold a program's memory).
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

// Creates path empty, readable and writable by this user only (a link there is refused). A file
// already there is replaced, or with fail_if_exists kept and the call fails (ERROR_FILE_EXISTS).
// A writer that later truncates it keeps that mode.
BOOL CreatePrivateFile(const std::wstring& path, bool fail_if_exists = false);

}  // namespace plat
