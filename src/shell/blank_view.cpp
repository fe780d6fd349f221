#include "shell/blank_view.h"

#include <chrono>
#include <future>
#include <string>

#include <fmt/format.h>

#include "shell/main_thread.h"
#include "shell/page_dialogs.h"
#include "shell/views.h"

namespace zevo {
namespace {

constexpr auto kBlankLimit = std::chrono::seconds(10);
constexpr const char* kBlank = "about:blank";
constexpr const char* kAsked = "zevo-blank-asked";

// One wait for the empty page. The load-changed handler owns it: its destroy
// notify frees it, with an answer when the view went before the commit.
struct Blanking {
  std::promise<Status> done;
  bool answered = false;

  // Frees this: the last thing it does.
  void answer(WebKitWebView* view, Status status) {
    answered = true;
    done.set_value(std::move(status));
    g_object_set_data(G_OBJECT(view), kAsked, nullptr);
    g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  }
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // A load that was under way before ours may still commit first.
  if (event == WEBKIT_LOAD_COMMITTED && g_strcmp0(webkit_web_view_get_uri(view), kBlank) == 0)
    static_cast<Blanking*>(data)->answer(view, {});
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  if (g_strcmp0(uri, kBlank) == 0)
    static_cast<Blanking*>(data)->answer(view, fail(fmt::format("空白页没有载入：{}", error->message)));
  return FALSE;
}

void forget(gpointer data, GClosure*) {
  auto* blanking = static_cast<Blanking*>(data);
  if (!blanking->answered) blanking->done.set_value(fail("视图已关闭"));
  delete blanking;
}

}  // namespace

Status blank_view(std::string_view label) {
  std::string name(label);
  auto* blanking = new Blanking;
  auto answer = blanking->done.get_future();
  bool started = call_on_main<bool>([&] {
    WebKitWebView* view = find_view(name);
    if (!view) return false;
    g_object_set_data(G_OBJECT(view), kAsked, GINT_TO_POINTER(1));
    g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), blanking, forget, G_CONNECT_DEFAULT);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), blanking);
    // A page stopped behind its own dialog would hold the empty page back,
    // the one it has open and any it opens until the empty page is there.
    answer_page_dialogs_unseen(view, blanking);
    close_page_dialog(view);
    webkit_web_view_load_uri(view, kBlank);
    return true;
  });
  if (!started) {
    delete blanking;
    return fail(fmt::format("no web view labelled {}", name));
  }
  // The handlers still own the wait when it gives up.
  return wait_from_main(answer, kBlankLimit, "清空视图超时");
}

bool take_blank_load(WebKitWebView* view, const char* uri) {
  if (g_strcmp0(uri, kBlank) != 0 || !g_object_get_data(G_OBJECT(view), kAsked)) return false;
  g_object_set_data(G_OBJECT(view), kAsked, nullptr);
  return true;
}

}  // namespace zevo
