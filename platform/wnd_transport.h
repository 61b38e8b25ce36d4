// The window transport between processes (internal to the layer). A published window listens
// on <runtime folder>/wnd-<h>.sock, <h> = 16 lower-case hex digits of the 64-bit FNV-1a hash
// of the UTF-8 bytes of class + "\x1f" + title; wnd-<h>.info beside it holds the class and
// the title, one line each. The first live window of a class and title owns the name.
//
// One connection carries one message. Request, little-endian: magic u32 0x314D5751, op u32
// (1 send, 2 post), msg u32, wParam u64, lParam i64, dwData u64, cbData u32, cbData bytes.
// WM_COPYDATA arrives as a COPYDATASTRUCT built by the receiver; other messages carry wParam
// and lParam as values. A send is answered with the result as i64 once the window procedure
// returned. Only peers of the same user id are served.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

namespace plat::detail {

constexpr std::uint32_t kWndMagic = 0x314D5751;
constexpr std::uint32_t kWndOpSend = 1;
constexpr std::uint32_t kWndOpPost = 2;
constexpr std::uint32_t kWndMaxData = 64u << 20;  // the largest WM_COPYDATA payload accepted

std::string WindowSocketName(const std::wstring& class_name, const std::wstring& title);

// Publishes a window of this process when no live window owns its name; false otherwise.
bool PublishWindow(HWND hwnd, const std::wstring& class_name, const std::wstring& title);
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
bool PostToPublishedWindow(const std::string& path, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace plat::detail
