#include "ui/display_gtk.h"

namespace ui {

// Answers null, so callers get no drawn backend from it.
IDisplay* CreateGtkDisplay() { return nullptr; }

}  // namespace ui
