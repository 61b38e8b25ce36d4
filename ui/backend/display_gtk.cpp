#include "ui/backend/display_gtk.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "ui/backend/display_headless.h"
#include "ui/backend/gtk_window_state.h"
#include "ui/backend/web_view_gtk.h"
#include "ui/core/paint_manager.h"
#include "ui/display/window_frame.h"
#include "ui/windows/display_events.h"

namespace ui {

void OnDisplayThread(std::function<void()> work) {
  // On the display thread the work runs at once. Elsewhere it is always queued: GLib's own
  // "invoke" would run it on the calling thread whenever that thread can take the loop's context,
  // as at start-up before the display thread's loop holds it.
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
        return G_SOURCE_REMOVE;
      },
      heap, nullptr);
}

namespace {

// A screen read-back waiting for the window's next draw.
struct PendingCapture {
  GtkWin* win;
  unsigned after;
  std::string path;
  std::promise<bool>* answer;
};

// A wait for a window's next drawing; the window is looked up again at each look, as it may
// go meanwhile.
struct PendingDraw {
  HWND hwnd;
  unsigned after;
  std::chrono::steady_clock::time_point give_up;
  std::shared_ptr<std::promise<bool>> answer;
};

// A read of a window's native widgets waiting for its next drawing.
struct PendingNatives {
  HWND hwnd;
  unsigned after;
  std::chrono::steady_clock::time_point give_up;
  std::shared_ptr<std::promise<std::vector<NativeWidgetPlace>>> answer;
};

class GtkDisplay : public IDisplay {
 public:
  bool IsDrawn() const override { return true; }

  void WindowCreated(HWND hwnd, HWND owner, DWORD style, DWORD ex_style, const RECT& rect) override {
    if (style & plat::WS_CHILD) {
      const HWND parent = plat::GetParent(hwnd);
      OnDisplayThread([=, this] { MakeChild(hwnd, parent, rect); });
      return;
    }
    OnDisplayThread([=, this] { Make(hwnd, owner, ex_style, rect); });
  }

  void WindowDestroyed(HWND hwnd) override {
    {
      std::lock_guard lock(mutex_);
      managers_.erase(hwnd);
    }
    OnDisplayThread([=, this] {
      const auto it = windows_.find(hwnd);
      if (it == windows_.end()) return;
      GtkWin* win = it->second;
      windows_.erase(it);
      // What waited for the window's drawing runs now and finds it gone.
      for (auto& work : win->after_first_draw) work();
      DestroyEditHosts(win);
      gtk_widget_destroy(win->window);
      if (win->child) g_object_unref(win->window);
      if (win->layered) cairo_surface_destroy(win->layered);
      delete win;
    });
  }

  void DetachManager(HWND hwnd, CPaintManagerUI* manager) override {
    std::lock_guard lock(mutex_);
    const auto it = managers_.find(hwnd);
    if (it != managers_.end() && it->second == manager) managers_.erase(it);
  }

  void AttachManager(HWND hwnd, CPaintManagerUI* manager) override {
    {
      std::lock_guard lock(mutex_);
      managers_[hwnd] = manager;
    }
    Invalidate(hwnd);
  }

