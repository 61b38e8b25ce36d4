// The crash handler of the two main programs: a crash starts QuilmTask from the program
// folder with a crash-report command line and waits for it (bounded), then the process ends.
#pragma once

#include "platform/crash/crash_hook.h"
#include "platform/base/win_types.h"

// The top-level filter: starts "QuilmTask" with "\"<task path>\" <own name> <pid> <tid>
// <address of the pointers record>" and waits for it; returns EXCEPTION_EXECUTE_HANDLER.
plat::LONG CrashExceptionFilter(plat::EXCEPTION_POINTERS* pointers);

// Makes the installed filter permanent: later SetUnhandledExceptionFilter calls install
// nothing and return null.
void InstallCrashHandler();
