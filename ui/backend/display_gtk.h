// The drawn backend: GTK windows on one display thread, the control tree drawn with cairo
// and pango into them, mouse, wheel and keyboard turned into the windows' messages.
#pragma once

#include <string>

#include "ui/backend/display.h"

namespace ui {

// The drawn backend when a display can be opened, else null.
IDisplay* CreateGtkDisplay();

// What the screen shows of a window now (PNG file); waits until the display drew everything
// queued before the call. False on the headless backend.
bool CaptureWindowImage(HWND hwnd, const std::string& png_path);

// Whether the window, shown on the screen, drew its tree as it is now within limit_ms (the
// drawing has reached the X server). False for a window not on the screen and on the headless
// backend.
bool WaitForWindowDrawn(HWND hwnd, plat::DWORD limit_ms);

// Where the native widget standing in for a control (an edit's text widget) lies in the
// window's client area as the display placed it; false when it has none on the screen, and on
// the headless backend.
bool GetNativeWidgetRect(HWND hwnd, CControlUI* control, RECT* rect);

}  // namespace ui
