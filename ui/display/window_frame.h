// Geometry and state of the layer's windows: rectangles in screen coordinates (a child
// window's in its parent's client area), owner, minimised, maximised and enabled state, the
// calls that change them (each sends the messages a window expects: WM_MOVE, WM_SIZE,
// WM_SHOWWINDOW, WM_ENABLE) and what the display shows of them.
#pragma once

#include <cairo.h>

#include <string>

#include "ui/base/ui_defs.h"

namespace ui {

constexpr UINT GW_OWNER = 4;

// What another process's window is asked through its published window (window_across.h).
constexpr UINT kMsgShowWindowAcross = 0xC003;  // wParam: the show command
constexpr UINT kMsgForegroundAcross = 0xC004;

// True when hwnd is a window of another process.
bool IsWindowOfOtherProcess(HWND hwnd);

void CreateFrame(HWND hwnd, HWND owner, DWORD style, DWORD ex_style, const RECT& rect);
void DestroyFrame(HWND hwnd);

// A child window's rectangle is its place in its parent's client area.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// The window's rectangle on the screen: a child window's place moved by its parents' places.
BOOL GetWindowScreenRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
// plat::ShowWindow plus WM_SHOWWINDOW, minimise, maximise and restore.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
HWND GetWindowOwner(HWND hwnd);
DWORD GetWindowStyle(HWND hwnd);
void SetWindowStyle(HWND hwnd, DWORD style);
DWORD GetWindowExStyle(HWND hwnd);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
// The title the desktop shows for a top-level window: the one set here, else its window text
// (which FindWindow matches: a dialog may keep a name for that and show its caption).
void SetDesktopTitle(HWND hwnd, const std::wstring& title);
std::wstring GetDesktopTitle(HWND hwnd);
// Rounded corners of the window's shape (0 x 0: rectangular).
void SetWindowRoundRegion(HWND hwnd, SIZE round);
// The picture of a layered window.
BOOL UpdateLayeredWindow(HWND hwnd, cairo_surface_t* image);
// The usable screen area.
RECT GetWorkArea();
// The display moved or sized a window (the user dragged it): store and tell the window.
void FramePlacedByDisplay(HWND hwnd, const RECT& rect);
// The desktop minimised or restored a window: store and tell the window (WM_SIZE).
void FrameIconicByDisplay(HWND hwnd, bool iconic);
// The desktop maximised or restored a window (a key of its own, a drag to the screen's top):
// the window hears it as the system command its own buttons give (WM_SYSCOMMAND).
void FrameZoomedByDisplay(HWND hwnd, bool zoomed);

}  // namespace ui
