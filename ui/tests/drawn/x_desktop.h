// The desktop the GUI meets in end-to-end tests: the window manager of the test's X server
// (see x_window_manager.h) and what else the desktop and a person do to windows through it
// (minimise, resize, click, type), seen as the window manager sees them.
#pragma once

#include <chrono>
#include <vector>

#include "platform/base/gui_types.h"
#include "ui/tests/drawn/x_window_manager.h"

using XWindow = XWindowManager::Window;

class XDesktop : public XWindowManager {
 public:
  // Starts openbox and waits until it manages the screen.
  XDesktop() : XWindowManager(kWait) {}

  // A managed window that is not in before and is viewable, waiting for it; 0 when none.
  XWindow WaitForNew(const std::vector<XWindow>& before);
  bool HasIcon(XWindow window);
  bool IsIconic(XWindow window);
  // The client area in screen coordinates.
  plat::RECT Geometry(XWindow window);
  plat::RECT ScreenRect();

  // A resize asked of the window manager, as a pager or a drag of the border does
  // (_NET_MOVERESIZE_WINDOW); the manager holds the window to its size hints.
  void Resize(XWindow window, int width, int height);
  // The minimise of the title bar's button (WM_CHANGE_STATE).
  void Iconify(XWindow window);
  // The desktop's own maximise or restore, as a key or a drag to the screen's top asks it
  // (_NET_WM_STATE).
  void Maximise(XWindow window, bool maximised);
  // The window manager holds the window maximised both ways.
  bool IsMaximised(XWindow window);
  // A left click at a screen point (XTest).
  void Click(int x, int y);
  // A key press and release of the focused window (XTest), e.g. "Tab", "space", "Escape".
  void Key(const char* keysym);

 private:
  static constexpr std::chrono::seconds kWait{60};
};
