/*
 * Keeps one Frame record per window in a map behind a mutex, and answers questions about geometry,
 * style and state from it. Read hands out a copy and Update changes the record under the lock;
 * messages and display calls go out after the lock is released, because a window's handler may
 * call back into these functions. Calls from the program pass through SetWindowPos or ShowWindow
 * to Place, which stores the rectangle, tells the display and then the window. Reports from the
 * desktop come in through the ByDisplay functions, which avoid echoing back what the desktop
 * already knows. CreateFrame has to come first, since Read and Update fail for a window without a
 * record.
 */
#include "ui/display/window_frame.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/display/display.h"

namespace ui {
namespace {

struct Frame {
  HWND owner = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  RECT rect;
  RECT restore;
  RECT previous;  // the rectangle before the last placement
  bool iconic = false;
  // The desktop is maximising or restoring the window: it places the window itself.
  bool desktop_zooming = false;
  bool zoomed = false;
  bool enabled = true;
  SIZE min_track{0, 0};  // what the window answers to WM_GETMINMAXINFO; 0: no limit
  SIZE max_track{0, 0};
  std::wstring desktop_title;  // empty: the window text
};

struct Frames {
  std::mutex mutex;
  std::map<HWND, Frame> frames;
};

// The static pointer is never deleted, so a window that goes away late in the process's exit still
// finds a live mutex and map.
Frames& TheFrames() {
  static auto* frames = new Frames;
  return *frames;
}

// Gives the caller a snapshot that later updates don't change. For an unknown window it returns
// false and leaves *frame as it was.
bool Read(HWND hwnd, Frame* frame) {
  auto& frames = TheFrames();
  std::lock_guard lock(frames.mutex);
  const auto it = frames.frames.find(hwnd);
  if (it == frames.frames.end()) return false;
  *frame = it->second;
  return true;
}

// change runs with the mutex held, and the mutex isn't recursive: it must not call Read or Update,
// or send a message whose handler might.
template <typename Change>
bool Update(HWND hwnd, Change change) {
  auto& frames = TheFrames();
  std::lock_guard lock(frames.mutex);
  const auto it = frames.frames.find(hwnd);
  if (it == frames.frames.end()) return false;
  change(it->second);
  return true;
}

// Stores a new rectangle and sends WM_MOVE / WM_SIZE for what changed.
void Place(HWND hwnd, const RECT& rect, bool tell_display) {
  RECT old;
  bool zoomed = false;
  if (!Update(hwnd, [&](Frame& frame) {
        old = frame.rect;
        // Placing a window at A, then B, then B again leaves previous at A, because a repeated
        // rectangle doesn't count as a move.
        if (!(old == rect)) frame.previous = old;
        frame.rect = rect;
        zoomed = frame.zoomed;
        tell_display = tell_display && !frame.desktop_zooming;
      })) {
    return;
  }
  if (tell_display) Display().WindowPlaced(hwnd, rect);
  // The two messages are independent: going from 10,10,110,60 to 20,10,120,60 sends WM_MOVE alone,
  // as the size stays 100 x 50.
  if (old.left != rect.left || old.top != rect.top) {
    plat::SendMessage(hwnd, plat::WM_MOVE, 0, plat::MAKELPARAM(rect.left, rect.top));
  }
  if (old.Width() != rect.Width() || old.Height() != rect.Height()) {
    plat::SendMessage(hwnd, plat::WM_SIZE, zoomed ? plat::SIZE_MAXIMIZED : plat::SIZE_RESTORED,
                      plat::MAKELPARAM(rect.Width(), rect.Height()));
  }
}

// The size limits the window asks for, kept for the desktop's own moves and handed to it.
void AskSizeLimits(HWND hwnd, const Frame& frame) {
  if (frame.style & plat::WS_CHILD) return;
  // Zeroed first, so a limit nobody fills in stays 0.
  plat::MINMAXINFO info{};
  plat::SendMessage(hwnd, plat::WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const SIZE min{info.ptMinTrackSize.x, info.ptMinTrackSize.y};
  const SIZE max{info.ptMaxTrackSize.x, info.ptMaxTrackSize.y};
  if (min == frame.min_track && max == frame.max_track) return;
  Update(hwnd, [&](Frame& f) {
    f.min_track = min;
    f.max_track = max;
  });
  Display().SetSizeLimits(hwnd, min, max);
}

// A bound of 0 is off, and the minimum wins over a smaller maximum: Limit(50, 80, 60) gives 80.
plat::LONG Limit(plat::LONG value, plat::LONG min, plat::LONG max) {
  if (max > 0 && value > max) value = max;
  return min > 0 && value < min ? min : value;
}

}  // namespace

void CreateFrame(HWND hwnd, HWND owner, DWORD style, DWORD ex_style, const RECT& rect) {
  {
    auto& frames = TheFrames();
    std::lock_guard lock(frames.mutex);
    Frame& frame = frames.frames[hwnd];
    frame.owner = owner;
    frame.style = style;
    frame.ex_style = ex_style;
    frame.rect = rect;
    frame.restore = rect;
    frame.enabled = (style & plat::WS_DISABLED) == 0;
  }
  // The record is stored by now, so a display that asks for the window's frame finds it.
  Display().WindowCreated(hwnd, owner, style, ex_style, rect);
}

// The record goes first, so a desktop report that is applied after this finds nothing and is
// dropped.
void DestroyFrame(HWND hwnd) {
  {
    auto& frames = TheFrames();
    std::lock_guard lock(frames.mutex);
    frames.frames.erase(hwnd);
  }
  Display().WindowDestroyed(hwnd);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Frame frame;
  if (!rect || !Read(hwnd, &frame)) return FALSE;
  *rect = frame.rect;
  return TRUE;
}

// Climbs from parent to parent and adds each origin: a child at 10,20 in a top-level window at
// 100,50 ends up at 110,70.
BOOL GetWindowScreenRect(HWND hwnd, RECT* rect) {
  Frame frame;
  if (!rect || !Read(hwnd, &frame)) return FALSE;
  *rect = frame.rect;
  if (!(frame.style & plat::WS_CHILD)) return TRUE;
  RECT parent;
  // A parent without a record ends the climb, and the rectangle found so far is the answer.
  if (!GetWindowScreenRect(plat::GetParent(hwnd), &parent)) return TRUE;
  *rect = RECT{rect->left + parent.left, rect->top + parent.top, rect->right + parent.left,
               rect->bottom + parent.top};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Frame frame;
  if (!rect || !Read(hwnd, &frame)) return FALSE;
  *rect = RECT{0, 0, frame.rect.Width(), frame.rect.Height()};
  return TRUE;
}

// The stacking handle is ignored. With both SWP_NOMOVE and SWP_NOSIZE set, the old rectangle is
// still passed to Place, which then sends the window no message.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  Frame frame;
  if (!Read(hwnd, &frame)) return FALSE;
  RECT rect = frame.rect;
  if (!(flags & plat::SWP_NOMOVE)) {
    rect = RECT{x, y, x + rect.Width(), y + rect.Height()};
  }
  // Measured from the corner as already moved above, so one placement can change both. A negative
  // size becomes 0.
  if (!(flags & plat::SWP_NOSIZE)) {
    rect.right = rect.left + std::max(0, cx);
    rect.bottom = rect.top + std::max(0, cy);
  }
  Place(hwnd, rect, true);
  if (flags & plat::SWP_SHOWWINDOW) ui::ShowWindow(hwnd, plat::SW_SHOWNA);
  if (flags & plat::SWP_HIDEWINDOW) ui::ShowWindow(hwnd, plat::SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, cx, cy, plat::SWP_NOZORDER);
}

bool IsWindowOfOtherProcess(HWND hwnd) {
  return plat::IsWindow(hwnd) && plat::GetWindowThreadProcessId(hwnd, nullptr) == 0;
}

// Returns whether the window was visible before, not whether the command worked. For another
// process's window it is the result of posting the request.
BOOL ShowWindow(HWND hwnd, int command) {
  Frame frame;
  if (!Read(hwnd, &frame)) {
    if (IsWindowOfOtherProcess(hwnd)) return plat::PostMessage(hwnd, kMsgShowWindowAcross, command, 0);
    return plat::ShowWindow(hwnd, command);
  }
  const bool show = command != plat::SW_HIDE;
  // Done before the window appears, so that the desktop has the limits by the time it shows it.
  if (show) AskSizeLimits(hwnd, frame);
  const BOOL was_visible = plat::ShowWindow(hwnd, command);
  if (static_cast<bool>(was_visible) != show) {
    plat::SendMessage(hwnd, plat::WM_SHOWWINDOW, show ? 1 : 0, 0);
  }
  Display().WindowShown(hwnd, command);
  // frame is still the snapshot from before the command, so the cases below test the old state.
  switch (command) {
    case plat::SW_MINIMIZE:
    case plat::SW_SHOWMINIMIZED:
      Update(hwnd, [](Frame& f) { f.iconic = true; });
      plat::SendMessage(hwnd, plat::WM_SIZE, plat::SIZE_MINIMIZED, 0);
      break;
    case plat::SW_MAXIMIZE: {
      // Maximising twice would overwrite restore with the maximised rectangle.
      if (frame.zoomed) break;
      // zoomed has to be set before Place, which reads it to send SIZE_MAXIMIZED with the new
      // size.
      Update(hwnd, [](Frame& f) {
        f.restore = f.rect;
        f.zoomed = true;
        f.iconic = false;
      });
      Place(hwnd, GetWorkArea(), true);
      break;
    }
    case plat::SW_RESTORE:
    case plat::SW_SHOWNORMAL: {
      Update(hwnd, [](Frame& f) { f.iconic = false; });
      if (!frame.zoomed) {
        // Coming back from minimised leaves the rectangle unchanged, so Place would send no
        // WM_SIZE; it is sent here instead.
        if (frame.iconic) {
          plat::SendMessage(hwnd, plat::WM_SIZE, plat::SIZE_RESTORED,
                            plat::MAKELPARAM(frame.rect.Width(), frame.rect.Height()));
        }
        break;
      }
      Update(hwnd, [](Frame& f) { f.zoomed = false; });
      Place(hwnd, frame.restore, true);
      break;
    }
    default:
      break;
  }
  return was_visible;
}

BOOL IsIconic(HWND hwnd) {
  Frame frame;
  return Read(hwnd, &frame) && frame.iconic;
}

BOOL IsZoomed(HWND hwnd) {
  Frame frame;
  return Read(hwnd, &frame) && frame.zoomed;
}

// Returns TRUE when the window was disabled before, whatever the new state is. Setting the state
// it already has tells nobody.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool was_enabled = true;
  if (!Update(hwnd, [&](Frame& f) {
        was_enabled = f.enabled;
        f.enabled = enable != FALSE;
      })) {
    return FALSE;
  }
  if (was_enabled != (enable != FALSE)) {
    Display().EnabledChanged(hwnd);
    plat::SendMessage(hwnd, plat::WM_ENABLE, enable, 0);
  }
  return was_enabled ? FALSE : TRUE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Frame frame;
  return Read(hwnd, &frame) && frame.enabled;
}

