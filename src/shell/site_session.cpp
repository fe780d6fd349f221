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

namespace zevo {
namespace {

constexpr auto kResetLimit = std::chrono::seconds(10);

// One reset in flight: counts the listings and deletions still outstanding.
struct Reset {
  std::promise<Status> done;
  std::string host;
  int pending = 2;  // the cookie listing and the data listing
};

WebKitWebsiteDataManager* website_data() {
  return webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
}

WebKitCookieManager* cookies() { return webkit_website_data_manager_get_cookie_manager(website_data()); }

// All WebKit keeps for a site but its cookies, which go one by one so the kept
// ones stay, and its HSTS entry, which only keeps the site on https.
constexpr auto kSiteData = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_ALL & ~WEBKIT_WEBSITE_DATA_COOKIES &
                                                               ~WEBKIT_WEBSITE_DATA_HSTS_CACHE);

// WebKit names stored data by host or by the registrable domain above it.
bool names_site(const char* name, const std::string& host) {
  std::string_view n = name ? name : "";
  if (n.empty()) return false;
  return host == n || (host.size() > n.size() && host.ends_with(n) && host[host.size() - n.size() - 1] == '.');
}

void one_done(Reset* reset) {
  if (--reset->pending > 0) return;
  reset->done.set_value({});
  delete reset;
}

// Every cookie the site gets, whatever its path: asking for the cookies of one
// address lists only those sent to that path.
void delete_cookies(Reset* reset) {
  webkit_cookie_manager_get_all_cookies(
      cookies(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reset*>(data);
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        for (GList* l = list; l; l = l->next) {
          auto* cookie = static_cast<SoupCookie*>(l->data);
          if (!soup_cookie_domain_matches(cookie, r->host.c_str()) || keep_cookie_on_logout(soup_cookie_get_name(cookie)))
            continue;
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
}

// Through WebKit's data manager, not a script in the page: WebKit runs such a
// script as the user's gesture, and with it whatever the page hung on
// Storage.prototype.clear.
void remove_data(Reset* reset) {
  webkit_website_data_manager_fetch(
      website_data(), kSiteData, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reset*>(data);
        GList* all = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        GList* site = nullptr;
        for (GList* l = all; l; l = l->next) {
          auto* entry = static_cast<WebKitWebsiteData*>(l->data);
          if (names_site(webkit_website_data_get_name(entry), r->host)) site = g_list_prepend(site, entry);
        }
        if (site) {
          ++r->pending;
          webkit_website_data_manager_remove(
              WEBKIT_WEBSITE_DATA_MANAGER(source), kSiteData, site, nullptr,
              [](GObject* s, GAsyncResult* res, gpointer d) {
                webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(s), res, nullptr);
                one_done(static_cast<Reset*>(d));
              },
              r);
        }
        g_list_free(site);
        g_list_free_full(all, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        one_done(r);
      },
      reset);
}

}  // namespace

Status reset_site_session() {
  const auto site = parse_url(service_site_origin());
  if (!site || site->host.empty()) return fail("服务网址无效");
  auto* reset = new Reset;
  reset->host = site->host;
  auto answer = reset->done.get_future();
  call_on_main<bool>([reset] {
    delete_cookies(reset);
    remove_data(reset);
    return true;
  });
  // The callbacks still own the reset when the wait gives up.
  return wait_from_main(answer, kResetLimit, "清除登录状态超时");
}

void use_persistent_cookies(const char* sqlite_file) {
  webkit_cookie_manager_set_persistent_storage(cookies(), sqlite_file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace zevo
