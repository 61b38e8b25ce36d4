// ReadFile on the handles this layer reads from: pipe ends (CreatePipe) and open files
// (CreateFile).
#pragma once

#include "platform/base/win_types.h"

namespace plat {

// Reads up to size bytes at the handle's position, blocking until some are there. A pipe's
// end of data is FALSE with ERROR_BROKEN_PIPE; a file's end is TRUE with *read = 0. Other
// failures are FALSE with the last error set (ERROR_INVALID_HANDLE: not a pipe or file).
BOOL ReadFile(HANDLE handle, void* buffer, DWORD size, DWORD* read);

}  // namespace plat