HWND GetWindowOwner(HWND hwnd) {
  Frame frame;
  return Read(hwnd, &frame) ? frame.owner : nullptr;
}

DWORD GetWindowStyle(HWND hwnd) {
  Frame frame;
  return Read(hwnd, &frame) ? frame.style : 0;
}

// Changes the stored style only; neither the window nor the display is told.
void SetWindowStyle(HWND hwnd, DWORD style) {
  Update(hwnd, [&](Frame& f) { f.style = style; });
}

DWORD GetWindowExStyle(HWND hwnd) {
  Frame frame;
  return Read(hwnd, &frame) ? frame.ex_style : 0;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  RECT screen;
  if (!pt || !GetWindowScreenRect(hwnd, &screen)) return FALSE;
  pt->x -= screen.left;
  pt->y -= screen.top;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  RECT screen;
  if (!pt || !GetWindowScreenRect(hwnd, &screen)) return FALSE;
  pt->x += screen.left;
  pt->y += screen.top;
  return TRUE;
}

void SetDesktopTitle(HWND hwnd, const std::wstring& title) {
  // An empty title brings back the window text, which is why the display gets the result of
  // GetDesktopTitle and not title itself.
  if (Update(hwnd, [&](Frame& f) { f.desktop_title = title; })) Display().SetTitle(hwnd, GetDesktopTitle(hwnd));
}

