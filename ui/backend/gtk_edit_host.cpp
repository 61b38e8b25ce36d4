// The native text widget in an edit box's place on a display.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/window/posted_object.h"
#include "ui/backend/gtk_window_state.h"
#include "ui/core/edit.h"
#include "ui/core/paint_manager.h"
#include "ui/display/display.h"

namespace ui {

// One native text widget: an entry for single-line edits, a text view for multi-line ones.
struct EditHost {
  HWND hwnd = nullptr;
  CControlUI* control = nullptr;
  GtkWidget* outer = nullptr;  // what sits in the window (the scroller of a text view)
  GtkWidget* text = nullptr;   // the entry or the text view
  bool multi_line = false;
  unsigned version = ~0u;
  bool filling = false;  // the program sets the text: no "textchanged"
  bool grabbing = false;  // the window gives the text the keyboard: no focus report
  RECT pos;
  bool shown = false;
  GtkCssProvider* style = nullptr;
  std::string css;
};

namespace {

void Report(EditHost* host, DisplayEvent::Kind kind, std::wstring text = {}) {
  auto event = std::make_unique<DisplayEvent>();
  event->kind = kind;
  event->control = host->control;
  event->text = std::move(text);
  event->keyboard_moves = KeyboardMoves();
  plat::PostObject(host->hwnd, kMsgDisplayEvent, 0, std::move(event));
}

std::string TextOf(EditHost* host) {
  if (!host->multi_line) return gtk_entry_get_text(GTK_ENTRY(host->text));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(host->text));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string copy = text;
  g_free(text);
  return copy;
}

void OnChanged(gpointer, EditHost* host) {
  if (!host->filling) Report(host, DisplayEvent::EditText, plat::Utf8ToWide(TextOf(host)));
}

void OnActivate(GtkEntry*, EditHost* host) { Report(host, DisplayEvent::EditReturn); }

// A person clicked into the text: the window's focus follows. The window's own grab is not
// reported: by the time the report arrived its focus may have moved on (a quick second Tab).
gboolean OnFocusIn(GtkWidget*, GdkEvent*, EditHost* host) {
  if (host->grabbing) return FALSE;
  ++KeyboardMoves();
  Report(host, DisplayEvent::EditFocus);
  return FALSE;
}

// Tab leaves the text for the window's next control, as everywhere else in the window.
gboolean OnTextKey(GtkWidget*, GdkEventKey* event, EditHost* host) {
  if (event->keyval != GDK_KEY_Tab && event->keyval != GDK_KEY_ISO_Left_Tab) return FALSE;
  const bool shift = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
  PostFocusInput(host->hwnd, plat::WM_KEYDOWN, plat::VK_TAB, shift ? kKeyShift : 0);
  return TRUE;
}

EditHost* Make(GtkWin* win, CControlUI* control, bool multi_line) {
  auto* host = new EditHost;
  host->hwnd = win->hwnd;
  host->control = control;
  host->multi_line = multi_line;
  if (multi_line) {
    host->text = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(host->text), GTK_WRAP_WORD_CHAR);
    host->outer = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(host->outer), host->text);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(host->text)), "changed",
                     G_CALLBACK(OnChanged), host);
  } else {
    host->text = gtk_entry_new();
    host->outer = host->text;
    gtk_entry_set_has_frame(GTK_ENTRY(host->text), FALSE);
    g_signal_connect(host->text, "changed", G_CALLBACK(OnChanged), host);
    g_signal_connect(host->text, "activate", G_CALLBACK(OnActivate), host);
  }
  g_signal_connect(host->text, "focus-in-event", G_CALLBACK(OnFocusIn), host);
  g_signal_connect(host->text, "key-press-event", G_CALLBACK(OnTextKey), host);
  gtk_widget_set_sensitive(host->outer, win->enabled);
  g_object_set_data(G_OBJECT(host->outer), kNativeControlKey, control);
  gtk_layout_put(GTK_LAYOUT(win->layout), host->outer, 0, 0);
  return host;
}

// A layout gives a widget no less than its smallest size, and a scroller with a scroll bar is
// no lower than the bar: a box lower than that scrolls without a bar, so the widget stays in
// the box (and the clicks below it reach what is drawn there). Measured on the shown widget.
void FitScroller(EditHost* host) {
  GtkScrolledWindow* scroller = GTK_SCROLLED_WINDOW(host->outer);
  gtk_scrolled_window_set_policy(scroller, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  int lowest = 0;
  gtk_widget_get_preferred_height(host->outer, &lowest, nullptr);
  if (lowest > host->pos.Height()) gtk_scrolled_window_set_policy(scroller, GTK_POLICY_NEVER, GTK_POLICY_EXTERNAL);
}

void Fill(EditHost* host, const std::wstring& text) {
  const std::string utf8 = plat::WideToUtf8(text);
  if (TextOf(host) == utf8) return;
  host->filling = true;
  if (host->multi_line) {
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(host->text)), utf8.c_str(), -1);
  } else {
    gtk_entry_set_text(GTK_ENTRY(host->text), utf8.c_str());
    gtk_editable_set_position(GTK_EDITABLE(host->text), -1);
  }
  host->filling = false;
}

