/*
 * Fakes pointer and keyboard events that the X server treats like those of real devices. Each
 * function opens its own connection, sends its events in order and closes it again, so nothing is
 * kept between calls. Without a display a call does nothing. The events are flushed or synced
 * before the connection closes.
 */
#include "ui/tests/drawn/x_input.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

void MoveTo(int x, int y) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XFlush(display);
  XCloseDisplay(display);
}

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
  // The server has taken the press before the first move is sent.
  XSync(display, False);
  constexpr int kSteps = 10;
  for (int i = 1; i <= kSteps; ++i) {
    // Multiplying before dividing keeps the steps even and ends exactly on the target: from 0 to
    // 25 the points are 2, 5, 7 and so on up to 25. The delay of 20 ms spreads the moves out so
    // that they look like a drag.
    XTestFakeMotionEvent(display, -1, x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps, 20);
  }
  XTestFakeButtonEvent(display, 1, False, 20);
  XSync(display, False);
  XCloseDisplay(display);
}

void TypeKeys(const std::string& text) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  for (const char c : text) {
    // Printable Latin-1 keysyms are the characters' codes.
    const KeySym sym = c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display, sym);
    // The key's unshifted symbol decides: for "A" it is "a", which differs, so Shift is held; for
    // "a" it matches.
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(display, shift, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    if (shifted) XTestFakeKeyEvent(display, shift, False, 0);
  }
  XFlush(display);
  XCloseDisplay(display);
}

void PressKeys(const std::string& combination) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  std::vector<KeyCode> held;
  size_t start = 0;
  // Each part before a "+" is a modifier and the rest is the key: "ctrl+alt+t" holds two keys and
  // presses "t".
  for (size_t plus; (plus = combination.find('+', start)) != std::string::npos; start = plus + 1) {
    const std::string modifier = combination.substr(start, plus - start);
    // A name other than "ctrl" and "alt" counts as Shift.
    const KeySym sym = modifier == "ctrl" ? XK_Control_L : modifier == "alt" ? XK_Alt_L : XK_Shift_L;
    held.push_back(XKeysymToKeycode(display, sym));
  }
  for (const KeyCode code : held) XTestFakeKeyEvent(display, code, True, 0);
  const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(combination.substr(start).c_str()));
  XTestFakeKeyEvent(display, key, True, 0);
  XTestFakeKeyEvent(display, key, False, 0);
  // Modifiers are released in the reverse order, as a hand would do it.
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(display, *it, False, 0);
  XFlush(display);
  XCloseDisplay(display);
}
