// Processes: start programs from Windows-style command lines (split by the Windows rules and
// started directly, never through a shell), wait for them, read their exit code, end them,
// and list the running ones.
//
// Program names given with ".exe" map through program_names.h ("kvadb.exe" -> "kvadb"). A
// program given without a folder is looked for in the program folder first, then on PATH.
// Process handles are kernel handles: WaitForSingleObject / WaitForMultipleObjects (signalled
// when the process has ended), CloseHandle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"

namespace plat {

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

constexpr DWORD CREATE_NO_WINDOW = 0x08000000;  // accepted; programs here have no console

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

// With STARTF_USESTDHANDLES the child's standard input, output and error are the given pipe
// ends (platform/pipe.h; null: /dev/null); otherwise it shares this process's. The show state
// is accepted and changes nothing.
struct STARTUPINFO {
  DWORD dwFlags = 0;
  WORD wShowWindow = SW_SHOWNORMAL;
  HANDLE hStdInput = nullptr;
  HANDLE hStdOutput = nullptr;
  HANDLE hStdError = nullptr;
};

// hThread is a second handle to the same process (its main thread has no handle of its own
// here); close both.
struct PROCESS_INFORMATION {
  HANDLE hProcess = nullptr;
  HANDLE hThread = nullptr;
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};

// Starts application (when given) with the arguments of command_line, or else the program
// that command_line names first. FALSE with ERROR_FILE_NOT_FOUND when the program cannot be
// started. inherit_handles changes nothing: only the standard handles are passed on.
BOOL CreateProcess(const wchar_t* application, const wchar_t* command_line, BOOL inherit_handles,
                   DWORD creation_flags, const STARTUPINFO* startup, PROCESS_INFORMATION* info);

// Starts a command line for the desktop user: when this process runs as root on behalf of a
// user (pkexec's PKEXEC_UID, else sudo's SUDO_UID), the program runs with that user's ids,
// groups, HOME, USER, LOGNAME and runtime folder (XDG_RUNTIME_DIR when the user has one;
// QUIL_RUNTIME_DIR dropped), through setpriv and env, no shell; otherwise this is
// CreateProcess.
BOOL CreateProcessAsDesktopUser(const wchar_t* command_line, const STARTUPINFO* startup,
                                PROCESS_INFORMATION* info);

// The user id this root process acts for (pkexec, then sudo), or 0 when there is none.
DWORD GetDesktopUserId();

// A handle to a process of this user (IsProcessOfCurrentUser); null with ERROR_INVALID_PARAMETER
// when there is no such process, with ERROR_ACCESS_DENIED when it runs as another user.
HANDLE OpenProcess(DWORD access, BOOL inherit_handle, DWORD process_id);

// STILL_ACTIVE while the process runs; then its exit status, or the code TerminateProcess
// gave, or 128 + the signal that ended it. A process this one did not start reports 0 unless
// this process terminated it.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exit_code);

// Kills the process (SIGKILL); its exit code becomes exit_code. Refuses (ERROR_ACCESS_DENIED)
// process ids <= 0, this process, and a process that has already ended.
BOOL TerminateProcess(HANDLE process, UINT exit_code);

DWORD GetProcessId(HANDLE process);
DWORD GetCurrentProcessId();

// The file name of a process's program (the base name of /proc/<pid>/exe, else its comm).
BOOL GetModuleBaseName(HANDLE process, std::wstring* name);

struct ProcessEntry {
  DWORD process_id = 0;
  std::wstring exe_name;  // as GetModuleBaseName gives it
};

// The running processes (a snapshot of /proc). FALSE when /proc cannot be read.
BOOL ListProcesses(std::vector<ProcessEntry>* entries);

// Ids of the running processes whose program is windows_name (mapped like a program name).
std::vector<DWORD> FindProcessesByName(std::wstring_view windows_name, bool ignore_case);

}  // namespace plat
