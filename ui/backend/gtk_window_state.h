// What the display thread keeps of each drawn window (private to the drawn backend).
#pragma once

// The layer's names first: GTK makes TRUE and FALSE macros.
#include "ui/base/ui_defs.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <vector>

namespace ui {

class CPaintManagerUI;
class CControlUI;
struct EditHost;

// The control a native widget in a window's layout stands in for (widget data of this key).
inline constexpr char kNativeControlKey[] = "quil-control";

// Runs work on the display thread, in call order, without waiting for it.
void OnDisplayThread(std::function<void()> work);

struct GtkWin {
  HWND hwnd = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* layout = nullptr;  // the drawing area, the native widgets and child windows over it
  GtkWidget* area = nullptr;
  cairo_surface_t* layered = nullptr;
  RECT rect;
  SIZE round;
  unsigned frames = 0;       // draws done
  bool never_shown = false;  // a layered window the desktop cannot composite
  bool layered_style = false;  // WS_EX_LAYERED: a shadow or picture, never focused
  // Maximised as the window last asked the desktop, and how many of those asks the desktop has
  // not answered yet (their answers are not the desktop's own doing).
  bool asked_maximised = false;
  int maximise_asks_pending = 0;
  // A WS_CHILD window: window is a container inside its parent's layout (held by a reference
  // of its own, since the parent may go first), rect is in the parent's client coordinates.
  bool child = false;
  // Takes input: the window and those it is inside are enabled (not under a modal dialog).
  bool enabled = true;
  std::map<CControlUI*, EditHost*> edits;
  CControlUI* focus = nullptr;  // the control with the window's focus
  // Work that waits for the window's first drawing (a top-level window shown).
  std::vector<std::function<void()>> after_first_draw;
};

// The window of a handle (display thread), or null.
GtkWin* FindGtkWin(HWND hwnd);
// Runs work once the top-level window the window is in has first been drawn, or at once when
// that window is hidden or drew already; at most kFirstDrawWaitMs later (display thread). Work
// of a window that goes before runs as it goes, and finds it gone.
inline constexpr unsigned kFirstDrawWaitMs = 5000;
void AfterFirstDraw(GtkWin* win, std::function<void()> work);

// How often the person has moved the keyboard: a press into a window, a text taking it (display
// thread).
unsigned& KeyboardMoves();
// Posts the person's input that may move the window's focus (a press, Tab) as DisplayEvent
// Input, with the count of the keyboard's moves at it.
void PostFocusInput(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Native text widgets in the place of the window's edit controls, made, moved, filled and
// removed to match the tree (display thread).
void SyncEditHosts(GtkWin* win, CPaintManagerUI* manager);
void FocusEditHost(GtkWin* win, CControlUI* control);
// A disabled window's texts take no pointer or key input and give up the keyboard, keeping
// their look; enabled again, the keyboard goes back to the text with the window's focus.
void EnableEditHosts(GtkWin* win, bool enabled);
void DestroyEditHosts(GtkWin* win);

}  // namespace ui
