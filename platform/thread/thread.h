// Threads, per-thread message queues, kernel handles and waits.
// Every thread started here has a message queue from its first instruction.
#pragma once

#include "platform/base/win_types.h"

namespace plat {

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
};

// Threads. The returned handle is owned by the caller (CloseHandle); the thread's message queue
// exists when CreateThread returns. Thread ids are the kernel's thread ids. Threads not started
// here (the main thread included) get a queue on their first message call.
HANDLE CreateThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD* thread_id);
DWORD GetCurrentThreadId();
// STILL_ACTIVE while the thread runs, then the routine's result.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);
HANDLE GetCurrentProcess();
// Handles of every kernel object (kernel_object.h): a duplicate is a second handle to the same
// object, usable after the first is closed.
BOOL DuplicateHandle(HANDLE source, HANDLE* target);
BOOL CloseHandle(HANDLE handle);

// Waits on thread, process, event and mutex handles.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);

// Unnamed events; named ones are in named_object.h.
HANDLE CreateEvent(BOOL manual_reset, BOOL initial_state);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Message queues. GetMessage returns FALSE on WM_QUIT and -1 on error. Filters: hwnd null =
// every message of the thread, (HWND)-1 = thread messages only; min = max = 0 = every number.
// WM_QUIT passes every filter. PostThreadMessage fails (ERROR_INVALID_THREAD_ID) for a thread
// without a queue.
BOOL PostThreadMessage(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int exit_code);

void Sleep(DWORD milliseconds);
DWORD GetTickCount();
UINT64 GetTickCount64();

DWORD GetLastError();
void SetLastError(DWORD error);

}  // namespace plat
