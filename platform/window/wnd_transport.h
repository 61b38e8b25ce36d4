// The window transport between processes (internal to the layer). A published window listens
// on <runtime folder>/wnd-<h>.sock, <h> = 16 lower-case hex digits of the 64-bit FNV-1a hash
// of the UTF-8 bytes of class + "\x1f" + title; wnd-<h>.info beside it holds the class and
// the title, one line each. The first live window of a class and title owns the name.
//
// One connection carries one message (platform/wnd_request.h). WM_COPYDATA arrives as a
// COPYDATASTRUCT built by the receiver; other messages carry wParam and lParam as values.
// Messages whose parameters are pointers are refused at both ends; program messages (WM_USER and
// above) that the window did not allow from other processes are refused at the receiver. A send
// is answered with the result as i64 once the window procedure returned. Only peers of the same
// user id are served.
// A post never blocks: a window whose backlog is full fails it as a full queue would.
#pragma once

#include <string>

#include "platform/base/win_types.h"

namespace plat::detail {

std::string WindowSocketName(const std::wstring& class_name, const std::wstring& title);

enum class Publication {
  kPublished,
  kNameTaken,  // another live window owns the name (or it could not be bound)
  kRefused,    // the runtime folder is missing or not this user's private folder
};

// Publishes a window of this process when no live window owns its name.
Publication PublishWindow(HWND hwnd, const std::wstring& class_name, const std::wstring& title);
// Removes the window's socket and info file, when it had published them.
void UnpublishWindow(HWND hwnd);

// The socket path of a live published window of another process that matches (an empty class
// or title matches any), or "" with its class and title.
std::string FindPublishedWindow(const std::wstring& class_name, const std::wstring& title,
                                std::wstring* found_class, std::wstring* found_title);
bool IsPublishedWindowAlive(const std::string& path);
// Sends and waits up to milliseconds (INFINITE: no limit), running messages sent to this
// thread meanwhile. True with the result when the receiver answered.
bool SendToPublishedWindow(const std::string& path, UINT message, WPARAM wparam, LPARAM lparam,
                           DWORD milliseconds, LRESULT* result);
// Both fail with the last error set: ERROR_INVALID_PARAMETER for a message that carries a
// pointer, ERROR_NOT_ENOUGH_QUOTA when the receiver's backlog is full (a post), ERROR_TIMEOUT,
// or ERROR_INVALID_WINDOW_HANDLE when nobody listens.
bool PostToPublishedWindow(const std::string& path, UINT message, WPARAM wparam, LPARAM lparam);

// Whether a message from another process may reach the window of this process: below WM_USER
// always, a program message only when ChangeWindowMessageFilterEx allowed it (window.cpp).
bool AcceptsFromOtherProcess(HWND hwnd, UINT message);

}  // namespace plat::detail
