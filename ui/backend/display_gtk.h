// The drawn backend: GTK windows on one display thread, the control tree drawn with cairo
// and pango into them, mouse, wheel and keyboard turned into the windows' messages.
#pragma once

#include <string>
#include <vector>

#include "ui/display/display.h"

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

// A native widget of a window as the display placed it: the control it stands in for and the
// rectangle it really takes in the window's client area (a widget's own minimum size may make
// it larger than the control's box).
struct NativeWidgetPlace {
  CControlUI* control = nullptr;
  RECT rect;
};

// The native widgets the window shows now (read-only; waits for the display thread). None on
// the headless backend, for a window not on the screen, or when the display did not answer.
std::vector<NativeWidgetPlace> ShownNativeWidgets(HWND hwnd);

}  // namespace ui
