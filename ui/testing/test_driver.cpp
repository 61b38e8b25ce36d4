/*
 * Plays a user's input into a window by sending it messages. Most mouse helpers find their control
 * by name through ControlCentre and aim at its middle, while typing and Enter go to an edit as
 * display events. A helper that returns a bool gives false, with nothing sent, when its control
 * cannot be used.
 */
#include "ui/testing/test_driver.h"

#include "ui/core/edit.h"
#include "ui/display/display.h"

namespace ui::testing {
namespace {

LPARAM At(POINT pt) { return plat::MAKELPARAM(pt.x, pt.y); }

bool SendDisplayEvent(CPaintManagerUI& manager, const std::wstring& name, DisplayEvent::Kind kind,
                      const std::wstring& text) {
  CControlUI* control = manager.FindControl(name);
  // Visibility is not checked here, unlike in ControlCentre, so a hidden edit is sent the event
  // too.
  if (!control || !control->GetInterface(L"Edit")) return false;
  auto* event = new DisplayEvent;
  event->kind = kind;
  event->control = control;
  event->text = text;
  plat::SendMessage(manager.GetPaintWindow(), kMsgDisplayEvent, 0,
                    reinterpret_cast<LPARAM>(event));
  return true;
}

}  // namespace

bool ControlCentre(CPaintManagerUI& manager, const std::wstring& name, POINT* pt) {
  // The centre is computed from the control's position, so the layout is brought up to date first.
  // On failure pt is left unset, and callers must not use it.
  manager.UpdateLayout();
  CControlUI* control = manager.FindControl(name);
  if (!control || !control->IsVisible()) return false;
  const RECT rect = control->GetPos();
  *pt = POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  return true;
}

bool Click(CPaintManagerUI& manager, const std::wstring& name) {
  POINT pt;
  if (!ControlCentre(manager, name, &pt)) return false;
  const HWND hwnd = manager.GetPaintWindow();
  plat::SendMessage(hwnd, plat::WM_MOUSEMOVE, 0, At(pt));
  plat::SendMessage(hwnd, plat::WM_LBUTTONDOWN, 0, At(pt));
  plat::SendMessage(hwnd, plat::WM_LBUTTONUP, 0, At(pt));
  return true;
}

bool DoubleClick(CPaintManagerUI& manager, const std::wstring& name) {
  POINT pt;
  if (!ControlCentre(manager, name, &pt)) return false;
  const HWND hwnd = manager.GetPaintWindow();
  // Sends only the second press and its release, without the first click of a real double click.
  plat::SendMessage(hwnd, plat::WM_LBUTTONDBLCLK, 0, At(pt));
  plat::SendMessage(hwnd, plat::WM_LBUTTONUP, 0, At(pt));
  return true;
}

bool Hover(CPaintManagerUI& manager, const std::wstring& name) {
  POINT pt;
  if (!ControlCentre(manager, name, &pt)) return false;
  plat::SendMessage(manager.GetPaintWindow(), plat::WM_MOUSEMOVE, 0, At(pt));
  return true;
}

void Leave(CPaintManagerUI& manager) {
  plat::SendMessage(manager.GetPaintWindow(), plat::WM_MOUSELEAVE, 0, 0);
}

bool Scroll(CPaintManagerUI& manager, const std::wstring& name, int notches) {
  POINT pt;
  if (!ControlCentre(manager, name, &pt)) return false;
  const int step = notches > 0 ? plat::WHEEL_DELTA : -plat::WHEEL_DELTA;
  for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
    // One message per notch, with the delta in the high word of WPARAM. The cast to WORD stops a
    // negative step from spreading its sign: -120 becomes 0xFF88, then 0xFF880000. Zero notches
    // send nothing and still return true.
    plat::SendMessage(manager.GetPaintWindow(), plat::WM_MOUSEWHEEL,
                      static_cast<WPARAM>(static_cast<plat::WORD>(step)) << 16, At(pt));
  }
  return true;
}

bool FireTimer(CPaintManagerUI& manager, const std::wstring& name, UINT id) {
  CControlUI* control = manager.FindControl(name);
  // WM_TIMER carries the window's timer id, so the control's own id is mapped to it first; 0
  // stands for no such control or timer.
  const UINT_PTR window_id = control ? manager.FindTimer(control, id) : 0;
  if (!window_id) return false;
  plat::SendMessage(manager.GetPaintWindow(), plat::WM_TIMER, window_id, 0);
  return true;
}

bool TypeText(CPaintManagerUI& manager, const std::wstring& name, const std::wstring& text) {
  return SendDisplayEvent(manager, name, DisplayEvent::EditText, text);
}

bool PressReturn(CPaintManagerUI& manager, const std::wstring& name) {
  return SendDisplayEvent(manager, name, DisplayEvent::EditReturn, {});
}

}  // namespace ui::testing
