// Showing and raising a window of another process: the request is posted to the published
// window, whose own thread applies it (CWindowWnd handles the two messages).
#pragma once

#include "ui/base/ui_defs.h"

namespace ui {

constexpr UINT kMsgShowWindowAcross = 0xC003;  // wParam: the show command
constexpr UINT kMsgForegroundAcross = 0xC004;

// True when hwnd is a window of another process.
bool IsWindowOfOtherProcess(HWND hwnd);
// Brings a window to the front: raised on the display; another process's window is asked to.
BOOL SetForegroundWindow(HWND hwnd);
// Lets the two requests reach the window from other processes (the only program messages a
// window of this layer takes from them).
void AcceptAcrossMessages(HWND hwnd);
// Applies the two requests on the window's thread; true when message was one of them.
bool HandleAcrossMessage(HWND hwnd, UINT message, WPARAM wparam);

}  // namespace ui
