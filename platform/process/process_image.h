// QueryFullProcessImageName: the full path of a process's program (/proc/<pid>/exe).
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

// The path the program started from, also when its file has been deleted since. FALSE when
// the process is gone or its program cannot be read (another user's).
BOOL QueryFullProcessImageName(HANDLE process, DWORD flags, std::wstring* path);

}  // namespace plat
