// openbox managing the test's X server, and what the desktop does to windows through it, seen
// as the window manager sees them. Windows are X client windows (as openbox lists them).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

class XWindowManager {
 public:
  using Window = unsigned long;
  // Long enough for a loaded machine: a first file chooser reads folders, fonts and icons.
  static constexpr std::chrono::seconds kLimit{120};

  // Starts openbox and waits until it manages the screen.
  XWindowManager();
  ~XWindowManager();
  XWindowManager(const XWindowManager&) = delete;
  XWindowManager& operator=(const XWindowManager&) = delete;
  bool Running() const { return pid_ > 0; }
  // Why it is not running.
  const std::string& Why() const { return why_; }

  // Waits until cond holds, waking on every event of the display and at least every 50 ms;
  // false when limit passed first.
  bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = kLimit);
  // The managed, viewable window with this title (_NET_WM_NAME, UTF-8), waiting for it; 0 when
  // none came within the limit.
  Window WaitForTitle(const std::string& title);
  // Waits until the window has the keyboard: the window manager made it active and the X focus
  // is inside it.
  bool WaitForFocus(Window window);

  // Returns once the window's toolkit has handled every event sent to it before (its answer to
  // a _NET_WM_PING came back); false when no answer came within the limit.
  bool Ping(Window window);

  std::string Title(Window window);
  bool IsManaged(Window window);
  // The window the dialog is transient for (WM_TRANSIENT_FOR), 0 when none.
  Window TransientFor(Window window);
  // The window manager keeps the window modal for its parent (_NET_WM_STATE_MODAL).
  bool IsModal(Window window);

  // The close the title bar's button and Alt+F4 make (_NET_CLOSE_WINDOW, from a person).
  void Close(Window window);

 private:
  unsigned long A(const char* name);
  bool Atoms(Window window, const char* property, std::vector<unsigned long>* atoms);
  Window ActiveWindow();
  bool FocusInside(Window window);
  bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit,
                 const std::function<void(const _XEvent&)>& seen);
  void DrainEvents(const std::function<void(const _XEvent&)>& seen);

  _XDisplay* display_ = nullptr;
  int pid_ = -1;
  std::string why_;
  long pings_ = 0;
};