  void WindowPlaced(HWND hwnd, const RECT& rect) override {
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (!win) return;
      if (win->child) {
        PlaceChild(win, rect);
        return;
      }
      win->rect = rect;
      gtk_window_move(GTK_WINDOW(win->window), rect.left, rect.top);
      gtk_widget_set_size_request(win->area, std::max(1, static_cast<int>(rect.Width())),
                                  std::max(1, static_cast<int>(rect.Height())));
      gtk_window_resize(GTK_WINDOW(win->window), std::max(1, static_cast<int>(rect.Width())),
                        std::max(1, static_cast<int>(rect.Height())));
      Shape(win);
      gtk_widget_queue_draw(win->area);
    });
  }

  void WindowShown(HWND hwnd, int command) override {
    // What the desktop shows of the window: its title and, with a caption, its frame.
    const DWORD style = GetWindowStyle(hwnd);
    const std::string utf8_title = plat::WideToUtf8(GetDesktopTitle(hwnd));
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (!win) return;
      if (win->child) {
        command == plat::SW_HIDE ? gtk_widget_hide(win->window) : gtk_widget_show(win->window);
        return;
      }
      GtkWindow* window = GTK_WINDOW(win->window);
      switch (command) {
        case plat::SW_HIDE:
          gtk_widget_hide(win->window);
          break;
        case plat::SW_MINIMIZE:
        case plat::SW_SHOWMINIMIZED:
          gtk_window_iconify(window);
          break;
        default:
          if (win->never_shown) break;
          if (!utf8_title.empty()) gtk_window_set_title(window, utf8_title.c_str());
          gtk_window_set_decorated(window, (style & plat::WS_CAPTION) == plat::WS_CAPTION);
          gtk_widget_show_all(win->window);
          gtk_window_move(window, win->rect.left, win->rect.top);
          // Shown is shown: a minimised window comes back, and it comes to the front unless
          // the caller asked it not to.
          gtk_window_deiconify(window);
          if (command != plat::SW_SHOWNA && command != plat::SW_SHOWNOACTIVATE && !win->layered_style) {
            gtk_window_present(window);
          }
          if (command == plat::SW_MAXIMIZE) {
            AskMaximised(win, true);
          } else if (command == plat::SW_RESTORE || command == plat::SW_SHOWNORMAL) {
            AskMaximised(win, false);
          }
          break;
      }
    });
  }

  void SetTitle(HWND hwnd, const std::wstring& title) override {
    const std::string utf8 = plat::WideToUtf8(title);
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (win && !win->child && !utf8.empty()) gtk_window_set_title(GTK_WINDOW(win->window), utf8.c_str());
    });
  }

  // Only the desktop's hint: the window's own input is the layer's (its owner is disabled), and
  // a GTK modal window would take the input of every other window of the display.
  void SetModal(HWND hwnd, bool modal) override {
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      GdkWindow* gdk = win && !win->child ? gtk_widget_get_window(win->window) : nullptr;
      if (gdk) gdk_window_set_modal_hint(gdk, modal);
    });
  }

  void EnabledChanged(HWND hwnd) override {
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (!win) return;
      // The child windows inside it follow it.
      for (const auto& [handle, other] : windows_) {
        if (gtk_widget_get_toplevel(other->window) == gtk_widget_get_toplevel(win->window)) {
          EnableEditHosts(other, TakesInput(other));
        }
      }
    });
  }

  void SetIcon(HWND hwnd, const std::wstring& path) override {
    const std::string file = plat::WideToUtf8(path);
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (win && !win->child) gtk_window_set_icon_from_file(GTK_WINDOW(win->window), file.c_str(), nullptr);
    });
  }

  void Invalidate(HWND hwnd) override {
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (win) gtk_widget_queue_draw(win->area);
    });
  }

  void SetRoundCorner(HWND hwnd, SIZE round) override {
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (!win) return;
      win->round = round;
      Shape(win);
    });
  }

  void SetSizeLimits(HWND hwnd, SIZE min, SIZE max) override {
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (!win || win->child) return;
      GdkGeometry limits{};
      int hints = 0;
      if (min.cx > 0 || min.cy > 0) {
        limits.min_width = std::max(1, static_cast<int>(min.cx));
        limits.min_height = std::max(1, static_cast<int>(min.cy));
        hints |= GDK_HINT_MIN_SIZE;
      }
      if (max.cx > 0 || max.cy > 0) {
        limits.max_width = max.cx > 0 ? static_cast<int>(max.cx) : G_MAXSHORT;
        limits.max_height = max.cy > 0 ? static_cast<int>(max.cy) : G_MAXSHORT;
        hints |= GDK_HINT_MAX_SIZE;
      }
      gtk_window_set_geometry_hints(GTK_WINDOW(win->window), nullptr, &limits, static_cast<GdkWindowHints>(hints));
    });
  }

  void SetLayeredImage(HWND hwnd, cairo_surface_t* image) override {
    cairo_surface_reference(image);
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (!win) {
        cairo_surface_destroy(image);
        return;
      }
      if (win->layered) cairo_surface_destroy(win->layered);
      win->layered = image;
      gtk_widget_queue_draw(win->area);
    });
  }

  void FocusChanged(HWND hwnd, CControlUI* control) override {
    const HandledInput input = InputBeingHandled();
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (!win) return;
      // The answer to a press or Tab the person has gone past: the keyboard stays where the
      // person put it since.
      if (input.hwnd == hwnd && input.keyboard_moves != KeyboardMoves()) {
        win->focus = control;
        return;
      }
      FocusEditHost(win, control);
    });
  }

  void ShowToolTip(HWND hwnd, const std::wstring& text) override {
    const std::string utf8 = plat::WideToUtf8(text);
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (win) gtk_widget_set_tooltip_text(win->area, utf8.empty() ? nullptr : utf8.c_str());
    });
  }

  void SetCursor(HWND hwnd, Cursor cursor) override {
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      GdkWindow* gdk = win ? gtk_widget_get_window(win->area) : nullptr;
      if (!gdk) return;
      GdkCursor* look = gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor == Cursor::kHand ? "pointer" : "default");
      gdk_window_set_cursor(gdk, look);
      if (look) g_object_unref(look);
    });
  }

  explicit GtkDisplay(RECT work_area) : work_area_(work_area) {}

  RECT GetWorkArea() override { return work_area_; }

  std::unique_ptr<IWebView> CreateWebView(HWND hwnd, CWebBrowserUI* control) override {
    return CreateWebKitView(hwnd, control);
  }

  GtkWin* Find(HWND hwnd) {
    const auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
  }

  bool Capture(HWND hwnd, const std::string& path) {
    std::promise<bool> answer;
    OnDisplayThread([&] {
      GtkWin* win = Find(hwnd);
      if (!win || !gtk_widget_get_visible(win->window)) {
        answer.set_value(false);
        return;
      }
      // Read the screen back once the window drew again.
      gtk_widget_queue_draw(win->area);
      g_timeout_add(10, &GtkDisplay::TryCapture,
                    new PendingCapture{win, win->frames, path, &answer});
    });
    return answer.get_future().get();
  }

  bool WaitForDraw(HWND hwnd, std::chrono::milliseconds limit) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> drawn = answer->get_future();
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (!win || !gtk_widget_get_mapped(win->area)) {
        answer->set_value(false);
        return;
      }
      gtk_widget_queue_draw(win->area);
      g_timeout_add(10, &GtkDisplay::TryDrawn,
                    new PendingDraw{hwnd, win->frames, std::chrono::steady_clock::now() + limit, answer});
    });
    return drawn.wait_for(limit + std::chrono::seconds(1)) == std::future_status::ready && drawn.get();
  }

  // Read once the window drew again: GTK gives its widgets their place before it draws.
  std::vector<NativeWidgetPlace> NativeWidgets(HWND hwnd, std::chrono::milliseconds limit) {
    auto answer = std::make_shared<std::promise<std::vector<NativeWidgetPlace>>>();
    std::future<std::vector<NativeWidgetPlace>> places = answer->get_future();
    OnDisplayThread([=, this] {
      GtkWin* win = Find(hwnd);
      if (!win || !gtk_widget_get_mapped(win->area)) {
        answer->set_value(PlacedNatives(win));
        return;
      }
      gtk_widget_queue_draw(win->area);
      g_timeout_add(10, &GtkDisplay::TryNatives,
                    new PendingNatives{hwnd, win->frames, std::chrono::steady_clock::now() + limit, answer});
    });
    if (places.wait_for(limit + std::chrono::seconds(1)) != std::future_status::ready) return {};
    return places.get();
  }

  // A widget put into the layout while the window drew gets its place at the next drawing.
  static gboolean TryNatives(gpointer data) {
    auto* pending = static_cast<PendingNatives*>(data);
    GtkWin* win = Instance()->Find(pending->hwnd);
    const bool drew = win && win->frames != pending->after;
    if (win && (!drew || !AllPlaced(win)) && std::chrono::steady_clock::now() < pending->give_up) {
      if (drew) {
        pending->after = win->frames;
        gtk_widget_queue_draw(win->area);
      }
      return G_SOURCE_CONTINUE;
    }
    pending->answer->set_value(PlacedNatives(win));
    delete pending;
    return G_SOURCE_REMOVE;
  }

  // GTK's allocation of a widget it has not placed yet.
  static bool Unplaced(const GtkAllocation& at) { return at.x == -1 && at.y == -1 && at.width == 1 && at.height == 1; }

  static bool AllPlaced(GtkWin* win) {
    bool placed = true;
    GList* children = gtk_container_get_children(GTK_CONTAINER(win->layout));
    for (GList* it = children; it; it = it->next) {
      GtkWidget* widget = GTK_WIDGET(it->data);
      GtkAllocation at;
      gtk_widget_get_allocation(widget, &at);
      if (g_object_get_data(G_OBJECT(widget), kNativeControlKey) && gtk_widget_get_mapped(widget) && Unplaced(at)) {
        placed = false;
      }
    }
    g_list_free(children);
    return placed;
  }

  // The mapped native widgets of the window's layout and their allocations.
  static std::vector<NativeWidgetPlace> PlacedNatives(GtkWin* win) {
    std::vector<NativeWidgetPlace> shown;
    if (!win) return shown;
    GList* children = gtk_container_get_children(GTK_CONTAINER(win->layout));
    for (GList* it = children; it; it = it->next) {
      GtkWidget* widget = GTK_WIDGET(it->data);
      auto* control = static_cast<CControlUI*>(g_object_get_data(G_OBJECT(widget), kNativeControlKey));
      if (!control || !gtk_widget_get_mapped(widget)) continue;
      GtkAllocation at;
      gtk_widget_get_allocation(widget, &at);
      shown.push_back({control, RECT{at.x, at.y, at.x + at.width, at.y + at.height}});
    }
    g_list_free(children);
    return shown;
  }

  static gboolean TryDrawn(gpointer data) {
    auto* pending = static_cast<PendingDraw*>(data);
    GtkWin* win = Instance()->Find(pending->hwnd);
    const bool drew = win && win->frames != pending->after;
    if (!drew && win && std::chrono::steady_clock::now() < pending->give_up) return G_SOURCE_CONTINUE;
    // What the window drew has reached the X server.
    if (drew) gdk_display_sync(gdk_display_get_default());
    pending->answer->set_value(drew);
    delete pending;
    return G_SOURCE_REMOVE;
  }

  static gboolean TryCapture(gpointer data) {
    auto* pending = static_cast<PendingCapture*>(data);
    if (pending->win->frames == pending->after) return G_SOURCE_CONTINUE;
    gdk_display_sync(gdk_display_get_default());
    const RECT& rect = pending->win->rect;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.left,
                                                   rect.top, rect.Width(), rect.Height());
    const bool saved =
        pixbuf && gdk_pixbuf_save(pixbuf, pending->path.c_str(), "png", nullptr, nullptr);
    if (pixbuf) g_object_unref(pixbuf);
    pending->answer->set_value(saved);
    delete pending;
    return G_SOURCE_REMOVE;
  }

  // The top-level window the window is in (display thread), or null.
  GtkWin* TopOf(GtkWin* win) {
    if (!win->child) return win;
    GtkWidget* top = gtk_widget_get_toplevel(win->window);
    for (const auto& [handle, other] : windows_) {
      if (!other->child && other->window == top) return other;
    }
    return nullptr;
  }

  void AfterFirstDraw(GtkWin* win, std::function<void()> work) {
    GtkWin* top = TopOf(win);
    if (!top || top->frames > 0 || !gtk_widget_get_visible(top->window)) {
      work();
      return;
    }
    top->after_first_draw.push_back(std::move(work));
    if (top->after_first_draw.size() > 1) return;
    // A window that is never drawn (no window manager maps it) holds the work back no longer.
    g_timeout_add(kFirstDrawWaitMs, &GtkDisplay::RunAfterFirstDraw, top->hwnd);
  }

  static gboolean RunAfterFirstDraw(gpointer hwnd) {
    GtkWin* win = Instance()->Find(static_cast<HWND>(hwnd));
    if (!win) return G_SOURCE_REMOVE;
    std::vector<std::function<void()>> works;
    works.swap(win->after_first_draw);
    for (auto& work : works) work();
    return G_SOURCE_REMOVE;
  }

 private:
  static void Shape(GtkWin* win) {
    if (win->child) return;
    GdkWindow* gdk = gtk_widget_get_window(win->window);
    if (!gdk) return;
    if (win->round.cx <= 0 || win->round.cy <= 0) {
      gdk_window_shape_combine_region(gdk, nullptr, 0, 0);
      return;
    }
    // Rows of the rounded rectangle, as a window region is.
    const int width = win->rect.Width();
    const int height = win->rect.Height();
    const double r = std::min(win->round.cx, win->round.cy) / 2.0;
    cairo_region_t* region = cairo_region_create();
    for (int y = 0; y < height; ++y) {
      double inset = 0;
      const double dy = y < r ? r - y - 0.5 : (y >= height - r ? y - (height - r) + 0.5 : 0);
      if (dy > 0) inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
      const int left = static_cast<int>(inset + 0.5);
      cairo_rectangle_int_t row{left, y, std::max(0, width - 2 * left), 1};
      cairo_region_union_rectangle(region, &row);
    }
    gdk_window_shape_combine_region(gdk, region, 0, 0);
    cairo_region_destroy(region);
  }

  void Make(HWND hwnd, HWND owner, DWORD ex_style, const RECT& rect) {
    auto* win = new GtkWin;
    win->hwnd = hwnd;
    win->rect = rect;
    win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(win->window);
    gtk_window_set_decorated(window, FALSE);
    gtk_widget_set_app_paintable(win->window, TRUE);
    // An owned window belongs to its owner's top-level window (a page's is the frame's): the
    // desktop keeps it above that window, minimises it with it and lets it not drop behind.
    // A shadow stays a picture under its dialog.
    GtkWin* owner_win = owner ? Find(owner) : nullptr;
    if (owner_win && !(ex_style & plat::WS_EX_LAYERED)) {
      gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
      gtk_window_set_transient_for(window, TopWindow(owner_win));
    }
    if (ex_style & plat::WS_EX_LAYERED) {
      win->layered_style = true;
      GdkScreen* screen = gtk_widget_get_screen(win->window);
      GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
      if (visual && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(win->window, visual);
      } else {
        win->never_shown = true;
      }
      gtk_window_set_accept_focus(window, FALSE);
      gtk_window_set_skip_taskbar_hint(window, TRUE);
      gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
      gtk_widget_set_sensitive(win->window, FALSE);
    }
    gtk_window_move(window, rect.left, rect.top);
    gtk_window_set_default_size(window, std::max(1, static_cast<int>(rect.Width())),
                                std::max(1, static_cast<int>(rect.Height())));
    win->area = NewArea(rect);
    win->layout = NewLayout();
    gtk_layout_put(GTK_LAYOUT(win->layout), win->area, 0, 0);
    gtk_container_add(GTK_CONTAINER(win->window), win->layout);
    ConnectArea(win);
    g_signal_connect(win->window, "configure-event", G_CALLBACK(&GtkDisplay::OnConfigure), win);
    g_signal_connect(win->window, "delete-event", G_CALLBACK(&GtkDisplay::OnDelete), win);
    g_signal_connect(win->window, "window-state-event", G_CALLBACK(&GtkDisplay::OnWindowState), win);
    gtk_widget_realize(win->window);
    windows_[hwnd] = win;
    Shape(win);
  }

  // The top-level GTK window a window is in (a child's is its parent's).
  static GtkWindow* TopWindow(GtkWin* win) { return GTK_WINDOW(gtk_widget_get_toplevel(win->window)); }

  // What a window's drawing area, native widgets and child windows sit in. A layout, unlike a
  // fixed, asks for no room for what it holds: child windows are clipped by their parent and
  // never hold it at a larger size, as with native windows.
  static GtkWidget* NewLayout() { return gtk_layout_new(nullptr, nullptr); }

  static GtkWidget* NewArea(const RECT& rect) {
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, std::max(1, static_cast<int>(rect.Width())),
                                std::max(1, static_cast<int>(rect.Height())));
    gtk_widget_set_can_focus(area, TRUE);
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK);
    return area;
  }

  static void ConnectArea(GtkWin* win) {
    g_signal_connect(win->area, "draw", G_CALLBACK(&GtkDisplay::OnDraw), win);
    g_signal_connect(win->area, "button-press-event", G_CALLBACK(&GtkDisplay::OnButton), win);
    g_signal_connect(win->area, "button-release-event", G_CALLBACK(&GtkDisplay::OnButton), win);
    g_signal_connect(win->area, "motion-notify-event", G_CALLBACK(&GtkDisplay::OnMotion), win);
    g_signal_connect(win->area, "leave-notify-event", G_CALLBACK(&GtkDisplay::OnLeave), win);
    g_signal_connect(win->area, "scroll-event", G_CALLBACK(&GtkDisplay::OnScroll), win);
    g_signal_connect(win->area, "key-press-event", G_CALLBACK(&GtkDisplay::OnKey), win);
  }

  // A child window: a container with its own GDK window in the parent's layout, hidden until
  // shown, and left alone by the parent's "show all".
  void MakeChild(HWND hwnd, HWND parent, const RECT& rect) {
    GtkWin* owner = Find(parent);
    if (!owner) return;
    auto* win = new GtkWin;
    win->hwnd = hwnd;
    win->rect = rect;
    win->child = true;
    win->window = gtk_event_box_new();
    g_object_ref(win->window);
    gtk_widget_set_no_show_all(win->window, TRUE);
    win->layout = NewLayout();
    win->area = NewArea(rect);
    SizeChild(win, rect);
    gtk_layout_put(GTK_LAYOUT(win->layout), win->area, 0, 0);
    gtk_container_add(GTK_CONTAINER(win->window), win->layout);
    gtk_widget_show(win->area);
    gtk_widget_show(win->layout);
    ConnectArea(win);
    gtk_layout_put(GTK_LAYOUT(owner->layout), win->window, rect.left, rect.top);
    win->enabled = TakesInput(win);
    windows_[hwnd] = win;
  }

  void PlaceChild(GtkWin* win, const RECT& rect) {
    win->rect = rect;
    GtkWidget* parent = gtk_widget_get_parent(win->window);
    if (parent) gtk_layout_move(GTK_LAYOUT(parent), win->window, rect.left, rect.top);
    SizeChild(win, rect);
    gtk_widget_queue_draw(win->area);
  }

  // A layout asks for no room of its own: a child window's size is set on it.
  static void SizeChild(GtkWin* win, const RECT& rect) {
    const int width = std::max(1, static_cast<int>(rect.Width()));
    const int height = std::max(1, static_cast<int>(rect.Height()));
    gtk_widget_set_size_request(win->window, width, height);
    gtk_widget_set_size_request(win->area, width, height);
  }

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, GtkWin* win) {
    ++win->frames;
    // What waited for this drawing runs once it is on the screen.
    if (!win->after_first_draw.empty()) g_idle_add(&GtkDisplay::RunAfterFirstDraw, win->hwnd);
    if (win->layered) {
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, win->layered, 0, 0);
      cairo_paint(cr);
      return TRUE;
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The manager stays while it draws: a window's owner waits here before freeing it.
    GtkDisplay* self = Instance();
    std::lock_guard lock(self->mutex_);
    const auto it = self->managers_.find(win->hwnd);
    if (it != self->managers_.end()) {
      CPaintManagerUI* manager = it->second;
      double x1 = 0;
      double y1 = 0;
      double x2 = 0;
      double y2 = 0;
      cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
      manager->Paint(cr, RECT{static_cast<plat::LONG>(x1), static_cast<plat::LONG>(y1),
                              static_cast<plat::LONG>(x2), static_cast<plat::LONG>(y2)});
      SyncEditHosts(win, manager);
    }
    return TRUE;
  }

  static LPARAM ClientPoint(double x, double y) {
    return plat::MAKELPARAM(static_cast<int>(x), static_cast<int>(y));
  }

  // A disabled window (the owner of a modal dialog) takes no pointer or key input, nor do the
  // child windows inside it.
  static bool TakesInput(const GtkWin* win) {
    for (HWND hwnd = win->hwnd; hwnd; hwnd = plat::GetParent(hwnd)) {
      if (!IsWindowEnabled(hwnd)) return false;
    }
    return true;
  }

  // GDK reports a double click's second press as a press and then a double press (the next
  // event in its queue); a window gets it once, as the double click alone.
  static bool FollowedByDoublePress() {
    GdkEvent* next = gdk_event_peek();
    const bool twice = next != nullptr && next->type == GDK_2BUTTON_PRESS;
    if (next != nullptr) gdk_event_free(next);
    return twice;
  }

  static gboolean OnButton(GtkWidget* widget, GdkEventButton* event, GtkWin* win) {
    if (event->type == GDK_3BUTTON_PRESS || !TakesInput(win)) return TRUE;
    if (event->type == GDK_BUTTON_PRESS && FollowedByDoublePress()) return TRUE;
    const LPARAM at = ClientPoint(event->x, event->y);
    if (event->button == 3) {
      if (event->type == GDK_BUTTON_PRESS) plat::PostMessage(win->hwnd, plat::WM_RBUTTONDOWN, 0, at);
      return TRUE;
    }
    if (event->button != 1) return TRUE;
    if (event->type == GDK_BUTTON_RELEASE) {
      plat::PostMessage(win->hwnd, plat::WM_LBUTTONUP, 0, at);
      return TRUE;
    }
    gtk_widget_grab_focus(widget);
    ++KeyboardMoves();
    // The window decides what the point is, as with a non-client hit test.
    plat::DWORD_PTR hit = plat::HTCLIENT;
    const LPARAM screen = plat::MAKELPARAM(static_cast<int>(event->x_root),
                                           static_cast<int>(event->y_root));
    if (!plat::SendMessageTimeout(win->hwnd, plat::WM_NCHITTEST, 0, screen, plat::SMTO_NORMAL,
                                  500, &hit)) {
      hit = plat::HTCLIENT;
    }
    const bool twice = event->type == GDK_2BUTTON_PRESS;
    if (static_cast<LRESULT>(hit) == plat::HTCAPTION) {
      if (twice) {
        plat::PostMessage(win->hwnd, plat::WM_NCLBUTTONDBLCLK, plat::HTCAPTION, screen);
      } else {
        gtk_window_begin_move_drag(TopWindow(win), 1, static_cast<int>(event->x_root),
                                   static_cast<int>(event->y_root), event->time);
      }
      return TRUE;
    }
    // A plain table: nothing for the exit's destructors to take from under a late click.
    static constexpr std::pair<LRESULT, GdkWindowEdge> kEdges[] = {
        {plat::HTLEFT, GDK_WINDOW_EDGE_WEST},         {plat::HTRIGHT, GDK_WINDOW_EDGE_EAST},
        {plat::HTTOP, GDK_WINDOW_EDGE_NORTH},         {plat::HTBOTTOM, GDK_WINDOW_EDGE_SOUTH},
        {plat::HTTOPLEFT, GDK_WINDOW_EDGE_NORTH_WEST}, {plat::HTTOPRIGHT, GDK_WINDOW_EDGE_NORTH_EAST},
        {plat::HTBOTTOMLEFT, GDK_WINDOW_EDGE_SOUTH_WEST},
        {plat::HTBOTTOMRIGHT, GDK_WINDOW_EDGE_SOUTH_EAST}};
    for (const auto& [edge_hit, edge] : kEdges) {
      if (edge_hit != static_cast<LRESULT>(hit)) continue;
      gtk_window_begin_resize_drag(TopWindow(win), edge, 1, static_cast<int>(event->x_root),
                                   static_cast<int>(event->y_root), event->time);
      return TRUE;
    }
    PostFocusInput(win->hwnd, twice ? plat::WM_LBUTTONDBLCLK : plat::WM_LBUTTONDOWN, 0, at);
    return TRUE;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, GtkWin* win) {
    if (!TakesInput(win)) return TRUE;
    const WPARAM buttons = (event->state & GDK_BUTTON1_MASK) ? plat::MK_LBUTTON : 0;
    plat::PostMessage(win->hwnd, plat::WM_MOUSEMOVE, buttons, ClientPoint(event->x, event->y));
    return TRUE;
  }

  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, GtkWin* win) {
    plat::PostMessage(win->hwnd, plat::WM_MOUSELEAVE, 0, 0);
    return TRUE;
  }

  static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, GtkWin* win) {
    if (!TakesInput(win)) return TRUE;
    int delta = 0;
    if (event->direction == GDK_SCROLL_UP) delta = plat::WHEEL_DELTA;
    if (event->direction == GDK_SCROLL_DOWN) delta = -plat::WHEEL_DELTA;
    if (event->direction == GDK_SCROLL_SMOOTH) {
      delta = event->delta_y < 0 ? plat::WHEEL_DELTA : (event->delta_y > 0 ? -plat::WHEEL_DELTA : 0);
    }
    if (delta == 0) return TRUE;
    plat::PostMessage(win->hwnd, plat::WM_MOUSEWHEEL,
                      static_cast<WPARAM>(static_cast<plat::WORD>(delta)) << 16,
                      ClientPoint(event->x, event->y));
    return TRUE;
  }

  static gboolean OnKey(GtkWidget*, GdkEventKey* event, GtkWin* win) {
    if (!TakesInput(win)) return TRUE;
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
      plat::PostMessage(win->hwnd, plat::WM_KEYDOWN, plat::VK_RETURN, 0);
      plat::PostMessage(win->hwnd, plat::WM_CHAR, L'\r', 0);
    } else if (event->keyval == GDK_KEY_BackSpace) {
      plat::PostMessage(win->hwnd, plat::WM_CHAR, L'\b', 0);
    } else if (event->keyval == GDK_KEY_Escape) {
      plat::PostMessage(win->hwnd, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    } else if (event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab) {
      const bool shift = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
      PostFocusInput(win->hwnd, plat::WM_KEYDOWN, plat::VK_TAB, shift ? kKeyShift : 0);
    } else if (event->keyval == GDK_KEY_space) {
      plat::PostMessage(win->hwnd, plat::WM_KEYDOWN, L' ', 0);
      plat::PostMessage(win->hwnd, plat::WM_CHAR, L' ', 0);
    } else if (const gunichar c = gdk_keyval_to_unicode(event->keyval); c >= 0x20) {
      plat::PostMessage(win->hwnd, plat::WM_CHAR, c, 0);
    }
    return TRUE;
  }

  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, GtkWin* win) {
    const RECT rect{event->x, event->y, event->x + event->width, event->y + event->height};
    if (rect == win->rect) return FALSE;
    win->rect = rect;
    auto placed = std::make_unique<DisplayEvent>();
    placed->kind = DisplayEvent::Placed;
    placed->rect = rect;
    plat::PostObject(win->hwnd, kMsgDisplayEvent, 0, std::move(placed));
    return FALSE;
  }

  // The desktop knows a maximised window as one: it keeps it there and restores it.
  static void AskMaximised(GtkWin* win, bool maximised) {
    if (win->asked_maximised == maximised) return;
    win->asked_maximised = maximised;
    ++win->maximise_asks_pending;
    maximised ? gtk_window_maximize(GTK_WINDOW(win->window)) : gtk_window_unmaximize(GTK_WINDOW(win->window));
  }

  // The desktop minimised, maximised or restored the window (its own calls come back here too).
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, GtkWin* win) {
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
      auto changed = std::make_unique<DisplayEvent>();
      changed->kind = DisplayEvent::Iconic;
      changed->iconic = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      plat::PostObject(win->hwnd, kMsgDisplayEvent, 0, std::move(changed));
    }
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && win->maximise_asks_pending > 0) {
      --win->maximise_asks_pending;
    } else if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
      win->asked_maximised = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
      auto changed = std::make_unique<DisplayEvent>();
      changed->kind = DisplayEvent::Zoomed;
      changed->zoomed = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
      plat::PostObject(win->hwnd, kMsgDisplayEvent, 0, std::move(changed));
    }
    return FALSE;
  }

  // The desktop's close (the title bar's button, Alt+F4) does not reach a disabled window.
  static gboolean OnDelete(GtkWidget*, GdkEvent*, GtkWin* win) {
    if (TakesInput(win)) plat::PostMessage(win->hwnd, plat::WM_CLOSE, 0, 0);
    return TRUE;
  }

 public:
  static GtkDisplay*& Instance() {
    static GtkDisplay* instance = nullptr;
    return instance;
  }

 private:
  std::mutex mutex_;
  std::map<HWND, CPaintManagerUI*> managers_;  // guarded by mutex_
  std::map<HWND, GtkWin*> windows_;            // display thread only
  const RECT work_area_;
};

