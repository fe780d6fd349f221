#include "shell/site_view.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/events.h"
#include "app/host.h"
#include "app/manifest.h"
#include "app/site_event.h"
#include "app/site_look.h"
#include "app/site_pages.h"
#include "app/switches.h"
#include "core/embedded.h"
#include "net/bridge.h"
#include "shell/blank_view.h"
#include "shell/bridge_loads.h"
#include "shell/ipc.h"
#include "shell/main_thread.h"
#include "shell/no_downloads.h"
#include "shell/load_again.h"
#include "shell/page_dialogs.h"
#include "shell/retry_pause.h"
#include "shell/views.h"

namespace zevo {
namespace {

App* g_app = nullptr;

// Main thread. The site view is drawn only while it holds a page: until the
// first page commits, and after a load fails, the window's own loading or
// failure text shows instead of a blank box or WebKit's error page.
struct SiteLoad {
  bool wanted = false;  // shown by the page, not hidden since
  bool ready = false;   // the last load committed and did not fail
  std::string asked;    // the address the app loaded, until that load commits or fails
  bool started = false;  // WebKit has reported the load of asked started
} g_site_load;

RetryPause g_site_pause;    // main thread

WebKitWebView* new_view() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, dev_mode());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Only the main view may take the whole screen: a site or bridge page in
  // full screen covers the app, and Escape does not undo it there.
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, "settings", settings,
                                            "web-context", webkit_web_context_get_default(), nullptr));
  g_object_unref(manager);
  g_object_unref(settings);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*) -> gboolean { return TRUE; }), nullptr);
  return view;
}

void add_script(WebKitWebView* view, const std::string& source, const char* world) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void open_outside(const char* uri) {
  if (g_app && g_app->host()) (void)g_app->host()->open_url(uri);
}

// Decided before anything loads, for every frame: the service site loads,
// other https pages the user clicks go to the user's browser, the rest is
// refused. The bridge view never leaves the site.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return ignore_saved_answer(decision);
  bool bridge = data != nullptr;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && take_blank_load(view, uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  SiteNavigation verdict = uri ? site_navigation(uri) : SiteNavigation::Refuse;
  if (verdict == SiteNavigation::Load) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // The site's own pages stay in this view instead of a new window.
      webkit_policy_decision_ignore(decision);
      if (!bridge) webkit_web_view_load_request(view, request);
      return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Only a page the user asked for goes to the browser, just after a real
  // press in the view: WebKit counts a script the shell ran as a gesture too.
  // Embedded frames and scripted redirects elsewhere are just not loaded.
  if (verdict == SiteNavigation::OpenOutside && !bridge && webkit_navigation_action_is_user_gesture(action) &&
      take_site_press())
    open_outside(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string path_of(const char* uri) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!parsed) return "/";
  std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return path.empty() ? "/" : path;
}

// Pointer presses from the window system, which no page can make: they let
// the page's next "open" through (app/site_event.h). The view still gets them.
// Keys do not count: every key typed into a field would let one out.
gboolean on_press(GtkWidget*, GdkEvent*, gpointer) {
  note_site_press();
  return FALSE;
}

// Only the user prints, just after a real press in the view: WebKit lets a
// page print at any time, with a dialog over the app.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return take_site_press() ? FALSE : TRUE; }

// Nobody could answer a password dialog in the bridge view, and the request
// would wait behind it: the page gets the site's answer as it is.
gboolean on_bridge_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The empty page the view gets before it closes is no page of the site.
  if (g_strcmp0(webkit_web_view_get_uri(view), "about:blank") == 0) return;
  if (event == WEBKIT_LOAD_STARTED && !g_site_load.asked.empty()) g_site_load.started = true;
  if (event == WEBKIT_LOAD_COMMITTED) {
    forget_site_press();
    g_site_load.ready = true;
    g_site_load.asked.clear();
    if (g_site_load.wanted) gtk_widget_show(GTK_WIDGET(view));
  }
  if (event != WEBKIT_LOAD_FINISHED || !g_app) return;
  emit_to_main(*g_app, "site-loaded", Json{{"path", path_of(webkit_web_view_get_uri(view))}});
}

std::string site_script() {
  auto script = embedded_file("inject-site.js");
  if (!script) return {};
  return site_page_script(*script, embedded_file("inject-site.css").value_or(""), service_site_origin());
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // Once the app's load has started, whatever fails is that load, under the
  // address it was redirected to too; before, it is the one it replaced.
  if (g_site_load.started || g_site_load.asked == (uri ? uri : "")) g_site_load.asked.clear();
  // A load the view replaced (a new address, a stop) or that the navigation
  // rules turned away (a link sent to the browser) leaves the page as it was.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      error->domain == WEBKIT_POLICY_ERROR)
    return FALSE;
  g_site_load.ready = false;
  g_site_load.asked.clear();
  gtk_widget_hide(GTK_WIDGET(view));
  return TRUE;  // no error page of WebKit's own
}

// Loads the page's address in the site view, unless the app's own load of it
// has not started yet: that load is the one asked for. WebKit, asked again
// before the first load has started, may start neither. Once it has started,
// a new ask loads afresh ("重试" after a load that hangs).
void load_site(WebKitWebView* site, const std::string& url) {
  if (g_site_load.asked == url && !g_site_load.started) return;
  g_site_load.asked = url;
  g_site_load.started = false;
  webkit_web_view_load_uri(site, url.c_str());
}

