#include "shell/main_window.h"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the app has its own Status type

#include <atomic>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/events.h"
#include "app/host.h"
#include "app/manifest.h"
#include "app/app_state.h"
#include "app/data_dir.h"
#include "app/switches.h"
#include "codex/config.h"
#include "codex/detect.h"
#include "platform/running_apps.h"
#include "rules/load.h"
#include "rules/lookup.h"
#include "platform/motion.h"
#include "app/dev_folder.h"
#include "shell/ipc.h"
#include "shell/main_thread.h"
#include "shell/menu_bar.h"
#include "shell/no_downloads.h"
#include "shell/load_again.h"
#include "shell/retry_pause.h"
#include "shell/site_view.h"
#include "shell/tray.h"
#include "shell/views.h"
#include "shell/window_geometry.h"

namespace zevo {
namespace {

App* g_app = nullptr;

bool is_app_page(const char* uri) { return uri && url_origin(uri) == std::string(kAppOrigin); }

bool opens_outside(std::string_view uri) {
  for (std::string_view scheme : {"https:", "http:", "mailto:", "tel:"})
    if (uri.starts_with(scheme)) return true;
  return false;
}

// The main view shows only the app's own page. A link meant for a new window
// goes to the user's browser (or mail or phone app); nothing else loads.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return ignore_saved_answer(decision);
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_page(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && uri && opens_outside(uri) &&
      webkit_navigation_action_is_user_gesture(action) && g_app && g_app->host()) {
    (void)g_app->host()->open_url(uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string app_page() { return fmt::format("{}/index.html", kAppOrigin); }

// The app page went with its web process: it loads again and reads the state
// as at start, where no site view shows.
void on_main_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  static RetryPause pause;
  (void)site_hide();
  load_again(view, app_page(), pause.next(RetryPause::Clock::now()));
}

void on_active_changed(GObject* window, GParamSpec*, gpointer) {
  if (!g_app) return;
  Json payload = Json::object();
  payload["focused"] = static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window)));
  emit_to_main(*g_app, "win-focus", payload);
}

void show_background_tip() {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                             "Zevo API 仍在后台运行");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      "Codex 正在使用 Claude 模型，需由 Zevo API 在后台转换，因此关闭窗口后程序仍在运行。\n\n"
      "点系统托盘中的 Zevo API 图标可重新打开窗口；如需完全退出，请在该菜单中选择「退出 Zevo API」。");
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// While the local relay serves a running Codex the app must keep running:
// the window goes to the tray when there is one, else to the task bar.
bool codex_uses_local_relay(App& app) {
  auto home = codex_home();
  if (!home) return false;
  auto state = read_codex_config_state(*home, service_host(rules_in_force(app)->rules.endpoints));
  return state && state->via_local;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  if (!g_app || !relay_running.load() || !codex_pid() || !codex_uses_local_relay(*g_app)) return FALSE;
  GtkWindow* window = GTK_WINDOW(widget);
  if (!tray_present()) {
    gtk_window_iconify(window);
    return TRUE;
  }
  gtk_widget_hide(widget);
  fs::path marker = data_dir(*g_app) / "tray-tip-shown";
  std::error_code ec;
  if (!fs::exists(marker, ec)) {
    if (ensure_private_dir(data_dir(*g_app))) (void)write_private_file(marker, "1");
    show_background_tip();
  }
  return TRUE;
}

std::optional<Rect> work_area_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return Rect{area.x, area.y, area.width, area.height};
}

// Current outer frame and the border the window manager adds around the content.
Rect frame_of(GtkWindow* window, int& extra_w, int& extra_h) {
  int cw = 0, ch = 0;
  gtk_window_get_size(window, &cw, &ch);
  GdkRectangle frame{0, 0, cw, ch};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_frame_extents(gdk, &frame);
  extra_w = std::max(0, frame.width - cw);
  extra_h = std::max(0, frame.height - ch);
  return Rect{frame.x, frame.y, frame.width, frame.height};
}

void apply_size(GtkWindow* window, const WindowMode& mode, int width, int height) {
  GtkWidget* content = shell_views().content;
  if (mode.resizable) {
    gtk_widget_set_size_request(content, mode.min_width, mode.min_height);
    gtk_window_set_resizable(window, TRUE);
  } else {
    gtk_widget_set_size_request(content, width, height);
    gtk_window_set_resizable(window, FALSE);
  }
  gtk_window_resize(window, width, height);
}

struct Animation {
  GtkWindow* window;
  WindowMode mode;
  Rect from, to;  // content sizes, frame positions
  int step = 0;
};
constexpr int kAnimationSteps = 10;

