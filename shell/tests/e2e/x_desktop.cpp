#include "shell/tests/e2e/x_desktop.h"

#include <X11/Xlib.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process/process.h"
#include "platform/thread/thread.h"

namespace {

// Windows of the programs under test come and go while the test looks at them: a request
// about a window that has just gone answers failure instead of ending the test process.
int IgnoreVanishedWindows(::Display*, XErrorEvent* error) {
  if (error->error_code != BadWindow && error->error_code != BadDrawable && error->error_code != BadMatch) {
    char text[256] = {};
    XGetErrorText(error->display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d)\n", text, error->request_code);
  }
  return 0;
}

}  // namespace

XDesktop::XDesktop() {
  XSetErrorHandler(IgnoreVanishedWindows);
  // A loaded server may turn a connection away for a moment.
  WaitUntil([this] { return (display_ = XOpenDisplay(nullptr)) != nullptr; });
  if (!display_) {
    why_ = std::string("cannot open the display ") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(none)");
    return;
  }
  plat::PROCESS_INFORMATION info;
  plat::STARTUPINFO startup;
  if (!plat::CreateProcess(nullptr, L"/usr/bin/openbox --sm-disable", plat::FALSE, 0, &startup, &info)) {
    why_ = "cannot start /usr/bin/openbox: error " + std::to_string(plat::GetLastError());
    return;
  }
  plat::CloseHandle(info.hThread);
  wm_ = info.hProcess;
  // Managing: the window manager owns the screen's WM_S0 selection (which, unlike its check
  // window's name on the root, goes with the window manager of the test before).
  const Atom selection = A("WM_S0");
  const bool up = WaitUntil([&] {
    return XGetSelectionOwner(display_, selection) != None || plat::WaitForSingleObject(wm_, 0) == plat::WAIT_OBJECT_0;
  }) && XGetSelectionOwner(display_, selection) != None;
  if (!up) {
    plat::DWORD code = 0;
    plat::GetExitCodeProcess(wm_, &code);
    why_ = plat::WaitForSingleObject(wm_, 0) == plat::WAIT_OBJECT_0
               ? "openbox ended with " + std::to_string(code) + " before managing the screen"
               : std::string("openbox did not manage the screen in time");
    plat::TerminateProcess(wm_, 1);
    plat::WaitForSingleObject(wm_, 10000);
    plat::CloseHandle(wm_);
    wm_ = nullptr;
  }
}

XDesktop::~XDesktop() {
  if (wm_) {
    plat::TerminateProcess(wm_, 0);
    plat::WaitForSingleObject(wm_, 10000);
    plat::CloseHandle(wm_);
  }
  if (display_) XCloseDisplay(display_);
}

void XDesktop::Pause(int ms) { plat::Sleep(static_cast<plat::DWORD>(ms)); }

unsigned long XDesktop::A(const char* name) { return XInternAtom(display_, name, False); }

bool XDesktop::Property(XWindow window, const char* name, unsigned long type, std::vector<unsigned char>* data, int* format) {
  Atom actual = None;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* bytes = nullptr;
  if (XGetWindowProperty(display_, window, A(name), 0, 1 << 20, False, type, &actual, format, &count, &after,
                         &bytes) != Success ||
      actual == None) {
    if (bytes) XFree(bytes);
    return false;
  }
  const size_t unit = *format == 32 ? sizeof(long) : static_cast<size_t>(*format / 8);
  data->assign(bytes, bytes + count * unit);
  XFree(bytes);
  return true;
}

std::vector<Window> XDesktop::Clients() {
  XSync(display_, False);
  std::vector<unsigned char> data;
  int format = 0;
  std::vector<Window> clients;
  if (!Property(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW, &data, &format)) return clients;
  const auto* ids = reinterpret_cast<const unsigned long*>(data.data());
  for (size_t i = 0; i < data.size() / sizeof(long); ++i) clients.push_back(static_cast<Window>(ids[i]));
  return clients;
}

