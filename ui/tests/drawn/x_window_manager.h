// openbox managing the test's X server, and what the desktop does to windows through it, seen
// as the window manager sees them. Windows are X client windows (as openbox lists them).
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

struct _XDisplay;
union _XEvent;

class XWindowManager {
 public:
  // An X window id (Xlib stays out of the tests: its macros clash with common names).
  using Window = unsigned long;
  // Long enough for a loaded machine: a first file chooser reads folders, fonts and icons.
  static constexpr std::chrono::seconds kLimit{120};

  // Starts openbox and waits until it manages the screen; every wait gives up after limit.
  explicit XWindowManager(std::chrono::milliseconds limit = kLimit);
  ~XWindowManager();
  XWindowManager(const XWindowManager&) = delete;
  XWindowManager& operator=(const XWindowManager&) = delete;
  bool Running() const { return openbox_ != nullptr; }
  // Why it is not running.
  const std::string& Why() const { return why_; }

  // Waits until cond holds, waking on every event of the display and at least every 50 ms;
  // false when the limit passed first.
  bool WaitUntil(const std::function<bool()>& cond);
  // The managed top-level windows, in the window manager's order.
  std::vector<Window> Clients();
  // The first managed, viewable window with this title (UTF-8), waiting for it; 0 when none
  // came within the limit.
  Window WaitForTitle(const std::string& title);
  // Waits until the window has the keyboard: the window manager made it active and the X focus
  // is inside it.
  bool WaitForFocus(Window window);

  // Returns once the window's toolkit has handled every event sent to it before (its answer to
  // a _NET_WM_PING came back); false when no answer came within the limit.
  bool Ping(Window window);

  std::string Title(Window window);
  bool IsShown(Window window);
  bool IsManaged(Window window);
  // The window manager gave it the keyboard (_NET_ACTIVE_WINDOW): keys go there.
  bool IsActive(Window window);
  // The window the dialog is transient for (WM_TRANSIENT_FOR), 0 when none.
  Window TransientFor(Window window);
  // The window manager keeps the window modal for its parent (_NET_WM_STATE_MODAL).
  bool IsModal(Window window);
  // The window is typed as a dialog (_NET_WM_WINDOW_TYPE_DIALOG).
  bool IsDialog(Window window);
  // The window manager stacks upper above lower (_NET_CLIENT_LIST_STACKING).
  bool IsAbove(Window upper, Window lower);

  // The close the title bar's button and Alt+F4 make (_NET_CLOSE_WINDOW, from a person).
  void Close(Window window);

 protected:
  _XDisplay* display() const { return display_; }
  unsigned long A(const char* name);
  // The 32-bit items of a property of that type (longs, as Xlib hands them over); false when
  // the window has none.
  bool Values(Window window, const char* property, unsigned long type, std::vector<unsigned long>* values);
  // The window manager holds the window in that state (an atom of _NET_WM_STATE).
  bool HasState(Window window, const char* state);
  // A client message to the window manager about the window (EWMH).
  void AskWindowManager(Window window, const char* request, const std::array<long, 5>& data);

 private:
  // The property's items as bytes (a 32-bit item takes a long); false when the window has none.
  bool Property(Window window, const char* property, unsigned long type, int* format, std::vector<unsigned char>* data);
  bool FocusInside(Window window);
  bool WaitUntil(const std::function<bool()>& cond, const std::function<void(const _XEvent&)>& seen);
  void DrainEvents(const std::function<void(const _XEvent&)>& seen);

  const std::chrono::milliseconds limit_;
  _XDisplay* display_ = nullptr;
  plat::HANDLE openbox_ = nullptr;
  std::string why_;
  long pings_ = 0;
};
