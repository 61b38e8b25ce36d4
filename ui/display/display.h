// The display backend behind the windows of the layer. Headless (tests, no display) keeps
// only geometry; the drawn backend shows real windows on one display thread. Calls made here
// never wait for the display thread.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/base/ui_defs.h"
#include "ui/base/variant.h"

namespace ui {

class CPaintManagerUI;
class CControlUI;
class CWebBrowserUI;
class IWebView;

// What the display thread reports to a window's owner thread (kMsgDisplayEvent).
struct DisplayEvent {
  enum Kind { Placed, Iconic, Zoomed, Input, EditText, EditReturn, EditFocus, WebNavigated, WebCall, Run } kind = Placed;
  RECT rect;                      // Placed: the window's new rectangle
  CControlUI* control = nullptr;  // Edit*, Web*: the control
  bool iconic = false;            // Iconic: minimised (true) or restored by the desktop
  bool zoomed = false;            // Zoomed: maximised (true) or restored by the desktop
  std::wstring text;              // EditText; WebNavigated: the URL; WebCall: the method
  bool can_back = false;          // WebNavigated
  bool can_forward = false;
  bool loaded = false;            // WebNavigated: the page finished loading (else: committed)
  std::string origin;             // WebCall: the calling page's origin
  std::vector<Variant> args;      // WebCall
  // WebCall: gets the JSON text of the answer ("" for none), on the window's thread.
  std::function<void(const std::string&)> answer;
  // Run: work for the window's thread.
  std::function<void()> run;
  // Input: a message of the person's input that may move the focus (a press, Tab).
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  // Input, EditFocus: how often the person had moved the keyboard by then (see
  // InputBeingHandled).
  unsigned keyboard_moves = 0;
};

class IDisplay {
 public:
  virtual ~IDisplay() = default;
  virtual bool IsDrawn() const = 0;
  // A top-level window with an owner is a dialog of the owner's top-level window to the desktop:
  // kept above it, typed as a dialog.
  virtual void WindowCreated(HWND hwnd, HWND owner, DWORD style, DWORD ex_style, const RECT& rect) = 0;
  // The window is gone; returns once the display no longer uses its paint manager.
  virtual void WindowDestroyed(HWND hwnd) = 0;
  virtual void AttachManager(HWND hwnd, CPaintManagerUI* manager) = 0;
  // Returns once the display no longer uses the manager (it may be freed then).
  virtual void DetachManager(HWND hwnd, CPaintManagerUI* manager) = 0;
  virtual void WindowPlaced(HWND hwnd, const RECT& rect) = 0;
  virtual void WindowShown(HWND hwnd, int command) = 0;
  // The title the desktop shows (GetDesktopTitle).
  virtual void SetTitle(HWND hwnd, const std::wstring& title) = 0;
  // The window blocks its owner (a modal loop runs for it): the desktop keeps it modal.
  virtual void SetModal(HWND hwnd, bool modal) = 0;
  // The window was enabled or disabled (IsWindowEnabled tells which).
  virtual void EnabledChanged(HWND hwnd) = 0;
  virtual void Invalidate(HWND hwnd) = 0;
  virtual void SetRoundCorner(HWND hwnd, SIZE round) = 0;
  // How small and how large the desktop may make a top-level window (0: no limit).
  virtual void SetSizeLimits(HWND hwnd, SIZE min, SIZE max) = 0;
  // The window's icon on the desktop (a picture file).
  virtual void SetIcon(HWND hwnd, const std::wstring& path) = 0;
  // A layered window's picture (premultiplied ARGB, the window's size); takes a reference.
  virtual void SetLayeredImage(HWND hwnd, cairo_surface_t* image) = 0;
  virtual void FocusChanged(HWND hwnd, CControlUI* control) = 0;
  // The tooltip of the control under the mouse (empty: none).
  virtual void ShowToolTip(HWND hwnd, const std::wstring& text) = 0;
  // The mouse pointer's look over the window.
  virtual void SetCursor(HWND hwnd, Cursor cursor) = 0;
  virtual RECT GetWorkArea() = 0;
  // The web view behind a browser control of a window.
  virtual std::unique_ptr<IWebView> CreateWebView(HWND hwnd, CWebBrowserUI* control) = 0;
};

// The backend, chosen on first use: headless when QUIL_UI_HEADLESS=1 or there is no display
// ($DISPLAY unset or not reachable), else drawn. The backends define it (backend/), above
// everything they show.
IDisplay& Display();

// Applies a DisplayEvent on the owner thread of a window (takes ownership of it). The windows
// define it (windows/display_events.cpp), above the controls, browsers and frames it reaches.
void HandleDisplayEvent(HWND hwnd, CPaintManagerUI* manager, std::unique_ptr<DisplayEvent> event);

}  // namespace ui
