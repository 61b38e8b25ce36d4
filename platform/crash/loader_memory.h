// What a debugger reads from a core to find its shared libraries and to unwind through the
// vDSO: the program's dynamic section, the loader's r_debug, its link map entries and their
// names, and the vDSO itself.
#pragma once

#include <string>

#include "platform/crash/core_memory.h"
#include "platform/crash/remote_memory.h"

namespace plat {

// auxv: the process's auxiliary vector (/proc/<pid>/auxv).
void AddLoaderMemory(const RemoteMemory& memory, const std::string& auxv, CoreMemory* core);

}  // namespace plat
