#include "shell/run.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/cleanup_worker.h"
#include "app/commands.h"
#include "app/data_dir.h"
#include "app/log.h"
#include "app/moved_from.h"
#include "app/switches.h"
#include "core/build_settings.h"
#include "modelstatus/rounds.h"
#include "relay/codex_parking.h"
#include "relay/start.h"
#include "rules/load.h"
#include "updater/update_check.h"
#include "platform/motion.h"
#include "shell/app_scheme.h"
#include "shell/dev_automation.h"
#include "app/dev_folder.h"
#include "shell/gtk_host.h"
#include "shell/main_thread.h"
#include "shell/main_window.h"
#include "shell/no_downloads.h"
#include "shell/shell_commands.h"
#include "shell/site_session.h"
#include "shell/site_view.h"
#include "shell/tray.h"

namespace zevo {
namespace {

// Follows the desktop's animation switch, which stands for reduced motion.
void track_reduce_motion() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  auto update = [](GtkSettings* s) {
    gboolean animations = TRUE;
    g_object_get(s, "gtk-enable-animations", &animations, nullptr);
    set_reduce_motion(!animations);
  };
  update(settings);
  g_signal_connect(settings, "notify::gtk-enable-animations",
                   G_CALLBACK(+[](GtkSettings* s, GParamSpec*, gpointer data) {
                     reinterpret_cast<void (*)(GtkSettings*)>(data)(s);
                   }),
                   reinterpret_cast<gpointer>(+update));
}

Status setup_app(App& app) {
  set_status_rounds_path(data_dir(app) / "status-rounds.json");
  if (auto made = create_main_window(app); !made) return made;
  if (!demo_mode()) {
    if (auto bridge = create_bridge_view(app); !bridge) return bridge;
  }
  if (auto dir = dev_dir()) start_dev_automation(*dir);
  if (auto tray = build_tray(app); !tray) log_error(app, fmt::format("托盘：{}", tray.error()));
  (void)load_rules(app);  // fills the rules slot before any command needs it
  app.post([&app] { relay_start_task(app); });
  updater_task(app, data_dir(app));
  show_main_if_hidden_later();
  return {};
}

// One running copy per user: a second start shows the first one's window and
// ends. Developer runs with their own data folder stay separate, so tests can
// run side by side. Without a session bus every start runs on its own.
// A copy started by a move into Applications waits instead for the old copy,
// which quits 0.4 s after starting it, to let go of the name.
void claim_single_instance(bool taking_over) {
  if (dev_env("ZEVO_DATA_DIR")) return;
  constexpr int kTakeOverTries = 40;
  constexpr auto kTakeOverPause = std::chrono::milliseconds(250);
  for (int tries = taking_over ? kTakeOverTries : 1;; --tries) {
    GApplication* instance = g_application_new(std::string(kBundleId).c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(instance, nullptr, &error)) {
      g_clear_error(&error);
      g_object_unref(instance);
      return;
    }
    if (!g_application_get_is_remote(instance)) {
      // Kept for the life of the process: it holds the name.
      g_signal_connect(instance, "activate", G_CALLBACK(+[](GApplication*, gpointer) { show_main_window(); }), nullptr);
      return;
    }
    if (tries <= 1) {
      g_application_activate(instance);
      std::exit(0);
    }
    g_object_unref(instance);
    std::this_thread::sleep_for(kTakeOverPause);
  }
}

// Ending the session, `kill` and Ctrl+C quit like the menu's quit, so the
// exit work runs. GLib turns the signals into main-loop events: nothing runs
// inside a signal handler.
void quit_on_signals() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(sig, [](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
}

// The web session outlives restarts, like a browser's.
void keep_cookies(App& app) {
  fs::path dir = data_dir(app);
  if (ensure_private_dir(dir)) use_persistent_cookies((dir / "cookies.sqlite").c_str());
}

}  // namespace

void run(int argc, char** argv) {
  start_moved_from_cleanup(argc, argv);
  const std::vector<std::string> args(argv, argv + argc);
  const bool moved = parse_moved_from(args).has_value();
  gtk_init(&argc, &argv);
  quit_on_signals();
  claim_single_instance(moved);
  static App app;
  register_all_commands(app.commands);
  register_shell_commands(app.commands);
  static GtkHost host;
  app.set_host(&host);
  track_reduce_motion();
  register_app_scheme(webkit_web_context_get_default());
  refuse_downloads(webkit_web_context_get_default());
  keep_cookies(app);
  if (auto ready = setup_app(app); !ready) {
    std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
    std::exit(101);
  }
  gtk_main();
  mark_main_loop_ended();
  park_codex_relay_on_exit(app);  // Codex must not keep pointing at a relay that is gone
  // Tasks still running (bridge calls, downloads, checks) are abandoned with
  // the process: waiting for them, or tearing down what they use, would keep
  // a quitting app around for their whole time-outs.
  std::fflush(nullptr);
  std::_Exit(host.exit_code());
}

}  // namespace zevo