// The layouts are made for a screen of at least this many pixels (the main frame's size).
constexpr int kLayoutWidth = 980;
constexpr int kLayoutHeight = 620;

// How long a read of a window's native widgets waits for the display thread.
constexpr std::chrono::seconds kNativeWidgetsLimit{10};

// How long the exit waits for the display loop to end.
constexpr std::chrono::seconds kDisplayEndLimit{10};

GdkMonitor* MainMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

// The work area in the display's units. A scale (GDK_SCALE) at which the layouts do not fit
// the screen is lowered until they do, so no window runs off the screen.
GdkRectangle FittingWorkArea() {
  GdkRectangle area{0, 0, 1024, 768};
  GdkMonitor* monitor = MainMonitor();
  if (!monitor) return area;
  gdk_monitor_get_workarea(monitor, &area);
  GdkDisplay* display = gdk_display_get_default();
  const int scale = gdk_monitor_get_scale_factor(monitor);
  int fitting = scale;
  while (fitting > 1 && (kLayoutWidth * fitting > area.width * scale || kLayoutHeight * fitting > area.height * scale)) {
    --fitting;
  }
  if (fitting != scale && GDK_IS_X11_DISPLAY(display)) {
    gdk_x11_display_set_window_scale(display, fitting);
    gdk_monitor_get_workarea(monitor, &area);
  }
  return area;
}

}  // namespace

