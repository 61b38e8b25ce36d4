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

}  // namespace ui
