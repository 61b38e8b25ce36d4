/*
 * Runs openbox on the test's display and watches windows through the properties that it and the
 * programs keep there. The constructor connects first, then starts openbox and waits until it owns
 * the screen; on failure it leaves the reason in why_. Most questions end in Property or Values,
 * and waiting goes through WaitUntil, which drains events and tests a condition until the time
 * limit. Requests to the manager are client messages sent to the root window.
 */
#include "ui/tests/drawn/x_window_manager.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/process/process.h"
#include "platform/thread/thread.h"

namespace {

// Windows come and go while the test looks at them: a request about a window that has just
// gone answers failure instead of ending the test process.
int IgnoreVanishedWindows(::Display*, XErrorEvent* error) {
  // Errors of other kinds are printed, but they do not end the test either, as Xlib's default
  // handler would.
  if (error->error_code != BadWindow && error->error_code != BadDrawable && error->error_code != BadMatch) {
    char text[256] = {};
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, error->request_code);
  }
  return 0;
}

// Ends openbox with SIGKILL (what TerminateProcess sends): openbox can miss a SIGTERM that
// comes while it is still starting, and it keeps nothing.
void EndOpenbox(plat::HANDLE openbox) {
  plat::TerminateProcess(openbox, 0);
  // Waits until the process is really gone, so that it does not compete with the window manager of
  // the next test.
  plat::WaitForSingleObject(openbox, 10000);
  plat::CloseHandle(openbox);
}

}  // namespace

// The limit applies to the connection and to openbox's start separately, so the constructor can
// take about twice as long.
XWindowManager::XWindowManager(std::chrono::milliseconds limit) : limit_(limit) {
  // The handler holds for the whole process, not just for this connection.
  XSetErrorHandler(IgnoreVanishedWindows);
  const auto deadline = std::chrono::steady_clock::now() + limit_;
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
  plat::PROCESS_INFORMATION info;
  plat::STARTUPINFO startup;
  if (!plat::CreateProcess(nullptr, L"/usr/bin/openbox --sm-disable", plat::FALSE, 0, &startup, &info)) {
    why_ = "cannot start /usr/bin/openbox: error " + std::to_string(plat::GetLastError());
    return;
  }
  // Only the process handle is needed later, for waiting, the exit code and the end.
  plat::CloseHandle(info.hThread);
  openbox_ = info.hProcess;
  // Managing: the window manager owns the screen's WM_S0 selection (which, unlike its check
  // window's name on the root, goes with the window manager of the test before).
  const Atom selection = A("WM_S0");
  bool ended = false;
  const bool up = WaitUntil([&] {
    // An openbox that has already ended stops the wait at once, and the check after the wait turns
    // that into a failure.
    ended = plat::WaitForSingleObject(openbox_, 0) == plat::WAIT_OBJECT_0;
    return ended || XGetSelectionOwner(display_, selection) != None;
  }) && !ended;
  if (!up) {
    plat::DWORD code = 0;
    // The code has to be read before EndOpenbox closes the handle.
    plat::GetExitCodeProcess(openbox_, &code);
    why_ = ended ? "openbox ended with " + std::to_string(code) + " before managing the screen"
                 : std::string("openbox did not manage the screen in time");
    EndOpenbox(openbox_);
    openbox_ = nullptr;
  }
}

XWindowManager::~XWindowManager() {
  if (openbox_) EndOpenbox(openbox_);
  if (display_) XCloseDisplay(display_);
}

// False means that an unknown name is created, so a property nobody has set yet still gets a valid
// atom.
unsigned long XWindowManager::A(const char* name) { return XInternAtom(display_, name, False); }

void XWindowManager::DrainEvents(const std::function<void(const XEvent&)>& seen) {
  // XPending sends what is buffered and counts the events at hand, so XNextEvent does not block.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (seen) seen(event);
  }
}

bool XWindowManager::WaitUntil(const std::function<bool()>& cond) { return WaitUntil(cond, nullptr); }

// Events go to seen before cond is tested, so cond can rely on what seen recorded. The condition
// is tested at least once, even with a limit of zero, and once more after the deadline has passed.
bool XWindowManager::WaitUntil(const std::function<bool()>& cond, const std::function<void(const XEvent&)>& seen) {
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  for (;;) {
    DrainEvents(seen);
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd wake{ConnectionNumber(display_), POLLIN, 0};
    // Wakes on data from the server, or after 50 ms. The short timeout is needed because some
    // conditions change without an event, such as openbox ending, and because events already read
    // into Xlib's queue do not wake the poll.
    poll(&wake, 1, 50);
  }
}

bool XWindowManager::Property(Window window, const char* property, unsigned long type, int* format,
                              std::vector<unsigned char>* data) {
  Atom actual = None;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* bytes = nullptr;
  // Reads up to 1 << 20 units of 4 bytes, that is 4 MiB. A property of another type than asked for
  // counts as present but comes without data, so callers also check for an empty result.
  if (XGetWindowProperty(display_, window, A(property), 0, 1 << 20, False, type, &actual, format, &count, &after,
                         &bytes) != Success ||
      actual == None) {
    if (bytes) XFree(bytes);
    return false;
  }
  // Xlib hands out 32-bit items as longs: where a long has 8 bytes, three items take 24 bytes and
  // not 12.
  const size_t unit = *format == 32 ? sizeof(long) : static_cast<size_t>(*format / 8);
  data->assign(bytes, bytes + count * unit);
  XFree(bytes);
  return true;
}