std::wstring GetDesktopTitle(HWND hwnd) {
  Frame frame;
  if (Read(hwnd, &frame) && !frame.desktop_title.empty()) return frame.desktop_title;
  // One character longer than the text and filled with zeros, so the result is terminated even if
  // nothing is written.
  std::vector<wchar_t> text(static_cast<size_t>(plat::GetWindowTextLength(hwnd)) + 1, L'\0');
  plat::GetWindowText(hwnd, text.data(), static_cast<int>(text.size()));
  return text.data();
}

void SetWindowRoundRegion(HWND hwnd, SIZE round) { Display().SetRoundCorner(hwnd, round); }

BOOL UpdateLayeredWindow(HWND hwnd, cairo_surface_t* image) {
  if (!image || !(GetWindowExStyle(hwnd) & plat::WS_EX_LAYERED)) return FALSE;
  Display().SetLayeredImage(hwnd, image);
  return TRUE;
}

RECT GetWorkArea() { return Display().GetWorkArea(); }

// Keeps the reported corner and corrects the size. With a minimum width of 200, a report from 100
// to 250 becomes 100 to 300 and goes back to the display; a report within the limits is only
// stored.
void FramePlacedByDisplay(HWND hwnd, const RECT& rect) {
  Frame frame;
  if (!Read(hwnd, &frame)) return;
  // A desktop that ignores the size hints is held to the window's limits here.
  RECT limited = rect;
  limited.right = rect.left + Limit(rect.Width(), frame.min_track.cx, frame.max_track.cx);
  limited.bottom = rect.top + Limit(rect.Height(), frame.min_track.cy, frame.max_track.cy);
  Place(hwnd, limited, !(limited == rect));
}