IDisplay* CreateGtkDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return nullptr;
  // The display thread answers with the work area once GTK runs, or false.
  std::promise<std::pair<bool, RECT>> opened;
  // Kept past the static destructors: the display thread waits on it after its loop ended.
  static auto* loop_ended = new std::promise<void>;
  static std::thread display_thread;
  display_thread = std::thread([&opened] {
    if (!gtk_init_check(nullptr, nullptr)) {
      opened.set_value({false, RECT{}});
      return;
    }
    const GdkRectangle area = FittingWorkArea();
    opened.set_value({true, RECT{area.x, area.y, area.x + area.width, area.y + area.height}});
    gtk_main();
    // The thread stays until the process ends: a thread of the web engine that ends runs its
    // clean-up, which waits for the engine's own threads, which wait for this thread's loop.
    loop_ended->set_value();
    for (;;) pause();
  });
  const auto [ok, work_area] = opened.get_future().get();
  if (!ok) {
    display_thread.join();
    return nullptr;
  }
  // The display loop ends before the process unloads the libraries it runs in. A display still
  // at work after the bound (a web engine loading its graphics libraries on a loaded machine
  // takes that long) must not keep the process from ending, nor see the destructors and library
  // unloading of the rest of the exit run beside it: the process then ends at once, with its status.
  static const std::future<void> display_ended = loop_ended->get_future();
  on_exit(
      [](int status, void*) {
        OnDisplayThread([] { gtk_main_quit(); });
        if (display_ended.wait_for(kDisplayEndLimit) != std::future_status::ready) {
          std::fflush(nullptr);
          _exit(status);
        }
        display_thread.detach();
      },
      nullptr);
  GtkDisplay::Instance() = new GtkDisplay(work_area);
  return GtkDisplay::Instance();
}

