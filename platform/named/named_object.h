// Named kernel objects that several programs of one user meet in: mutexes, manual-reset
// events and shared memory. All are kernel handles (CloseHandle; mutexes and events can be
// waited on). Named ones live as files in <runtime folder>/obj/ (platform/runtime_dir.h):
//
//   name     a leading "Global\" or "Global/" is dropped, then every character outside
//            [A-Za-z0-9._-] becomes '_'
//   mutex    <name>.mutex: every open handle holds a shared flock; the object exists while a
//            live process holds one. Ownership is an exclusive flock on <name>.owner.
//   event    <name>.event: held the same way; its first byte is the state ('1' signalled).
//            The object and its state end with the last handle to it.
//   memory   <name>.shm: held the same way, sized as created, mapped shared. A file nobody
//            holds is a block of an ended run: the next creator gets it zeroed, as new.
//
// Creating an object that exists opens it and sets the last error to ERROR_ALREADY_EXISTS
// (also within one process); a new one sets it to ERROR_SUCCESS. A process that dies releases
// everything it held.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace plat {

// Accepted where Windows takes them; descriptors change nothing here (the runtime folder is
// private to the user), and handles are never inherited.
struct SECURITY_ATTRIBUTES {
  DWORD nLength = sizeof(SECURITY_ATTRIBUTES);
  void* lpSecurityDescriptor = nullptr;
  BOOL bInheritHandle = FALSE;
};

constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// The file name stem of a named object ("Global\{7511DCC8-...}" -> "_7511DCC8-..._").
std::string NamedObjectStem(std::wstring_view name);

// Mutexes. Ownership belongs to a thread and nests: WaitForSingleObject takes it (a 0 ms wait
// fails at once while another thread or process owns it), ReleaseMutex gives one level back
// (FALSE with ERROR_NOT_OWNER for a thread that does not own it). initial_owner takes it only
// when the mutex is new. A null name makes a mutex of this process only.
HANDLE CreateMutex(const SECURITY_ATTRIBUTES* attributes, BOOL initial_owner, const wchar_t* name);
// Null with ERROR_FILE_NOT_FOUND when no live process holds the mutex.
HANDLE OpenMutex(DWORD access, BOOL inherit_handle, const wchar_t* name);

// Whether a live process of the account uid holds the named mutex, in the runtime folder the
// account's programs use when started for it (RuntimeDirOfUser): what a root process that
// started a program for the desktop user looks at.
BOOL UserMutexExists(DWORD uid, const wchar_t* name);
BOOL ReleaseMutex(HANDLE mutex);

// Named manual-reset events: SetEvent, ResetEvent (thread.h), waits with time-out, a 0 ms
// wait tests. Named auto-reset events are refused (ERROR_INVALID_PARAMETER); a null name makes
// an unnamed event of either kind. initial_state applies only when the event is new.
HANDLE CreateEvent(const SECURITY_ATTRIBUTES* attributes, BOOL manual_reset, BOOL initial_state,
                   const wchar_t* name);
HANDLE OpenEvent(DWORD access, BOOL inherit_handle, const wchar_t* name);

// Shared memory. file must be INVALID_HANDLE_VALUE (memory, not a file's content); the size is
// size_high:size_low bytes, zero-filled when new; an existing block keeps its size. A null
// name makes memory of this process only.
HANDLE CreateFileMapping(HANDLE file, const SECURITY_ATTRIBUTES* attributes, DWORD protect,
                         DWORD size_high, DWORD size_low, const wchar_t* name);
HANDLE OpenFileMapping(DWORD access, BOOL inherit_handle, const wchar_t* name);

// Maps bytes (0: to the end) from the offset, which must be a multiple of the page size. A
// view keeps its block alive after the mapping handle is closed.
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, size_t bytes);
BOOL UnmapViewOfFile(const void* view);

}  // namespace plat
