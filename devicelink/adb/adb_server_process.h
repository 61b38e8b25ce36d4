// The adb server the runner talks to, as a process: what the restarts of adb may end.
#pragma once

#include "platform/base/win_types.h"

// The process of an adb program listening on the runner's server address; 0 when none does,
// or when the listener is another program (which is never ended) or this process.
plat::DWORD FindAdbServerProcessId();
// Ends that process; true when there was one and it was ended.
bool EndAdbServerProcess();
