/*
 * Looks at windows and acts on them over the connection that the base class opened. Questions are
 * answered from window properties and attributes. Actions go out as requests to the window manager
 * or as faked input, and they return without waiting for the effect, so a test follows them with a
 * wait.
 */
#include "ui/tests/drawn/x_desktop.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

// The caller takes before from Clients() ahead of the action that opens the window; the first
// shown client missing from it is the answer.
XWindow XDesktop::WaitForNew(const std::vector<XWindow>& before) {
  XWindow found = 0;
  WaitUntil([&] {
    for (const XWindow window : Clients()) {
      if (std::find(before.begin(), before.end(), window) == before.end() && IsShown(window)) {
        found = window;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool XDesktop::HasIcon(XWindow window) {
  std::vector<unsigned long> icon;
  // The property holds width, height and then the pixels, so more than two values means that there
  // is picture data.
  return Values(window, "_NET_WM_ICON", XA_CARDINAL, &icon) && icon.size() > 2;
}

bool XDesktop::IsIconic(XWindow window) {
  std::vector<unsigned long> state;
  return Values(window, "WM_STATE", A("WM_STATE"), &state) && !state.empty() && state[0] == IconicState;
}

plat::RECT XDesktop::Geometry(XWindow window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display(), window, &attributes)) return {};
  int x = 0;
  int y = 0;
  ::Window child = 0;
  // The attributes give a position relative to the parent, which is the manager's frame for a
  // framed window. Translating the window's own corner 0,0 gives the screen position.
  XTranslateCoordinates(display(), window, DefaultRootWindow(display()), 0, 0, &x, &y, &child);
  return plat::RECT{x, y, x + attributes.width, y + attributes.height};
}

plat::RECT XDesktop::ScreenRect() {
  return plat::RECT{0, 0, DisplayWidth(display(), DefaultScreen(display())),
                    DisplayHeight(display(), DefaultScreen(display()))};
}

void XDesktop::Resize(XWindow window, int width, int height) {
  // Width and height given, gravity kept.
  AskWindowManager(window, "_NET_MOVERESIZE_WINDOW", {(1 << 10) | (1 << 11) | (2 << 12), 0, 0, width, height});
}

void XDesktop::Iconify(XWindow window) {
  XIconifyWindow(display(), window, DefaultScreen(display()));
  XSync(display(), False);
}

void XDesktop::Maximise(XWindow window, bool maximised) {
  // Source 2: a person's request.
  AskWindowManager(window, "_NET_WM_STATE",
                   {maximised ? 1 : 0, static_cast<long>(A("_NET_WM_STATE_MAXIMIZED_VERT")),
                    static_cast<long>(A("_NET_WM_STATE_MAXIMIZED_HORZ")), 2, 0});
}

bool XDesktop::IsMaximised(XWindow window) {
  return HasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") && HasState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

void XDesktop::Click(int x, int y) {
  // The button events carry no position, so the pointer has to be moved first.
  XTestFakeMotionEvent(display(), DefaultScreen(display()), x, y, CurrentTime);
  XTestFakeButtonEvent(display(), 1, True, CurrentTime);
  XTestFakeButtonEvent(display(), 1, False, CurrentTime);
  XSync(display(), False);
}

void XDesktop::Key(const char* keysym) {
  const KeyCode code = XKeysymToKeycode(display(), XStringToKeysym(keysym));
  XTestFakeKeyEvent(display(), code, True, CurrentTime);
  XTestFakeKeyEvent(display(), code, False, CurrentTime);
  XSync(display(), False);
}
