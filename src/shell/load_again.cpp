#include "shell/load_again.h"

#include <algorithm>

namespace zevo {
namespace {

constexpr const char* kCommits = "zevo-commits";
constexpr const char* kCounted = "zevo-commits-counted";

void count_commit(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto n = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), kCommits));
  g_object_set_data(G_OBJECT(view), kCommits, GUINT_TO_POINTER(n + 1));
}

guint commits(WebKitWebView* view) { return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), kCommits)); }

struct Pending {
  GWeakRef view;
  std::string uri;
  std::function<bool()> still_wanted;
  guint commits;  // the view's, when the pause began
  ~Pending() { g_weak_ref_clear(&view); }
};

gboolean on_pause_over(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&pending->view))) {
    // A page that came in the meantime (another load of the app's, or a
    // page's own) is the page now.
    if (commits(view) == pending->commits && g_strcmp0(webkit_web_view_get_uri(view), "about:blank") != 0 &&
        (!pending->still_wanted || pending->still_wanted()))
      webkit_web_view_load_uri(view, pending->uri.c_str());
    g_object_unref(view);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void load_again(WebKitWebView* view, const std::string& uri, std::chrono::milliseconds pause,
                std::function<bool()> still_wanted) {
  if (!g_object_get_data(G_OBJECT(view), kCounted)) {
    g_signal_connect(view, "load-changed", G_CALLBACK(count_commit), nullptr);
    g_object_set_data(G_OBJECT(view), kCounted, GINT_TO_POINTER(1));
  }
  // Even with no pause, not from inside the handler of the load that failed.
  auto* pending = new Pending{{}, uri, std::move(still_wanted), commits(view)};
  g_weak_ref_init(&pending->view, view);
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long long>(0, pause.count())), on_pause_over,
                     pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace zevo
