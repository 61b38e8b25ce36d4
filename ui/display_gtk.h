// The drawn backend: GTK windows on one display thread, the control tree drawn with cairo
// and pango, edits hosted as GTK text widgets, web views on WebKit.
#pragma once

#include "ui/display.h"

namespace ui {

// The drawn backend when a display can be opened, else null.
IDisplay* CreateGtkDisplay();

}  // namespace ui
