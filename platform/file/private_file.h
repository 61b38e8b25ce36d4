// Files only their user may read (crash dumps hold a program's memory).
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

// Creates path empty, replacing a file there (a link there is refused), readable and writable
// by this user only. A writer that later truncates it keeps that mode.
BOOL CreatePrivateFile(const std::wstring& path);

}  // namespace plat