std::string XDesktop::Title(Window window) {
  std::vector<unsigned char> data;
  int format = 0;
  if (Property(window, "_NET_WM_NAME", A("UTF8_STRING"), &data, &format)) return std::string(data.begin(), data.end());
  if (Property(window, "WM_NAME", XA_STRING, &data, &format)) return std::string(data.begin(), data.end());
  return {};
}

Window XDesktop::WaitForTitle(const std::string& title) {
  Window found = 0;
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

Window XDesktop::WaitForNew(const std::vector<Window>& before) {
  Window found = 0;
  WaitUntil([&] {
    for (const Window window : Clients()) {
      if (std::find(before.begin(), before.end(), window) == before.end() && IsShown(window)) {
        found = window;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool XDesktop::HasIcon(Window window) {
  std::vector<unsigned char> data;
  int format = 0;
  return Property(window, "_NET_WM_ICON", XA_CARDINAL, &data, &format) && data.size() > 2 * sizeof(long);
}

bool XDesktop::IsShown(Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
}

bool XDesktop::IsIconic(Window window) {
  std::vector<unsigned char> data;
  int format = 0;
  if (!Property(window, "WM_STATE", A("WM_STATE"), &data, &format) || data.empty()) return false;
  return reinterpret_cast<const long*>(data.data())[0] == IconicState;
}

bool XDesktop::IsActive(Window window) {
  std::vector<unsigned char> data;
  int format = 0;
  if (!Property(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW, &data, &format) ||
      data.size() < sizeof(long)) {
    return false;
  }
  return static_cast<Window>(reinterpret_cast<const unsigned long*>(data.data())[0]) == window;
}

bool XDesktop::IsManaged(Window window) {
  const auto clients = Clients();
  return std::find(clients.begin(), clients.end(), window) != clients.end();
}

plat::RECT XDesktop::Geometry(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return {};
  int x = 0;
  int y = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return plat::RECT{x, y, x + attributes.width, y + attributes.height};
}

plat::RECT XDesktop::ScreenRect() {
  return plat::RECT{0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                    DisplayHeight(display_, DefaultScreen(display_))};
}

void XDesktop::AskWindowManager(Window window, const char* request, const std::array<long, 5>& data) {
  XEvent event;
  std::memset(&event, 0, sizeof(event));
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = A(request);
  event.xclient.format = 32;
  std::copy(data.begin(), data.end(), event.xclient.data.l);
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display_, False);
}

// Source 2 below: from a pager or taskbar, a person's request.
void XDesktop::Close(Window window) { AskWindowManager(window, "_NET_CLOSE_WINDOW", {CurrentTime, 2, 0, 0, 0}); }

void XDesktop::Resize(Window window, int width, int height) {
  // Width and height given, gravity kept.
  AskWindowManager(window, "_NET_MOVERESIZE_WINDOW", {(1 << 10) | (1 << 11) | (2 << 12), 0, 0, width, height});
}

void XDesktop::Iconify(Window window) {
  XIconifyWindow(display_, window, DefaultScreen(display_));
  XSync(display_, False);
}

void XDesktop::Maximise(Window window, bool maximised) {
  // Source 2: a person's request.
  AskWindowManager(window, "_NET_WM_STATE",
                   {maximised ? 1 : 0, static_cast<long>(A("_NET_WM_STATE_MAXIMIZED_VERT")),
                    static_cast<long>(A("_NET_WM_STATE_MAXIMIZED_HORZ")), 2, 0});
}

bool XDesktop::IsMaximised(Window window) {
  std::vector<unsigned char> data;
  int format = 0;
  if (!Property(window, "_NET_WM_STATE", XA_ATOM, &data, &format)) return false;
  const auto* atoms = reinterpret_cast<const unsigned long*>(data.data());
  const std::vector<unsigned long> state(atoms, atoms + data.size() / sizeof(unsigned long));
  const auto has = [&](const char* name) { return std::find(state.begin(), state.end(), A(name)) != state.end(); };
  return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

void XDesktop::Click(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

void XDesktop::Key(const char* keysym) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
}

