// The shell's windows and web views, by label. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace zevo {

struct ShellViews {
  GtkWindow* main_window = nullptr;
  GtkWidget* content = nullptr;  // the page area, sized by the window's mode
  GtkFixed* layer = nullptr;  // laid over the main view; holds the site and bridge views
  WebKitWebView* main = nullptr;
  WebKitWebView* site = nullptr;
  WebKitWebView* bridge = nullptr;
};

ShellViews& shell_views();

// The view with that label ("main", "site", "bridge"), or null.
WebKitWebView* find_view(std::string_view label);

// The script world of a view's shell scripts: the bridge's own isolated world,
// the page's world for the others (null).
const char* view_world(std::string_view label);

// Destroys the site or bridge view; the main view stays.
void destroy_view(std::string_view label);

// Runs a script in the view's shell world; errors are dropped.
void run_in_view(std::string_view label, const std::string& script);

}  // namespace zevo
