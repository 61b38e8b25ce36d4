// Anonymous pipes whose ends are kernel handles (CloseHandle), for a child's output; ReadFile
// reads them.
#pragma once

#include "platform/file/read_file.h"
#include "platform/base/win_types.h"

namespace plat {

// Makes a pipe. The ends are not inherited by children unless passed as a child's standard
// handles (STARTUPINFO with STARTF_USESTDHANDLES).
BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end);

// Bytes that can be read without blocking. FALSE (ERROR_BROKEN_PIPE) once the pipe is empty
// and every write end has been closed.
BOOL PeekNamedPipe(HANDLE read_end, DWORD* available);

// The descriptor behind a pipe end, or -1; for this layer's own use (process start-up).
int PipeDescriptor(HANDLE end);

}  // namespace plat
