#include "shell/menu_bar.h"

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/events.h"
#include "core/build_settings.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/views.h"

namespace zevo {
namespace {

App* g_app = nullptr;

WebKitWebView* focused_view() {
  GtkWindow* window = shell_views().main_window;
  GtkWidget* focus = window ? gtk_window_get_focus(window) : nullptr;
  return focus && WEBKIT_IS_WEB_VIEW(focus) ? WEBKIT_WEB_VIEW(focus) : shell_views().main;
}

void run_standard(StandardAction action) {
  GtkWindow* window = shell_views().main_window;
  if (!window) return;
  auto edit = [](const char* command) {
    if (WebKitWebView* view = focused_view()) webkit_web_view_execute_editing_command(view, command);
  };
  switch (action) {
    case StandardAction::About:
      gtk_show_about_dialog(window, "program-name", "Zevo API", "version", std::string(kAppVersion).c_str(),
                            "comments", std::string(kProductName).c_str(), nullptr);
      break;
    case StandardAction::Hide: gtk_window_iconify(window); break;
    case StandardAction::Quit: gtk_main_quit(); break;
    case StandardAction::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case StandardAction::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case StandardAction::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case StandardAction::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case StandardAction::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case StandardAction::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case StandardAction::Fullscreen: {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
      bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
      full ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
      break;
    }
    case StandardAction::Minimize: gtk_window_iconify(window); break;
    case StandardAction::Zoom:
      if (gtk_window_get_resizable(window))
        gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
      break;
    case StandardAction::CloseWindow: gtk_window_close(window); break;
    case StandardAction::None: break;
  }
}

void activate(const MenuEntry* entry) {
  if (entry->standard != StandardAction::None) {
    run_standard(entry->standard);
    return;
  }
  auto action = menu_action(entry->id);
  if (!action || !g_app) return;
  show_main_window();
  emit_to_main(*g_app, "menu", Json{{"action", *action}});
}

gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  activate(static_cast<const MenuEntry*>(data));
  return TRUE;
}

// Alt pressed and released on its own shows or hides the menu bar.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  static bool alt_alone = false;
  bool alt = event->keyval == GDK_KEY_Alt_L || event->keyval == GDK_KEY_Alt_R;
  if (event->type == GDK_KEY_PRESS) {
    alt_alone = alt;
  } else if (alt && alt_alone) {
    GtkWidget* bar = GTK_WIDGET(data);
    gtk_widget_set_visible(bar, !gtk_widget_get_visible(bar));
    alt_alone = false;
  }
  return FALSE;
}

}  // namespace

GtkWidget* build_menu_bar(App& app, GtkWindow* window) {
  g_app = &app;
  GtkAccelGroup* accels = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accels);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& menu : app_menus()) {
    GtkWidget* top = gtk_menu_item_new_with_label(std::string(menu.title).c_str());
    GtkWidget* sub = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(sub), accels);
    for (const auto& entry : menu.entries) {
      if (entry.separator()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
      g_signal_connect_swapped(item, "activate", G_CALLBACK(+[](gpointer e) { activate(static_cast<const MenuEntry*>(e)); }),
                               const_cast<MenuEntry*>(&entry));
      if (!entry.accel.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(std::string(entry.accel).c_str(), &key, &mods);
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
        if (!entry.accel_shown_only)
          gtk_accel_group_connect(accels, key, mods, GTK_ACCEL_VISIBLE,
                                  g_cclosure_new(G_CALLBACK(on_accel), const_cast<MenuEntry*>(&entry), nullptr));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(sub), item);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  gtk_widget_show_all(bar);
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_widget_hide(bar);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), bar);
  g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), bar);
  g_object_unref(accels);
  return bar;
}

}  // namespace zevo
