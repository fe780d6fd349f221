#include "shell/bridge_loads.h"

#include <utility>

#include "app/app.h"
#include "net/bridge.h"
#include "shell/retry_pause.h"
#include "shell/views.h"

namespace zevo {
namespace {

using Clock = std::chrono::steady_clock;

// Main thread.
struct BridgeLoads {
  App* app = nullptr;
  RetryPause pause;
  guint reload = 0;       // the reload that waits, if any
  guint reload_starts = 0;  // starts when it was asked for
  guint starts = 0;       // loads started in the view
  bool own_expected = false;  // our load_uri, not yet reported started
  bool own_under_way = false;
  Clock::time_point own_since;
} g_loads;

WebKitWebView* bridge() { return shell_views().bridge; }

// A load that never lets the page say ready (one that hangs) stops counting
// as under way once a call has waited for it as long as calls wait.
bool own_under_way() { return g_loads.own_under_way && Clock::now() - g_loads.own_since < ReadyWait{}.limit; }

void cancel_reload() {
  if (g_loads.reload) g_source_remove(g_loads.reload);
  g_loads.reload = 0;
}

// The page there goes when WebKit reports the load started (on_load_changed).
void load_own(WebKitWebView* view) {
  g_loads.own_expected = true;
  g_loads.own_under_way = true;
  g_loads.own_since = Clock::now();
  webkit_web_view_load_uri(view, bridge_start_url().c_str());
}

gboolean on_reload_due(gpointer) {
  g_loads.reload = 0;
  WebKitWebView* view = bridge();
  // Dropped when another load has started meanwhile, or the view was sent to
  // the empty page, which only logout does and follows with its own load.
  if (!view || g_loads.starts != g_loads.reload_starts || own_under_way() ||
      g_strcmp0(webkit_web_view_get_uri(view), "about:blank") == 0)
    return G_SOURCE_REMOVE;
  load_own(view);
  return G_SOURCE_REMOVE;
}

// The page is lost: the start page loads again after a pause that grows while
// it keeps failing, in place of any reload that waits.
void reload_later() {
  cancel_reload();
  g_loads.reload_starts = g_loads.starts;
  auto pause = g_loads.pause.next(Clock::now());
  g_loads.reload = g_timeout_add(static_cast<guint>(pause.count()), on_reload_due, nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED) return;
  ++g_loads.starts;
  // Another load (the page's own, logout's empty page) replaces ours.
  if (!std::exchange(g_loads.own_expected, false)) g_loads.own_under_way = false;
  if (g_loads.app) bridge_page_leaving(*g_loads.app);
}

// WebKit's error page would take the bridge page's place, where no call is
// ever answered. A load replaced by another leaves that one to come; the
// empty page is logout's, which loads the start page itself.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  if (g_strcmp0(uri, "about:blank") == 0) return FALSE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
  g_loads.own_under_way = false;
  // Failed, or turned away by the navigation rules after it started: either
  // way the page there no longer answers (its calls went when the load
  // started). One turned away before it started left the page as it was.
  if (g_loads.app && !g_loads.app->state.bridge_ready.load()) reload_later();
  return TRUE;
}

void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
  g_loads.own_expected = false;
  g_loads.own_under_way = false;
  if (g_loads.app) bridge_page_leaving(*g_loads.app);
  reload_later();
}

}  // namespace

void start_bridge_loads(App& app, WebKitWebView* view) {
  g_loads.app = &app;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), nullptr);
  load_own(view);
}

void load_bridge_start_page() {
  WebKitWebView* view = bridge();
  if (!view) return;
  cancel_reload();
  if (!own_under_way()) load_own(view);
}

}  // namespace zevo
