// SearchPath for a program: where the shell would find it on PATH.
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

// The first executable file of that name in the folders of PATH: TRUE with its full path;
// FALSE (ERROR_FILE_NOT_FOUND) when there is none or the name has a folder.
BOOL SearchPath(const wchar_t* file_name, std::wstring* found);

}  // namespace plat