// The widget draws the text as the control would: its font, colour and padding (once: on the
// text, not on a scroller around it), on the control's background and the hint it draws while
// the box is empty.
void Style(EditHost* host, CEditUI* edit, CPaintManagerUI* manager) {
  const TFontInfo font = manager->GetFontInfo(edit->GetFont());
  const Colour colour = edit->GetTextColor() ? edit->GetTextColor() : manager->GetDefaultFontColor();
  const RECT padding = edit->GetTextPadding();
  char css[640];
  std::snprintf(css, sizeof(css),
                "* { font-family: \"%s\"; font-size: %dpx; font-weight: %s; color: #%06X; "
                "background-color: transparent; background-image: none; border: none; box-shadow: none; "
                "padding: 0; min-height: 0; } entry, textview { padding: %ldpx %ldpx %ldpx %ldpx; }",
                plat::WideToUtf8(font.name).c_str(), font.size, font.bold ? "bold" : "normal", colour & 0xFFFFFFu,
                static_cast<long>(host->multi_line ? padding.top : 0), static_cast<long>(padding.right),
                static_cast<long>(host->multi_line ? padding.bottom : 0), static_cast<long>(padding.left));
  if (host->css == css) return;
  host->css = css;
  if (!host->style) {
    host->style = gtk_css_provider_new();
    for (GtkWidget* widget : {host->outer, host->text}) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(host->style),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
  }
  gtk_css_provider_load_from_data(host->style, css, -1, nullptr);
}

}  // namespace

void SyncEditHosts(GtkWin* win, CPaintManagerUI* manager) {
  std::lock_guard lock(manager->TreeMutex());
  std::map<CControlUI*, EditHost*> kept;
  for (CControlUI* control : manager->NativeControls()) {
    auto* edit = static_cast<CEditUI*>(control->GetInterface(L"Edit"));
    if (!edit) continue;
    EditHost* host = nullptr;
    const auto it = win->edits.find(control);
    if (it != win->edits.end()) {
      host = it->second;
      win->edits.erase(it);
    } else {
      host = Make(win, control, edit->IsMultiLine());
    }
    kept[control] = host;
    const RECT pos = edit->GetPos();
    Style(host, edit, manager);
    // An empty box stays in place over the hint the control draws (the widget is clear): a
    // click into it is the widget's at once, and what is typed next goes there.
    const bool shown = edit->IsVisible() && !pos.IsEmpty();
    const bool placed = !(pos == host->pos);
    if (placed) {
      host->pos = pos;
      gtk_layout_move(GTK_LAYOUT(win->layout), host->outer, pos.left, pos.top);
      gtk_widget_set_size_request(host->outer, std::max(1, static_cast<int>(pos.Width())),
                                  std::max(1, static_cast<int>(pos.Height())));
    }
    if (shown != host->shown) {
      host->shown = shown;
      // A text hidden while it has the keyboard would leave the window with no focus widget, and
      // GTK would take the next Tab for its own focus chain: the keys go to the window first.
      if (!shown && gtk_widget_has_focus(host->text)) gtk_widget_grab_focus(win->area);
      shown ? gtk_widget_show_all(host->outer) : gtk_widget_hide(host->outer);
      if (shown && host->multi_line) FitScroller(host);
    } else if (placed && shown && host->multi_line) {
      FitScroller(host);
    }
    const unsigned version = edit->GetTextVersion();
    if (version != host->version) {
      host->version = version;
      Fill(host, edit->GetText());
    }
    if (host->multi_line) {
      gtk_text_view_set_editable(GTK_TEXT_VIEW(host->text), !edit->IsReadOnly());
    } else {
      gtk_editable_set_editable(GTK_EDITABLE(host->text), !edit->IsReadOnly());
      gtk_entry_set_visibility(GTK_ENTRY(host->text), !edit->IsPasswordMode());
      gtk_entry_set_max_length(GTK_ENTRY(host->text), static_cast<gint>(std::min<UINT>(edit->GetMaxChar(), 65535)));
    }
  }
  DestroyEditHosts(win);  // what is left lost its control
  win->edits.swap(kept);
}

void FocusEditHost(GtkWin* win, CControlUI* control) {
  win->focus = control;
  const auto it = win->edits.find(control);
  if (it == win->edits.end() || !win->enabled) {
    // Another control has the focus, or the window takes no input: keys go to the window
    // again (which drops them while it is disabled), not to a text.
    if (!gtk_widget_has_focus(win->area)) gtk_widget_grab_focus(win->area);
    return;
  }
  if (gtk_widget_has_focus(it->second->text)) return;
  // An entry keeps its caret where it was instead of selecting everything.
  it->second->grabbing = true;
  if (it->second->multi_line) {
    gtk_widget_grab_focus(it->second->text);
  } else {
    gtk_entry_grab_focus_without_selecting(GTK_ENTRY(it->second->text));
  }
  it->second->grabbing = false;
}

void EnableEditHosts(GtkWin* win, bool enabled) {
  if (win->enabled == enabled) return;
  win->enabled = enabled;
  for (auto& [control, host] : win->edits) {
    if (!enabled && gtk_widget_is_focus(host->text)) gtk_widget_grab_focus(win->area);
    gtk_widget_set_sensitive(host->outer, enabled);
  }
  if (enabled) FocusEditHost(win, win->focus);
}

void DestroyEditHosts(GtkWin* win) {
  for (auto& [control, host] : win->edits) {
    if (win->focus == control) win->focus = nullptr;
    gtk_widget_destroy(host->outer);
    if (host->style) g_object_unref(host->style);
    delete host;
  }
  win->edits.clear();
}

}  // namespace ui
