// Reading another process: what a crash helper needs of the process that started it.
#pragma once

#include <cstddef>

#include "platform/base/win_types.h"

namespace plat {

constexpr LONG ERROR_PARTIAL_COPY = 299;

// The id of the process that started this one (0 once it has been re-parented to init).
DWORD GetParentProcessId();

// TRUE when the process exists and runs with this process's real and effective user id.
BOOL IsProcessOfCurrentUser(DWORD process_id);

// Copies size bytes at address in the process into buffer (process_vm_readv). FALSE with
// ERROR_PARTIAL_COPY when fewer bytes could be read, ERROR_ACCESS_DENIED when the process may
// not be read; *bytes_read (when given) is the count read either way.
BOOL ReadProcessMemory(HANDLE process, const void* address, void* buffer, std::size_t size,
                       std::size_t* bytes_read);

}  // namespace plat
