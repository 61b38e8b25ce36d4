// Bounded core dumps of a running process, written by this layer: the stand-in for a minidump.
// The process is held still while it is read and goes on afterwards.
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat {

// The most process memory a core holds.
constexpr DWORD kCoreDumpMaxMemoryBytes = 32u << 20;

// Writes an ELF core of the process to path (replaced when it exists; readable by this user
// only; removed again when no core could be written): every thread with its registers, each
// thread's stack, the memory its registers and the words on its stack point to, what a
// debugger needs to find the process's libraries, and the list of mapped files; the
// program's code and the libraries' stay in their files. At most kCoreDumpMaxMemoryBytes of
// memory, the crashed thread's first. thread_id (when it is one of the process's threads)
// comes first in the core as the thread that took signal, so a debugger opens the core at the
// crash; crash_context (null when unknown) is the signal's context that the crash hook gave
// the filter (CrashContextSize bytes), whose stack goes in too. Threads are waited for at most
// timeout_ms. TRUE when the file holds a core.
BOOL WriteCoreDump(DWORD process_id, DWORD thread_id, int signal, const void* crash_context, const std::wstring& path,
                   DWORD timeout_ms);

}  // namespace plat
