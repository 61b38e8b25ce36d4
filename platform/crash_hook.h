// The top-level crash filter. Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) call
// the installed filter on the crashing thread; when it returns EXCEPTION_EXECUTE_HANDLER the
// process then dies of the same signal.
#pragma once

#include "platform/win_types.h"

namespace plat {

// What the filter learns of a crash. Its address is what a crash report names.
struct EXCEPTION_POINTERS {
  int signal = 0;
  void* fault_address = nullptr;
  void* context = nullptr;  // the signal's ucontext_t
};

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* pointers);

constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;

// Installs filter (null removes it) and returns the previous one. After
// FreezeUnhandledExceptionFilter it installs nothing and returns null.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Makes the current filter permanent for the life of the process.
void FreezeUnhandledExceptionFilter();

// Starts the program of a command line ("\"path\" arg arg ...", split at blanks, a quoted
// piece kept whole) and waits until it ends or timeout_ms passed. Safe inside a crash filter:
// it takes no locks and uses no heap. False when the program could not be started.
bool RunProgramFromCrash(const char* command_line, DWORD timeout_ms);

}  // namespace plat
