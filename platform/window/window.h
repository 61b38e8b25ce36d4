// Windows: a class name, a title, a window procedure and an owner thread. A window's
// procedure always runs on its owner thread: SendMessage from another thread waits until the
// owner takes the message in GetMessage, PeekMessage or a send of its own; PostMessage and
// timers go through the owner's queue.
//
// Top-level windows with a class name are published to the other processes of this user
// (FindWindow, SendMessage, SendMessageTimeout and PostMessage reach them; WM_COPYDATA carries
// its bytes). Class names and titles match exactly. Message-only windows (parent HWND_MESSAGE)
// count as top-level windows here, so FindWindow finds them.
#pragma once

#include <string>

#include "platform/thread/thread.h"

namespace plat {

using ATOM = WORD;
using HMENU = void*;
using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-3));

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

constexpr DWORD MSGFLT_ADD = 1;
constexpr DWORD MSGFLT_REMOVE = 2;
constexpr DWORD MSGFLT_RESET = 0;
constexpr DWORD MSGFLT_ALLOW = 1;
constexpr DWORD MSGFLT_DISALLOW = 2;
constexpr UINT USER_TIMER_MINIMUM = 10;

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  void* hIcon = nullptr;
  void* hCursor = nullptr;
  void* hbrBackground = nullptr;
  const wchar_t* lpszMenuName = nullptr;
  const wchar_t* lpszClassName = nullptr;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  const wchar_t* lpszName = nullptr;
  const wchar_t* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// Classes are process-wide; registering a name twice fails with ERROR_CLASS_ALREADY_EXISTS.
ATOM RegisterClass(const WNDCLASS* window_class);
BOOL UnregisterClass(const wchar_t* class_name, HINSTANCE instance);

// Sends WM_NCCREATE (0 fails the creation) and WM_CREATE (-1 fails it) with a CREATESTRUCT;
// the calling thread owns the window.
HWND CreateWindowEx(DWORD ex_style, const wchar_t* class_name, const wchar_t* title, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE instance, void* param);
// Only the owner thread destroys a window (else ERROR_ACCESS_DENIED). Sends WM_DESTROY, destroys
// the children, then sends WM_NCDESTROY; the handle is dead afterwards.
BOOL DestroyWindow(HWND hwnd);
// A live window of this process, or a published window of another process that answers.
BOOL IsWindow(HWND hwnd);
// Top-level windows; a null or empty class or title matches any. This process's windows come
// first, then the published windows of other processes.
HWND FindWindow(const wchar_t* class_name, const wchar_t* title);
// Children of parent (null parent: top-level windows) after child_after, in creation order.
HWND FindWindowEx(HWND parent, HWND child_after, const wchar_t* class_name, const wchar_t* title);
HWND GetParent(HWND hwnd);
// The owner thread's id; the process id through process_id when given.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id);

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
// Returns the previous value.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

// Blocks until the window procedure returned; 0 for a dead window.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Non-zero when the procedure ran and answered within milliseconds (its result in *result);
// 0 on time-out or a dead window. A message the receiver had not started when the time ran out
// is withdrawn and never runs (ERROR_TIMEOUT); one that a window of this process had started
// runs to its end there (ERROR_BUSY), so whatever the message hands over is the receiver's.
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT flags,
                           UINT milliseconds, DWORD_PTR* result);
// A null hwnd posts a thread message to the calling thread. WM_COPYDATA cannot be posted.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// WM_TIMER with wParam = id through the owner's queue every elapse ms (at least
// USER_TIMER_MINIMUM); the same id again restarts the timer. A null hwnd makes a thread timer
// with a new id. A proc is called by DispatchMessage instead of the window procedure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

BOOL SetProp(HWND hwnd, const wchar_t* name, HANDLE data);
HANDLE GetProp(HWND hwnd, const wchar_t* name);
// Returns the value that was set, null when there was none.
HANDLE RemoveProp(HWND hwnd, const wchar_t* name);

// Sends WM_SETTEXT; DefWindowProc stores the text (and a published window is published again
// under its new title).
BOOL SetWindowText(HWND hwnd, const wchar_t* text);
// Copies at most max_count - 1 characters and a terminating 0; returns the number copied.
int GetWindowText(HWND hwnd, wchar_t* buffer, int max_count);
int GetWindowTextLength(HWND hwnd);

// Visibility is only a flag here: nothing is drawn by this layer.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL SetForegroundWindow(HWND hwnd);

// No integrity levels on this platform: always succeeds. Messages below WM_USER reach a
// published window from other processes of the user (those that carry pointers never cross);
// program messages only as ChangeWindowMessageFilterEx allows them for the window.
BOOL ChangeWindowMessageFilter(UINT message, DWORD action);
// Every other process counts as a lower one here: a program message (WM_USER and above) that
// another process sends or posts to a window of this process reaches it only when allowed for
// that window (MSGFLT_ALLOW; MSGFLT_DISALLOW takes one back, MSGFLT_RESET all of them); any
// other is refused at the receiver, so a message that carries an address of this process never
// comes from outside. A window starts with none allowed. Messages below WM_USER are not
// affected.
BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action);

// COM needs no initialisation here.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

}  // namespace plat
