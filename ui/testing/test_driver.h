// Input for tests, by control name: the mouse and keyboard messages a user's action makes,
// sent to the window of the paint manager (from its own thread, or across threads), so they
// take the same road as real input.
#pragma once

#include <string>

#include "platform/tests/support/wait_until.h"
#include "ui/core/paint_manager.h"

namespace ui::testing {

// The tests' one wait on a thread with windows (platform/tests/support/wait_until.h).
using ::PumpMessages;
using ::PumpUntil;
// Centre of a control in client coordinates; false when there is no such visible control.
bool ControlCentre(CPaintManagerUI& manager, const std::wstring& name, POINT* pt);
bool Click(CPaintManagerUI& manager, const std::wstring& name);
bool DoubleClick(CPaintManagerUI& manager, const std::wstring& name);
bool Hover(CPaintManagerUI& manager, const std::wstring& name);
// The mouse leaves the window.
void Leave(CPaintManagerUI& manager);
// Wheel notches over a control (positive: up).
bool Scroll(CPaintManagerUI& manager, const std::wstring& name, int notches);
// WM_TIMER of a control timer, now.
bool FireTimer(CPaintManagerUI& manager, const std::wstring& name, UINT id);
// Text typed into an edit (as its native widget reports it), and Enter.
bool TypeText(CPaintManagerUI& manager, const std::wstring& name, const std::wstring& text);
bool PressReturn(CPaintManagerUI& manager, const std::wstring& name);

}  // namespace ui::testing
