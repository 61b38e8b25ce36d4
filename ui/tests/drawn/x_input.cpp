#include "ui/tests/drawn/x_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

void ClickAt(int x, int y) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
  XCloseDisplay(display);
}

void DragFromTo(int x0, int y0, int x1, int y1) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XTestFakeMotionEvent(display, -1, x0, y0, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XSync(display, False);
  constexpr int kSteps = 10;
  for (int i = 1; i <= kSteps; ++i) {
    XTestFakeMotionEvent(display, -1, x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps, 20);
  }
  XTestFakeButtonEvent(display, 1, False, 20);
  XSync(display, False);
  XCloseDisplay(display);
}

void TypeKeys(const std::string& text) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  for (const char c : text) {
    const KeySym sym = c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
  }
  XFlush(display);
  XCloseDisplay(display);
}