gboolean animate_step(gpointer data) {
  auto* a = static_cast<Animation*>(data);
  ++a->step;
  double t = static_cast<double>(a->step) / kAnimationSteps;
  auto lerp = [t](int x, int y) { return static_cast<int>(x + (y - x) * t); };
  if (a->step >= kAnimationSteps) {
    apply_size(a->window, a->mode, a->to.width, a->to.height);
    gtk_window_move(a->window, a->to.x, a->to.y);
    delete a;
    return G_SOURCE_REMOVE;
  }
  gtk_widget_set_size_request(shell_views().content, -1, -1);
  gtk_window_set_resizable(a->window, TRUE);
  gtk_window_resize(a->window, lerp(a->from.width, a->to.width), lerp(a->from.height, a->to.height));
  gtk_window_move(a->window, lerp(a->from.x, a->to.x), lerp(a->from.y, a->to.y));
  return G_SOURCE_CONTINUE;
}

void fit_main_window(const WindowMode& mode, bool animate) {
  GtkWindow* window = shell_views().main_window;
  if (!window) return;
  int extra_w = 0, extra_h = 0;
  Rect frame = frame_of(window, extra_w, extra_h);
  auto area = work_area_of(window);
  if (!gtk_widget_get_mapped(GTK_WIDGET(window)) && area) {
    // Not on screen yet: its own position means nothing, so it starts centred.
    frame.x = area->x + (area->width - frame.width) / 2;
    frame.y = area->y + (area->height - frame.height) / 2;
  }
  Rect target = fit_frame(frame, mode.width + extra_w, mode.height + extra_h, area);
  if (animate && gtk_widget_get_visible(GTK_WIDGET(window))) {
    int cw = 0, ch = 0;
    gtk_window_get_size(window, &cw, &ch);
    auto* a = new Animation{window, mode, Rect{frame.x, frame.y, cw, ch}, Rect{target.x, target.y, mode.width, mode.height}};
    g_timeout_add(16, animate_step, a);
    return;
  }
  apply_size(window, mode, mode.width, mode.height);
  gtk_window_move(window, target.x, target.y);
}

void write_window_id() {
  auto dir = dev_dir();
  GtkWindow* window = shell_views().main_window;
  if (!dir || !window) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  (void)write_private_file(*dir / "window-id.txt", std::to_string(gdk_x11_window_get_xid(gdk)));
}

}  // namespace

Status create_main_window(App& app) {
  g_app = &app;
  auto& views = shell_views();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Zevo API");
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_box_pack_start(GTK_BOX(box), build_menu_bar(app, GTK_WINDOW(window)), FALSE, FALSE, 0);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_box_pack_start(GTK_BOX(box), overlay, TRUE, TRUE, 0);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, dev_mode());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, "settings", settings,
                                            "web-context", webkit_web_context_get_default(), nullptr));
  g_object_unref(manager);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));

  GtkWidget* layer = gtk_fixed_new();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), layer);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), layer, TRUE);

  views.main_window = GTK_WINDOW(window);
  views.layer = GTK_FIXED(layer);
  views.main = view;
  views.content = overlay;

  attach_ipc(app, view, "main");
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_main_process_ended), nullptr);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  apply_size(GTK_WINDOW(window), *find_window_mode("login"), 400, 560);
  gtk_widget_show_all(box);
  gtk_widget_realize(window);
  webkit_web_view_load_uri(view, app_page().c_str());
  return {};
}

Status set_main_window_mode(std::string_view mode_name, bool animate) {
  std::string name(mode_name);
  return call_on_main<Status>([&]() -> Status {
    if (!shell_views().main_window) return fail("no_window");
    auto mode = find_window_mode(name);
    if (!mode) return fail("unknown_mode");
    bool effective = animate && !reduce_motion_enabled();
    WindowMode chosen = *mode;
    post_to_main([chosen, effective] { fit_main_window(chosen, effective); });
    return {};
  });
}

Status main_window_ready(std::string_view mode) {
  if (auto sized = set_main_window_mode(mode, false); !sized) return sized;
  post_to_main([] {
    GtkWindow* window = shell_views().main_window;
    if (!window) return;
    if (dev_env("ZEVO_DEV_NOFOCUS")) {
      gtk_window_set_focus_on_map(window, FALSE);
      gtk_widget_show(GTK_WIDGET(window));
    } else {
      gtk_widget_show(GTK_WIDGET(window));
      gtk_window_present(window);
    }
    write_window_id();
  });
  return {};
}

void show_main_window() {
  GtkWindow* window = shell_views().main_window;
  if (!window) return;
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

void show_main_if_hidden_later() {
  g_timeout_add(2500, [](gpointer) -> gboolean {
    GtkWindow* window = shell_views().main_window;
    if (window && !gtk_widget_get_visible(GTK_WIDGET(window))) gtk_widget_show(GTK_WIDGET(window));
    return G_SOURCE_REMOVE;
  }, nullptr);
}

}  // namespace zevo
