// Waiting on a pipe's read end and a process at once, so a reader sees output as it comes and
// the process's end without sleeping in between.
#pragma once

#include "platform/base/win_types.h"

namespace plat {

// WAIT_OBJECT_0 when the pipe can be read without blocking (data, or every writer gone),
// WAIT_OBJECT_0 + 1 when the process has ended, WAIT_TIMEOUT after timeout_ms, WAIT_FAILED for
// a handle that is not a pipe end or a process. When both hold, the pipe comes first.
DWORD WaitForPipeOrProcess(HANDLE pipe_read_end, HANDLE process, DWORD timeout_ms);

// WAIT_OBJECT_0 when the pipe can be read without blocking, WAIT_TIMEOUT after timeout_ms,
// WAIT_FAILED for a handle that is not a pipe end.
DWORD WaitForPipe(HANDLE pipe_read_end, DWORD timeout_ms);

}  // namespace plat