// Idle with no address while the app's load has neither committed nor failed.
bool site_load_lost(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return !g_site_load.asked.empty() && !webkit_web_view_is_loading(view) && !(uri && *uri);
}

// A load can end that way without ever reaching the page: WebKit does it now
// and then when a new view is asked for a second address before its first load
// has started. It goes idle like that for a moment on its way too, so the page
// is loaded again only if the view is still so a second later.
void on_site_loading(GObject* object, GParamSpec*, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(object);
  if (view != shell_views().site || !site_load_lost(view)) return;
  std::string url = g_site_load.asked;
  auto pause = RetryPause::kFirst + g_site_pause.next(RetryPause::Clock::now());
  load_again(view, url, pause, [view, url] { return g_site_load.asked == url && site_load_lost(view); });
}

// The page went with its web process, leaving its last frame, which answers
// nothing. While the page is wanted it loads again, as the other views do; a
// hidden one is left to the next show, as before.
void on_site_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  if (!g_site_load.wanted) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = !g_site_load.asked.empty() ? g_site_load.asked : uri ? uri : "";
  if (url.empty()) return;
  g_site_load.ready = false;
  gtk_widget_hide(GTK_WIDGET(view));
  load_again(view, url, g_site_pause.next(RetryPause::Clock::now()));
}

int points(double v) { return std::max(1, static_cast<int>(std::lround(v))); }

void place(WebKitWebView* view, const SitePlacement& p) {
  GtkFixed* layer = shell_views().layer;
  int w = points(std::max(p.w, 1.0)), h = points(std::max(p.h, 1.0));
  int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
  if (gtk_widget_get_parent(GTK_WIDGET(view)) == GTK_WIDGET(layer))
    gtk_fixed_move(layer, GTK_WIDGET(view), x, y);
  else
    gtk_fixed_put(layer, GTK_WIDGET(view), x, y);
  gtk_widget_set_size_request(GTK_WIDGET(view), w, h);
  g_site_load.wanted = true;
  if (g_site_load.ready) gtk_widget_show(GTK_WIDGET(view));
}

}  // namespace

Status site_show(App& app, const SitePlacement& p) {
  g_app = &app;
  auto path = site_page_path(p.page);
  if (!path) return fail("unknown_page");
  std::string url = service_site_origin() + std::string(*path);
  set_site_look(app, p.theme, p.look);
  return call_on_main<Status>([&]() -> Status {
    auto& views = shell_views();
    if (WebKitWebView* site = views.site) {
      const char* current = webkit_web_view_get_uri(site);
      auto page = current ? site_page_of_url(current) : std::nullopt;
      bool same = page == p.page && !p.reload;
      // "cached" only for a page that is there. A failed page stays hidden
      // until it is asked for again with a reload ("重试"): loading it on every
      // layout would hide and place it over and over.
      if (same && g_site_load.ready && !webkit_web_view_is_loading(site))
        emit_to_main(app, "site-shown", Json{{"page", p.page}, {"cached", true}});
      else if (!same)
        load_site(site, url);
      place(site, p);
      return {};
    }
    if (!views.main_window || !views.layer) return fail("no_window");
    WebKitWebView* site = new_view();
    attach_ipc(app, site, "site");
    if (std::string script = site_script(); !script.empty()) add_script(site, script, nullptr);
    g_signal_connect(site, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(site, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(site, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(site, "button-press-event", G_CALLBACK(on_press), nullptr);
    g_signal_connect(site, "print", G_CALLBACK(on_print), nullptr);
    keep_page_dialogs(site);
    g_signal_connect(site, "notify::is-loading", G_CALLBACK(on_site_loading), nullptr);
    g_signal_connect(site, "web-process-terminated", G_CALLBACK(on_site_process_ended), nullptr);
    views.site = site;
    g_site_load = {};
    place(site, p);
    load_site(site, url);
    return {};
  });
}

Status site_hide() {
  return call_on_main<Status>([]() -> Status {
    g_site_load.wanted = false;
    if (WebKitWebView* site = shell_views().site) gtk_widget_hide(GTK_WIDGET(site));
    return {};
  });
}

Status create_bridge_view(App& app) {
  g_app = &app;
  auto& views = shell_views();
  if (!views.layer) return fail("no_window");
  WebKitWebView* bridge = new_view();
  attach_ipc(app, bridge, std::string(kBridgeView));
  add_script(bridge, bridge_page_script(service_site_origin()), kBridgeWorld.data());
  g_signal_connect(bridge, "decide-policy", G_CALLBACK(on_decide_policy), bridge);
  g_signal_connect(bridge, "authenticate", G_CALLBACK(on_bridge_authenticate), nullptr);
  refuse_page_dialogs(bridge);
  // A document shown again from the back-forward cache runs no script again,
  // so it would never ask for calls: every document here is a new one.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(bridge), FALSE);
  gtk_fixed_put(views.layer, GTK_WIDGET(bridge), -4, -4);
  gtk_widget_set_size_request(GTK_WIDGET(bridge), 1, 1);
  gtk_widget_show(GTK_WIDGET(bridge));
  views.bridge = bridge;
  start_bridge_loads(app, bridge);
  return {};
}

}  // namespace zevo
