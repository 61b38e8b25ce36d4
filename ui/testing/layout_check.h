// What a person would see wrong in a window's layout as it is drawn now: a visible control
// outside the window or cut off by its container, two texts over each other, a text cut by
// its box without an ellipsis. Controls in a scrolling container may lie beyond it; texts a
// veil drawn over them hides (a preview over its page) are not looked at.
#pragma once

#include <string>
#include <vector>

#include "ui/base/ui_defs.h"
#include "ui/paint/drawn_text_log.h"

namespace ui {
class CPaintManagerUI;
}

namespace ui::testing {

// The texts of the window that show, as drawn now (in the order drawn). client: the window's
// client size. Paints the tree once, off the screen, under the tree's lock.
std::vector<DrawnText> DrawnTexts(CPaintManagerUI* manager, SIZE client);

// One line per fault; empty when the window's layout is sound. client: the window's client
// size. Paints the tree once, off the screen, under the tree's lock.
std::vector<std::string> LayoutFaults(CPaintManagerUI* manager, SIZE client);

}  // namespace ui::testing
