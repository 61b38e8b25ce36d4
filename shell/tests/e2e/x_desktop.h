// The desktop the GUI meets in end-to-end tests: openbox managing the test's X server, and
// what the desktop and a person do to windows through it (close, minimise, click), seen as
// the window manager sees them. Windows are X client windows (as openbox lists them).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/base/gui_types.h"

// An X window id (Xlib stays out of the tests: its macros clash with common names).
using XWindow = unsigned long;
struct _XDisplay;

class XDesktop {
 public:
  // Starts openbox and waits until it manages the screen.
  XDesktop();
  ~XDesktop();
  bool Running() const { return wm_ != nullptr; }
  // Why it is not running.
  const std::string& Why() const { return why_; }

  // The managed top-level windows, in the window manager's order.
  std::vector<XWindow> Clients();
  // The first managed window with this title (UTF-8), waiting for it (bounded); 0 when none.
  XWindow WaitForTitle(const std::string& title);
  // A managed window that is not in before and is viewable, waiting for it; 0 when none.
  XWindow WaitForNew(const std::vector<XWindow>& before);
  std::string Title(XWindow window);
  bool HasIcon(XWindow window);
  bool IsShown(XWindow window);
  bool IsIconic(XWindow window);
  bool IsManaged(XWindow window);
  // The window manager gave it the keyboard (_NET_ACTIVE_WINDOW): keys go there.
  bool IsActive(XWindow window);
  // The client area in screen coordinates.
  plat::RECT Geometry(XWindow window);
  plat::RECT ScreenRect();

  // The close the title bar's button and Alt+F4 make (_NET_CLOSE_WINDOW).
  void Close(XWindow window);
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

  // Waits (bounded) until cond holds.
  template <typename Cond>
  bool WaitUntil(Cond cond) {
    for (int i = 0; i < kWaitMs / 50; ++i) {
      if (cond()) return true;
      Pause(50);
    }
    return cond();
  }

 private:
  static constexpr int kWaitMs = 60000;
  static void Pause(int ms);
  unsigned long A(const char* name);
  // A client message to the window manager about the window (EWMH).
  void AskWindowManager(XWindow window, const char* request, const std::array<long, 5>& data);
  bool Property(XWindow window, const char* name, unsigned long type, std::vector<unsigned char>* data, int* format);

  _XDisplay* display_ = nullptr;
  plat::HANDLE wm_ = nullptr;
  std::string why_;
};
