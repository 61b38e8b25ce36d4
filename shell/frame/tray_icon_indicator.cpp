// The tray icon on the desktop's StatusNotifier (libayatana-appindicator3). Its calls run on
// the display thread, where GTK runs; the menu's items post WM_COMMAND to the frame.
#include <atomic>

#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"
#include "platform/window/window.h"
#include "shell/frame/tray_icon.h"
#include "shell/shell_defs.h"
#include "ui/display/display.h"

// After the program's headers: GLib defines TRUE and FALSE as macros.
#include <libayatana-appindicator/app-indicator.h>

namespace {

struct MenuItem {
  const char* label;
  plat::UINT command;
};
constexpr MenuItem kMenu[] = {{"打开Dunmerra", kMenuOpen}, {"退出", kMenuExit}};

// Runs fn on the display thread and waits for it.
template <typename Fn>
void OnDisplay(Fn fn) {
  struct Call {
    Fn* fn;
    std::atomic<bool> done{false};
  } call{&fn};
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        (*c->fn)();
        c->done = true;
        return G_SOURCE_REMOVE;
      },
      &call);
  while (!call.done) g_usleep(1000);
}

// The indicator lives on the session bus and shows only where a StatusNotifier host watches
// (many desktops have none by default); without one there is no icon (and the library's own
// fallback path crashes).
bool HasTrayHost() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 3000,
      nullptr, &error);
  if (error) g_error_free(error);
  gboolean watched = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &watched);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return watched;
}

class IndicatorTrayIcon : public ITrayIcon {
 public:
  ~IndicatorTrayIcon() override { Remove(); }

  bool Add(plat::HWND frame, const std::wstring& tip) override {
    if (indicator_) return true;
    if (!ui::Display().IsDrawn() || !HasTrayHost()) return false;
    frame_ = frame;
    const std::string icon_folder = plat::WideToUtf8(plat::GetProgramFolder() + L"skin/images");
    const std::string title = plat::WideToUtf8(tip);
    OnDisplay([&] {
      indicator_ = app_indicator_new_with_path("quillmate", "tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                               icon_folder.c_str());
      app_indicator_set_title(indicator_, title.c_str());
      GtkWidget* menu = gtk_menu_new();
      for (const MenuItem& item : kMenu) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label);
        g_object_set_data(G_OBJECT(entry), "command", GUINT_TO_POINTER(item.command));
        g_signal_connect(entry, "activate", G_CALLBACK(&IndicatorTrayIcon::OnItem), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
      }
      gtk_widget_show_all(menu);
      app_indicator_set_menu(indicator_, GTK_MENU(menu));
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    });
    return true;
  }

  bool Remove() override {
    if (!indicator_) return false;
    OnDisplay([&] {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
    });
    indicator_ = nullptr;
    return true;
  }

 private:
  static void OnItem(GtkMenuItem* item, gpointer self) {
    const auto command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "command"));
    plat::PostMessage(static_cast<IndicatorTrayIcon*>(self)->frame_, kWmCommand, command, 0);
  }

  AppIndicator* indicator_ = nullptr;
  plat::HWND frame_ = nullptr;
};

}  // namespace

std::unique_ptr<ITrayIcon> CreateDesktopTrayIcon() { return std::make_unique<IndicatorTrayIcon>(); }
