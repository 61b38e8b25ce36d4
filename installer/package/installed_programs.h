// The programs of an install folder as processes: those of this account that run from it (or
// from a copy of it that an update renamed, also once their files were deleted), ended before
// the folder is replaced or removed; and a program started to run on by itself.
#pragma once

#include <string>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/process/process.h"

// Whether a process's program path lies in folder or in a renamed copy of it
// ("<folder>.old-<n>", what an update leaves while it swaps).
bool RunsFromFolder(const std::wstring& image, const std::wstring& folder);

// Ends this account's processes (this one excepted) that run from folder. The GUI and the
// services are asked first to end by their own road (the frame's close, then the worker
// window's close: each tears itself down in order) and waited for, each bounded
// (QUIL_END_PROGRAMS_WAIT_MS overrides the wait); what still runs then, and the other
// programs, are ended. The file names of the programs ended.
std::vector<std::wstring> EndProgramsIn(const std::wstring& folder);

// Whether the services can be started for the person at the desktop: false only when this
// program runs as root and names no user it acts for (neither pkexec nor sudo gave one that
// exists). The services never run as root.
bool DesktopUserKnown();
// Why no desktop user is known (when DesktopUserKnown is false): no variable names one, or the
// user a variable names cannot be found.
std::string WhyNoDesktopUser();

// Starts a program as the desktop user with its standard handles on /dev/null, so it runs on
// whoever reads its starter's output. Its process in *info (the caller closes both handles).
bool StartDetached(const std::wstring& program_path, plat::PROCESS_INFORMATION* info);
