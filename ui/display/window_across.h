// Showing and raising a window of another process: the request is posted to the published
// window, whose own thread applies it (CWindowWnd handles the two messages).
#pragma once

#include "ui/display/window_frame.h"

namespace ui {

// Brings a window to the front: raised on the display; another process's window is asked to.
BOOL SetForegroundWindow(HWND hwnd);
// Lets the two requests reach the window from other processes (the only program messages a
// window of this layer takes from them).
void AcceptAcrossMessages(HWND hwnd);
// Applies the two requests on the window's thread; true when message was one of them.
bool HandleAcrossMessage(HWND hwnd, UINT message, WPARAM wparam);

}  // namespace ui
