#include "ui/tests/drawn/x_window_manager.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// Windows come and go while the test looks at them: a request about a window that has just
// gone answers failure instead of ending the test process.
int IgnoreVanishedWindows(::Display*, XErrorEvent*) { return 0; }

}  // namespace

XWindowManager::XWindowManager() {
  XSetErrorHandler(IgnoreVanishedWindows);
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  // A loaded server may turn a connection away for a moment.
  while (!(display_ = XOpenDisplay(nullptr)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!display_) {
    why_ = std::string("cannot open the display ") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)");
    return;
  }
  // Root property changes wake the waits: the client list and the active window live there.
  XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask | SubstructureNotifyMask);
  char program[] = "/usr/bin/openbox";
  char option[] = "--sm-disable";
  char* argv[] = {program, option, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    why_ = "cannot start /usr/bin/openbox";
    return;
  }
  pid_ = pid;
  // Managing: the window manager owns the screen's WM_S0 selection.
  const Atom selection = A("WM_S0");
  bool ended = false;
  const bool up = WaitUntil([&] {
    ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
    return ended || XGetSelectionOwner(display_, selection) != None;
  }) && !ended;
  if (!up) {
    why_ = ended ? "openbox ended before managing the screen" : "openbox did not manage the screen in time";
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
}

XWindowManager::~XWindowManager() {
  if (pid_ > 0) {
    // openbox can miss a SIGTERM that comes while it is still starting; it keeps nothing.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (display_) XCloseDisplay(display_);
}

unsigned long XWindowManager::A(const char* name) { return XInternAtom(display_, name, False); }

void XWindowManager::DrainEvents(const std::function<void(const XEvent&)>& seen) {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (seen) seen(event);
  }
}

bool XWindowManager::WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  return WaitUntil(cond, limit, nullptr);
}

bool XWindowManager::WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit,
                               const std::function<void(const XEvent&)>& seen) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    DrainEvents(seen);
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd wake{ConnectionNumber(display_), POLLIN, 0};
    poll(&wake, 1, 50);
  }
}

bool XWindowManager::Atoms(Window window, const char* property, std::vector<unsigned long>* atoms) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* bytes = nullptr;
  const Atom type = std::strcmp(property, "_NET_WM_STATE") == 0 ? XA_ATOM : XA_WINDOW;
  if (XGetWindowProperty(display_, window, A(property), 0, 4096, False, type, &actual, &format, &count, &after,
                         &bytes) != Success ||
      actual == None || format != 32) {
    if (bytes) XFree(bytes);
    return false;
  }
  const auto* values = reinterpret_cast<const unsigned long*>(bytes);
  atoms->assign(values, values + count);
  XFree(bytes);
  return true;
}

std::string XWindowManager::Title(Window window) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* bytes = nullptr;
  std::string title;
  if (XGetWindowProperty(display_, window, A("_NET_WM_NAME"), 0, 4096, False, A("UTF8_STRING"), &actual, &format,
                         &count, &after, &bytes) == Success &&
      bytes) {
    title.assign(reinterpret_cast<const char*>(bytes), count);
  }
  if (bytes) XFree(bytes);
  return title;
}

XWindowManager::Window XWindowManager::WaitForTitle(const std::string& title) {
  Window found = 0;
  WaitUntil([&] {
    std::vector<unsigned long> clients;
    if (!Atoms(DefaultRootWindow(display_), "_NET_CLIENT_LIST", &clients)) return false;
    for (const Window window : clients) {
      XWindowAttributes attributes;
      if (Title(window) == title && XGetWindowAttributes(display_, window, &attributes) &&
          attributes.map_state == IsViewable) {
        found = window;
        return true;
      }
    }
    return false;
  });
  return found;
}

XWindowManager::Window XWindowManager::ActiveWindow() {
  std::vector<unsigned long> active;
  return Atoms(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", &active) && !active.empty() ? active[0] : 0;
}

bool XWindowManager::FocusInside(Window window) {
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // The focus may be on the window or on a child of it (GTK focuses a child of its own).
  while (focus != None && focus != PointerRoot) {
    if (focus == window) return true;
    ::Window root = None;
    ::Window parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

bool XWindowManager::WaitForFocus(Window window) {
  return WaitUntil([&] { return ActiveWindow() == window && FocusInside(window); });
}

bool XWindowManager::IsManaged(Window window) {
  std::vector<unsigned long> clients;
  if (!Atoms(DefaultRootWindow(display_), "_NET_CLIENT_LIST", &clients)) return false;
  for (const unsigned long client : clients) {
    if (client == window) return true;
  }
  return false;
}

XWindowManager::Window XWindowManager::TransientFor(Window window) {
  std::vector<unsigned long> parent;
  return Atoms(window, "WM_TRANSIENT_FOR", &parent) && !parent.empty() ? parent[0] : 0;
}

bool XWindowManager::IsModal(Window window) {
  std::vector<unsigned long> state;
  if (!Atoms(window, "_NET_WM_STATE", &state)) return false;
  const unsigned long modal = A("_NET_WM_STATE_MODAL");
  for (const unsigned long atom : state) {
    if (atom == modal) return true;
  }
  return false;
}

bool XWindowManager::Ping(Window window) {
  const Atom protocols = A("WM_PROTOCOLS");
  const Atom ping = A("_NET_WM_PING");
  const long stamp = ++pings_;
  XEvent event;
  std::memset(&event, 0, sizeof(event));
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = stamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
  // The answer is the same message sent to the root window.
  bool answered = false;
  WaitUntil([&] { return answered; }, kLimit, [&](const XEvent& seen) {
    answered = answered || (seen.type == ClientMessage && seen.xclient.message_type == protocols &&
                            static_cast<Atom>(seen.xclient.data.l[0]) == ping && seen.xclient.data.l[1] == stamp);
  });
  return answered;
}

void XWindowManager::Close(Window window) {
  XEvent event;
  std::memset(&event, 0, sizeof(event));
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = A("_NET_CLOSE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager or taskbar: a person's request
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display_, False);
}
