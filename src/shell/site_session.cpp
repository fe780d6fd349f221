#include "shell/site_session.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/manifest.h"
#include "app/site_pages.h"
#include "core/url.h"
#include "shell/main_thread.h"
#include "shell/views.h"

namespace zevo {
namespace {

constexpr auto kResetLimit = std::chrono::seconds(10);

// One reset in flight: counts outstanding deletions, then clears storage.
struct Reset {
  std::promise<Status> done;
  int pending = 1;  // the listing itself
};

WebKitWebsiteDataManager* website_data() {
  return webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
}

WebKitCookieManager* cookies() { return webkit_website_data_manager_get_cookie_manager(website_data()); }

constexpr auto kStorage = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_LOCAL_STORAGE |
                                                              WEBKIT_WEBSITE_DATA_SESSION_STORAGE);

// WebKit names stored data by host or by the registrable domain above it.
bool names_site(const char* name, const std::string& host) {
  std::string_view n = name ? name : "";
  if (n.empty()) return false;
  return host == n || (host.size() > n.size() && host.ends_with(n) && host[host.size() - n.size() - 1] == '.');
}

void storage_cleared(Reset* reset) {
  reset->done.set_value({});
  delete reset;
}

// The site's local and session storage go through WebKit's data manager, not
// through a script in the page: WebKit runs such a script as the user's
// gesture, and with it whatever the page hung on Storage.prototype.clear.
void clear_storage(Reset* reset) {
  webkit_website_data_manager_fetch(
      website_data(), kStorage, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reset*>(data);
        GList* all = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        const auto parts = parse_url(service_site_origin());
        const std::string host = parts ? parts->host : std::string();
        GList* site = nullptr;
        for (GList* l = all; l; l = l->next) {
          auto* entry = static_cast<WebKitWebsiteData*>(l->data);
          if (names_site(webkit_website_data_get_name(entry), host)) site = g_list_prepend(site, entry);
        }
        if (site) {
          webkit_website_data_manager_remove(
              WEBKIT_WEBSITE_DATA_MANAGER(source), kStorage, site, nullptr,
              [](GObject* s, GAsyncResult* res, gpointer d) {
                webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(s), res, nullptr);
                storage_cleared(static_cast<Reset*>(d));
              },
              r);
        } else {
          storage_cleared(r);
        }
        g_list_free(site);
        g_list_free_full(all, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
      },
      reset);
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
    if (!find_view(name)) return false;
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
