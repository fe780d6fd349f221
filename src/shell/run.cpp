#include "shell/run.h"

#include <cstdlib>
#include <gtk/gtk.h>

#include "app/app.h"
#include "app/commands.h"

namespace zevo {

void run(int argc, char** argv) {
  gtk_init(&argc, &argv);
  static App app;
  register_all_commands(app.commands);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zevo API");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 560);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  std::exit(0);
}

}  // namespace zevo