bool XWindowManager::Values(Window window, const char* property, unsigned long type,
                            std::vector<unsigned long>* values) {
  int format = 0;
  std::vector<unsigned char> data;
  // On failure *values stays as it was, so a caller's fresh vector remains empty.
  if (!Property(window, property, type, &format, &data) || format != 32) return false;
  values->resize(data.size() / sizeof(long));
  if (!values->empty()) std::memcpy(values->data(), data.data(), values->size() * sizeof(long));
  return true;
}

std::vector<XWindowManager::Window> XWindowManager::Clients() {
  // The server has handled all earlier requests before the list is read. Without the property the
  // result is an empty list.
  XSync(display_, False);
  std::vector<unsigned long> clients;
  Values(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW, &clients);
  return clients;
}

std::string XWindowManager::Title(Window window) {
  int format = 0;
  std::vector<unsigned char> data;
  // The UTF-8 title goes first; the older WM_NAME is asked only when that one is missing.
  if (Property(window, "_NET_WM_NAME", A("UTF8_STRING"), &format, &data) ||
      Property(window, "WM_NAME", XA_STRING, &format, &data)) {
    return std::string(data.begin(), data.end());
  }
  return {};
}

XWindowManager::Window XWindowManager::WaitForTitle(const std::string& title) {
  Window found = 0;
  // Events are selected on the root window only, so a title set after the window appeared is found
  // by the regular retry.
  WaitUntil([&] {
    for (const Window window : Clients()) {
      if (Title(window) == title && IsShown(window)) {
        found = window;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool XWindowManager::IsShown(Window window) {
  XWindowAttributes attributes;
  // Viewable means that the parents are mapped too, so a window inside a hidden frame does not
  // count as shown.
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

bool XWindowManager::IsManaged(Window window) {
  const auto clients = Clients();
  return std::find(clients.begin(), clients.end(), window) != clients.end();
}

bool XWindowManager::IsActive(Window window) {
  std::vector<unsigned long> active;
  return Values(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW, &active) && !active.empty() &&
         active[0] == window;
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
    // Fails when the focused window has gone meanwhile, which counts as no focus inside.
    if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    // The top level was reached without a match. With the focus on a child of the window, the
    // first round climbs to the parent and the second one matches.
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

bool XWindowManager::WaitForFocus(Window window) {
  // Both are needed: the manager's note of the active window and the server's input focus can
  // change at different moments.
  return WaitUntil([&] { return IsActive(window) && FocusInside(window); });
}

XWindowManager::Window XWindowManager::TransientFor(Window window) {
  std::vector<unsigned long> parent;
  return Values(window, "WM_TRANSIENT_FOR", XA_WINDOW, &parent) && !parent.empty() ? parent[0] : 0;
}

bool XWindowManager::IsModal(Window window) { return HasState(window, "_NET_WM_STATE_MODAL"); }

bool XWindowManager::IsDialog(Window window) {
  std::vector<unsigned long> types;
  return Values(window, "_NET_WM_WINDOW_TYPE", XA_ATOM, &types) && !types.empty() &&
         types[0] == A("_NET_WM_WINDOW_TYPE_DIALOG");
}

bool XWindowManager::IsAbove(Window upper, Window lower) {
  XSync(display_, False);
  std::vector<unsigned long> stacking;  // bottom to top
  Values(DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, &stacking);
  const auto at_upper = std::find(stacking.begin(), stacking.end(), upper);
  const auto at_lower = std::find(stacking.begin(), stacking.end(), lower);
  // A later place in the list is higher: in a, b, c the window c is above a. A window missing from
  // the list gives false.
  return at_upper != stacking.end() && at_lower != stacking.end() && at_upper > at_lower;
}

bool XWindowManager::HasState(Window window, const char* state) {
  std::vector<unsigned long> states;
  if (!Values(window, "_NET_WM_STATE", XA_ATOM, &states)) return false;
  return std::find(states.begin(), states.end(), A(state)) != states.end();
}

bool XWindowManager::Ping(Window window) {
  const Atom protocols = A("WM_PROTOCOLS");
  const Atom ping = A("_NET_WM_PING");
  // A new number for each ping, so a late answer to an earlier one is not taken for this one.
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
  // With no event mask the message goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
  // The answer is the same message sent to the root window.
  bool answered = false;
  // The answer arrives here because the constructor selected substructure events on the root
  // window. Once set, answered stays true even if later events in the same batch do not match.
  WaitUntil([&] { return answered; }, [&](const XEvent& seen) {
    answered = answered || (seen.type == ClientMessage && seen.xclient.message_type == protocols &&
                            static_cast<Atom>(seen.xclient.data.l[0]) == ping && seen.xclient.data.l[1] == stamp);
  });
  return answered;
}

void XWindowManager::AskWindowManager(Window window, const char* request, const std::array<long, 5>& data) {
  XEvent event;
  std::memset(&event, 0, sizeof(event));
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = A(request);
  event.xclient.format = 32;
  std::copy(data.begin(), data.end(), event.xclient.data.l);
  // These masks make the message reach the window manager, which listens for redirected requests
  // on the root window.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // The server has the message now, but the manager may not have acted on it yet; a caller has to
  // wait for the result.
  XSync(display_, False);
}

// Source 2: from a pager or taskbar, a person's request.
void XWindowManager::Close(Window window) { AskWindowManager(window, "_NET_CLOSE_WINDOW", {CurrentTime, 2, 0, 0, 0}); }
