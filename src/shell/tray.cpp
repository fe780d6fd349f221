/*
 * Puts an icon and its menu on the desktop's panel and turns clicks into work for the app.
 * build_tray first asks the session bus whether an icon can be shown, then draws it to a PNG,
 * builds the menu from tray_menu() and only then makes the indicator. The app, the indicator and
 * the balance item stay in file globals, which the click handler and later balance updates read.
 * The two launch entries run as posted jobs and return to the main thread to show the window.
 */
#include "shell/tray.h"

#include <cairo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/data_dir.h"
#include "app/events.h"
#include "app/host.h"
#include "claude/commands.h"
#include "codex/launch.h"
#include "shell/main_window.h"
#include "shell/menus.h"

namespace zevo {
namespace {

// Set before build_tray checks anything, so it stays set when the tray fails. The App must outlive
// the menu.
App* g_app = nullptr;
AppIndicator* g_indicator = nullptr;
GtkWidget* g_balance_item = nullptr;

// The recent errors are Chinese; the library's own (English) text follows as the detail.
std::string detailed(std::string_view what, const GError* error) {
  return error ? fmt::format("{}（{}）", what, error->message) : std::string(what);
}

// A StatusNotifier host must be listening on the session bus, or the icon
// would be shown nowhere.
Status status_notifier_host() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    // The text is copied out before g_clear_error frees the message it is made from.
    std::string text = detailed("连不上会话总线", error);
    g_clear_error(&error);
    return fail(text);
  }
  // Blocks the calling thread for at most 2000 ms. GIO turns a reply of another type than "(b)"
  // into an error, so the g_variant_get below can rely on the type.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string text = detailed("无法询问会话总线", error);
    g_clear_error(&error);
    return fail(text);
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (!owned) return fail("桌面没有显示托盘图标的地方");
  return {};
}

// The glyph: a black "Z" on transparent, 64 x 64, which the panel recolours.
Result<fs::path> write_icon(const fs::path& dir) {
  if (auto made = ensure_private_dir(dir); !made) return fail(made.error());
  fs::path file = dir / "zevo-tray.png";
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_line_width(cr, 9);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Corners at 14 and 50 with a 9 wide round pen cover 9.5 to 54.5, so no stroke is cut at the 64
  // pixel edge.
  cairo_move_to(cr, 14, 14);
  cairo_line_to(cr, 50, 14);
  cairo_line_to(cr, 14, 50);
  cairo_line_to(cr, 50, 50);
  cairo_stroke(cr);
  cairo_destroy(cr);
  // Cairo hands back an error surface instead of null, so a failed creation is reported here too.
  cairo_status_t written = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) return fail(fmt::format("写不了托盘图标（{}）", cairo_status_to_string(written)));
  return file;
}

void on_item(GtkMenuItem*, gpointer data) {
  // The pointer given to g_signal_connect, read as a C string: the id must end in a NUL and
  // outlive the menu.
  std::string_view id = static_cast<const char*>(data);
  if (!g_app) return;
  if (id == "show") {
    show_main_window();
  } else if (id == "quit") {
    gtk_main_quit();
  } else if (id == "codex") {
    App* app = g_app;
    app->post([app] {
      // GTK belongs to the main thread, so the posted job shows the window through the host, and
      // only when the launch returned true.
      if (tray_open_codex(*app) && app->host()) app->host()->run_on_main([] { show_main_window(); });
    });
  } else if (id == "claude") {
    App* app = g_app;
    app->post([app] {
      if (tray_open_claude_code(*app) && app->host()) app->host()->run_on_main([] { show_main_window(); });
    });
  } else if (id == "fix") {
    show_main_window();
    emit_to_main(*g_app, "tray", Json{{"action", "fix"}});
  }
}

}  // namespace

Status build_tray(App& app) {
  g_app = &app;
  // Checked first, so that without a tray no icon is written and no widget is made.
  if (auto host = status_notifier_host(); !host) return host;
  auto icon = write_icon(cache_dir(app));
  if (!icon) return fail(icon.error());
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : tray_menu()) {
    GtkWidget* item = entry.separator() ? gtk_separator_menu_item_new()
                                        : gtk_menu_item_new_with_label(std::string(entry.text).c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    if (!entry.separator()) g_signal_connect(item, "activate", G_CALLBACK(on_item), const_cast<char*>(entry.id.data()));
    if (entry.id == "balance") g_balance_item = item;
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  g_indicator = app_indicator_new("zevo", icon->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(g_indicator, "Zevo API");
  app_indicator_set_menu(g_indicator, GTK_MENU(menu));
  // A new indicator is passive; the panel shows it only once it is active.
  app_indicator_set_status(g_indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

// Asks the bus anew on each call, as the panel can come and go after the tray was built.
bool tray_present() { return g_indicator != nullptr && status_notifier_host().has_value(); }

void set_tray_balance_text(const std::string& text) {
  if (g_balance_item) gtk_menu_item_set_label(GTK_MENU_ITEM(g_balance_item), text.c_str());
}

}  // namespace zevo
