// What process.cpp shares with the shell launcher. Private to the layer.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/process/process.h"

namespace plat {

// The file to run for a program name: ".exe" names mapped; without a folder, the program
// folder's file when there is one, else the bare name (searched on PATH when started).
std::string ProgramPath(const std::wstring& program);

// Starts program with argv (never through a shell), standard handles from startup when it
// says so, in directory when not empty. The process id, or -1 with the last error set.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& argv,
                   const STARTUPINFO* startup, const std::string& directory);

// A handle to a child started by SpawnProgram.
HANDLE ChildProcessHandle(pid_t pid);

}  // namespace plat
