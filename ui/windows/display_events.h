// The owner-thread side of the display's events: HandleDisplayEvent (display.h) hands each
// DisplayEvent to the window's frame, its edits and its browsers, and tells the display which
// of the person's input the window is handling.
#pragma once

#include "ui/base/ui_defs.h"

namespace ui {

// The person's input a window's thread is handling (DisplayEvent Input or EditFocus): the window
// and how often the person had moved the keyboard by then; none (null) outside. A focus change
// the window makes in answer moves the keyboard only when the person has not moved it since:
// what is typed right after a click goes where the click put it.
struct HandledInput {
  HWND hwnd = nullptr;
  unsigned keyboard_moves = 0;
};
HandledInput InputBeingHandled();

}  // namespace ui
