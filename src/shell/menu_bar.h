// The window's menu bar. It stays hidden so the page keeps the whole window;
// Alt shows it (and hides it again), and its shortcuts work either way.
#pragma once

#include <gtk/gtk.h>

namespace zevo {

class App;

// Builds the menu bar for the main window and connects its shortcuts.
GtkWidget* build_menu_bar(App& app, GtkWindow* window);

}  // namespace zevo