void FrameIconicByDisplay(HWND hwnd, bool iconic) {
  Frame frame;
  // The report that follows the program's own minimise matches the record and ends here, so the
  // window gets no second WM_SIZE.
  if (!Read(hwnd, &frame) || frame.iconic == iconic) return;
  Update(hwnd, [iconic](Frame& f) { f.iconic = iconic; });
  plat::SendMessage(hwnd, plat::WM_SIZE,
                    iconic ? plat::SIZE_MINIMIZED : (frame.zoomed ? plat::SIZE_MAXIMIZED : plat::SIZE_RESTORED),
                    iconic ? 0 : plat::MAKELPARAM(frame.rect.Width(), frame.rect.Height()));
}

void FrameZoomedByDisplay(HWND hwnd, bool zoomed) {
  Frame frame;
  if (!Read(hwnd, &frame) || frame.zoomed == zoomed) return;
  // The desktop places the window itself, before or after it reports the new state; where it
  // placed it already stays, and the rectangle to restore is the one from before the maximise.
  const RECT work = GetWorkArea();
  // Having the work area's size is taken to mean that the desktop has placed the window as
  // maximised. If a 400 x 300 window is placed first and reported second, previous holds the 400 x
  // 300; if reported first, rect still does.
  const bool on_work_area = frame.rect.Width() == work.Width() && frame.rect.Height() == work.Height();
  RECT restore = frame.restore;
  if (zoomed) {
    // A window never placed but where it was made has nothing before to go back to.
    restore = on_work_area && frame.previous.Width() > 0 ? frame.previous : frame.rect;
  } else if (!on_work_area) {
    restore = frame.rect;
  }
  // When restoring, the rectangle must be in place before the command, because ShowWindow reads it
  // from its snapshot. When maximising it must wait until afterwards, because ShowWindow stores
  // the current rectangle there, which may already be the maximised one.
  Update(hwnd, [&](Frame& f) {
    f.desktop_zooming = true;
    if (!zoomed) f.restore = restore;
  });
  plat::SendMessage(hwnd, plat::WM_SYSCOMMAND, zoomed ? plat::SC_MAXIMIZE : plat::SC_RESTORE, 0);
  Update(hwnd, [&](Frame& f) {
    f.desktop_zooming = false;
    // A window that didn't act on the command isn't zoomed, and keeps its old restore rectangle.
    if (zoomed && f.zoomed) f.restore = restore;
  });
}

}  // namespace ui
