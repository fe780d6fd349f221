#include "shell/load_again.h"

#include <algorithm>

namespace zevo {
namespace {

struct Pending {
  GWeakRef view;
  std::string uri;
  std::function<bool()> still_wanted;
  ~Pending() { g_weak_ref_clear(&view); }
};

gboolean on_pause_over(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&pending->view))) {
    if (g_strcmp0(webkit_web_view_get_uri(view), "about:blank") != 0 &&
        (!pending->still_wanted || pending->still_wanted()))
      webkit_web_view_load_uri(view, pending->uri.c_str());
    g_object_unref(view);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void load_again(WebKitWebView* view, const std::string& uri, std::chrono::milliseconds pause,
                std::function<bool()> still_wanted) {
  // Even with no pause, not from inside the handler of the load that failed.
  auto* pending = new Pending{{}, uri, std::move(still_wanted)};
  g_weak_ref_init(&pending->view, view);
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long long>(0, pause.count())), on_pause_over, pending,
                     [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace zevo
