// Core dumps of a running process, written by Debian's gdb ("generate-core-file"): the stand-in
// for a minidump. The process stays stopped while gdb reads it and goes on afterwards.
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

// Writes an ELF core of the process to path (replaced when it exists; readable by this user
// only; removed again when no core could be written). thread_id (when it is one of the process's
// threads) comes first in the core as the thread that took signal (0: none), so a debugger
// opens the core at the crash. gdb gets at most timeout_ms and is killed after it, which
// releases the process. TRUE when gdb ended well and the file holds a core.
BOOL WriteCoreDump(DWORD process_id, DWORD thread_id, int signal, const std::wstring& path,
                   DWORD timeout_ms);

}  // namespace plat
