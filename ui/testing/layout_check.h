// What a person would see wrong in a window's layout as it is drawn now: a visible control
// outside the window or cut off by its container, a drawn control under a native widget (a web
// view, a text box's entry) that hides it and takes its clicks, a native widget reaching
// outside its control's box, a web view not filling its box, two texts over each other, a
// text cut by its box without an ellipsis, a text drawn in the colour behind it (white on
// white). Controls in a vertically scrolling container (a list) may lie above and below it,
// never beside it; texts a veil drawn over them hides (a preview over its page) are not
// looked at.
#pragma once

#include <string>
#include <vector>

#include "ui/backend/display_gtk.h"
#include "ui/base/ui_defs.h"
#include "ui/render/drawn_text_log.h"

namespace ui {
class CPaintManagerUI;
}

namespace ui::testing {

// The texts of the window that show, as drawn now (in the order drawn). client: the window's
// client size. Paints the tree once, off the screen, under the tree's lock.
std::vector<DrawnText> DrawnTexts(CPaintManagerUI* manager, SIZE client);

// One line per fault; empty when the window's layout is sound. client: the window's client
// size; natives: where the display really put the window's native widgets
// (ShownNativeWidgets), or null where each stands in its control's box (the headless
// backend). Paints the tree once, off the screen, under the tree's lock.
std::vector<std::string> LayoutFaults(CPaintManagerUI* manager, SIZE client,
                                      const std::vector<NativeWidgetPlace>* natives = nullptr);

}  // namespace ui::testing
