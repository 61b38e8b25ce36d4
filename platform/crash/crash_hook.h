// The top-level crash filter. Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) call
// the installed filter on the crashing thread, on that thread's alternate signal stack; when it
// returns EXCEPTION_EXECUTE_HANDLER the process then dies of the same signal.
#pragma once

#include <cstddef>

#include "platform/base/win_types.h"

namespace plat {

// What the filter learns of a crash, in the Windows layout: the record's code is the signal
// number, its address the instruction that faulted, ExceptionInformation[1] the faulting data
// address (si_addr); the context is the signal's ucontext_t. A crash report reads these out of
// the crashed process, so their layout is shared with the helper.
constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;
struct EXCEPTION_RECORD {
  DWORD ExceptionCode = 0;
  DWORD ExceptionFlags = 0;
  EXCEPTION_RECORD* ExceptionRecord = nullptr;  // the next record of a chain
  void* ExceptionAddress = nullptr;
  DWORD NumberParameters = 0;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS] = {};
};
struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord = nullptr;
  void* ContextRecord = nullptr;
};
// Size of the context a crash report copies (the signal's ucontext_t).
std::size_t CrashContextSize();

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* pointers);

constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;

// Installs filter (null removes it) and returns the previous one. After
// FreezeUnhandledExceptionFilter it installs nothing and returns null.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Makes the current filter permanent for the life of the process.
void FreezeUnhandledExceptionFilter();

// Takes a copy of the environment for RunProgramFromCrash (a crash must not read an
// environment another thread may be changing). Call before a crash; a later call refreshes it.
void PrepareProgramFromCrash();

// Starts the program of a command line ("\"path\" arg arg ...", split at blanks, a quoted
// piece kept whole) with the prepared environment, lets it (and its children) trace this
// process, and waits until it ends or timeout_ms passed. Safe inside a crash filter, a crash
// inside malloc included: no locks, no heap, no fork handlers. False when the program could
// not be started.
bool RunProgramFromCrash(const char* command_line, DWORD timeout_ms);

// Gives the calling thread an alternate signal stack for its life, so a stack overflow on it
// still reaches the filter; a thread that already has one keeps it. Threads started by
// CreateThread hold one.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* stack_ = nullptr;  // mapped here, null when the thread kept its own
};

}  // namespace plat
