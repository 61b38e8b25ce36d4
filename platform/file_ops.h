// Copying and deleting single files, in the shape the system calls them.
#pragma once

#include <string_view>

#include "platform/win_types.h"

namespace plat {

// DeleteFile: removes a file (not a folder); FALSE with ERROR_FILE_NOT_FOUND when missing.
BOOL DeleteFile(std::wstring_view path);
// CopyFile: copies the bytes of source to target; with fail_if_exists an existing target is
// left alone (ERROR_FILE_EXISTS), otherwise it is replaced.
BOOL CopyFile(std::wstring_view source, std::wstring_view target, BOOL fail_if_exists);

}  // namespace plat