GtkWin* FindGtkWin(HWND hwnd) { return GtkDisplay::Instance()->Find(hwnd); }

void AfterFirstDraw(GtkWin* win, std::function<void()> work) { GtkDisplay::Instance()->AfterFirstDraw(win, std::move(work)); }

unsigned& KeyboardMoves() {
  static unsigned moves = 0;
  return moves;
}

void PostFocusInput(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto input = std::make_unique<DisplayEvent>();
  input->kind = DisplayEvent::Input;
  input->message = message;
  input->wparam = wparam;
  input->lparam = lparam;
  input->keyboard_moves = KeyboardMoves();
  plat::PostObject(hwnd, kMsgDisplayEvent, 0, std::move(input));
}

bool CaptureWindowImage(HWND hwnd, const std::string& png_path) {
  if (!Display().IsDrawn()) return false;
  return GtkDisplay::Instance()->Capture(hwnd, png_path);
}

bool WaitForWindowDrawn(HWND hwnd, plat::DWORD limit_ms) {
  if (!Display().IsDrawn()) return false;
  return GtkDisplay::Instance()->WaitForDraw(hwnd, std::chrono::milliseconds(limit_ms));
}

std::vector<NativeWidgetPlace> ShownNativeWidgets(HWND hwnd) {
  if (!Display().IsDrawn()) return {};
  return GtkDisplay::Instance()->NativeWidgets(hwnd, kNativeWidgetsLimit);
}

}  // namespace ui
