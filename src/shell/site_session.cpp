#include "shell/site_session.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/manifest.h"
#include "app/site_pages.h"
#include "shell/main_thread.h"
#include "shell/views.h"

namespace zevo {
namespace {

constexpr auto kResetLimit = std::chrono::seconds(10);

// One reset in flight: counts outstanding deletions, then clears storage.
struct Reset {
  std::promise<Status> done;
  WebKitWebView* view = nullptr;
  int pending = 1;  // the listing itself
};

WebKitCookieManager* cookies() {
  return webkit_website_data_manager_get_cookie_manager(
      webkit_web_context_get_website_data_manager(webkit_web_context_get_default()));
}

void clear_storage(Reset* reset) {
  const char* uri = webkit_web_view_get_uri(reset->view);
  if (!uri || url_origin(uri) != service_site_origin()) {
    reset->done.set_value({});
    delete reset;
    return;
  }
  const char* script = "try { localStorage.clear(); sessionStorage.clear(); } catch (e) {}";
  webkit_web_view_evaluate_javascript(
      reset->view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reset*>(data);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) g_object_unref(value);
        r->done.set_value({});
        g_object_unref(r->view);
        delete r;
      },
      reset);
  g_object_ref(reset->view);
}

void one_done(Reset* reset) {
  if (--reset->pending == 0) clear_storage(reset);
}

}  // namespace

Status reset_site_session(std::string_view label) {
  std::string name(label);
  auto* reset = new Reset;
  auto answer = reset->done.get_future();
  bool started = call_on_main<bool>([&] {
    reset->view = find_view(name);
    if (!reset->view) return false;
    std::string origin = service_site_origin() + "/";
    webkit_cookie_manager_get_cookies(
        cookies(), origin.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reset*>(data);
          GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
          for (GList* l = list; l; l = l->next) {
            auto* cookie = static_cast<SoupCookie*>(l->data);
            if (keep_cookie_on_logout(soup_cookie_get_name(cookie))) continue;
            ++r->pending;
            webkit_cookie_manager_delete_cookie(
                WEBKIT_COOKIE_MANAGER(source), cookie, nullptr,
                [](GObject* s, GAsyncResult* res, gpointer d) {
                  webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(s), res, nullptr);
                  one_done(static_cast<Reset*>(d));
                },
                r);
          }
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          one_done(r);
        },
        reset);
    return true;
  });
  if (!started) {
    delete reset;
    return fail(fmt::format("no web view labelled {}", name));
  }
  // WebKit answers in milliseconds; a web process that hangs, or the app
  // quitting, must not keep the logout waiting for ever. The callbacks still
  // own the reset when the wait gives up.
  const auto end = std::chrono::steady_clock::now() + kResetLimit;
  while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (main_loop_ended() || std::chrono::steady_clock::now() >= end) return fail("清除登录状态超时");
  }
  return answer.get();
}

void use_persistent_cookies(const char* sqlite_file) {
  webkit_cookie_manager_set_persistent_storage(cookies(), sqlite_file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace zevo
