/*
 * Tests the policy text, the mapping from request paths to embedded files, the command list of
 * each view, the origin checks and the updater settings. Most tests walk a table of cases and
 * print the failing one. The origin tests read environment variables that belong to the whole
 * process, so they clear or set ZEVO_DEV themselves before they ask for the site's origin.
 */
#include "app/manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/build_settings.h"
#include "core/embedded.h"

namespace zevo {
namespace {

TEST(Manifest, PolicyAllowsOnlyTheAppAndHashedPageScripts) {
  std::string csp = content_security_policy();
  EXPECT_TRUE(csp.starts_with("default-src 'self'; img-src 'self' data:; font-src 'self'; "
                              "style-src 'self' 'unsafe-inline'; script-src 'self'"));
  for (std::string_view directive : {"connect-src 'none'", "object-src 'none'", "base-uri 'none'",
                                     "form-action 'none'", "frame-ancestors 'none'"})
    EXPECT_NE(csp.find(directive), std::string::npos) << directive;
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  // One hash per embedded page script, and only those.
  std::size_t hashes = 0;
  // Searching on from one past the last hit keeps the loop from counting the same hash twice.
  for (std::size_t at = csp.find("'sha256-"); at != std::string::npos; at = csp.find("'sha256-", at + 1)) ++hashes;
  // Each has_value() adds 0 or 1, so the expected count follows what is embedded and the test also
  // holds in a build without these scripts.
  std::size_t scripts = embedded_file("js/app.js").has_value() + embedded_file("js/hand-data.js").has_value();
  EXPECT_EQ(hashes, scripts);
}

TEST(Manifest, RequestPathsFallBackToThePage) {
  struct Case {
    std::string_view request, file;
  };
  // "/no/such/file.css" fails as itself, with ".html" and with "/index.html" before it ends at the
  // page. "/js/app.js/" needs the trailing slash cut, "/js/%61pp.js" needs decoding, and "/index"
  // is found by its second candidate, "index.html".
  for (auto [request, file] : {Case{"/", "index.html"}, Case{"", "index.html"}, Case{"/index.html", "index.html"},
                               Case{"/no/such/file.css", "index.html"}, Case{"/js/app.js/", "js/app.js"},
                               Case{"/js/%61pp.js", "js/app.js"}, Case{"/index", "index.html"}}) {
    auto asset = app_asset(request);
    ASSERT_TRUE(asset) << request;
    EXPECT_EQ(asset->path, file) << request;
  }
  auto page = app_asset("/");
  EXPECT_TRUE(page->html);
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(app_asset("/js/app.js")->content_type, "text/javascript; charset=utf-8");
  EXPECT_FALSE(app_asset("/js/app.js")->html);
}

TEST(Manifest, EachViewReachesOnlyItsOwnCommands) {
  struct Case {
    std::string_view view, command;
    bool allowed;
  };
  // The refused pairs matter most: "copy_text" is fine for main but not for bridge, "site_look"
  // belongs to site alone, "relay_info" is refused even to main, and an unknown or empty label
  // gets nothing.
  for (auto [view, command, allowed] : {
           Case{"main", "boot", true}, Case{"main", "window_mode", true}, Case{"main", "dev_log", true},
           Case{"main", "bridge_reply", false}, Case{"main", "site_event", false}, Case{"main", "relay_info", false},
           Case{"main", "no_such_command", false}, Case{"site", "site_event", true}, Case{"site", "bridge_reply", true},
           Case{"site", "site_look", true}, Case{"bridge", "site_look", false}, Case{"main", "site_look", false},
           Case{"site", "boot", false}, Case{"bridge", "bridge_reply", true}, Case{"bridge", "copy_text", false},
           Case{"bridge", "relay_info", false}, Case{"other", "site_event", false}, Case{"", "boot", false}})
    EXPECT_EQ(view_may_invoke(view, command), allowed) << view << " " << command;
}

TEST(Manifest, OriginsAreExact) {
  // Port 443 is the https default and disappears, while 8080 below is not the http default and
  // stays.
  EXPECT_EQ(url_origin("HTTPS://Example.COM:443/a?b#c"), "https://example.com");
  EXPECT_EQ(url_origin("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080");
  EXPECT_EQ(url_origin("zevo://app/index.html"), "zevo://app");
  EXPECT_FALSE(url_origin("about:blank"));
  EXPECT_FALSE(url_origin("not a url"));
  // Adding '\0' to a std::string keeps it as a real character. A parser that stopped at the NUL
  // would see just the part before it and report that host, so the whole text must be refused.
  EXPECT_FALSE(url_origin(std::string("https://zevoapi.com") + '\0' + "@evil.example/")) << "a NUL hides no host";

  ::unsetenv("ZEVO_DEV");
  // With ZEVO_DEV unset, the expected origin is the one from the build settings, whatever
  // ZEVO_DEV_SITE_ORIGIN holds.
  std::string site = fmt::format("https://{}", kServiceDomain);
  struct Case {
    std::string view, url;
    bool allowed;
  };
  // The refused site and bridge addresses each differ from the service origin in one way: an extra
  // subdomain, http for https, another port, or the service domain as a mere prefix of a longer
  // host.
  for (const auto& [view, url, allowed] : {
           Case{"main", "zevo://app/index.html", true}, Case{"main", "zevo://app/", true},
           Case{"main", "zevo://other/index.html", false}, Case{"main", site + "/", false},
           Case{"site", site + "/wallet", true}, Case{"bridge", site + "/api/status", true},
           Case{"bridge", fmt::format("https://app.{}/", kServiceDomain), false},
           Case{"site", fmt::format("http://{}/", kServiceDomain), false},
           Case{"site", fmt::format("https://{}:8443/", kServiceDomain), false},
           Case{"site", fmt::format("https://{}.evil.test/", kServiceDomain), false},
           Case{"site", "zevo://app/index.html", false}, Case{"site", "about:blank", false}})
    EXPECT_EQ(sender_allowed(view, url), allowed) << view << " " << url;
}

TEST(Manifest, NamesOutsideTheTableReachTheRouterFromTheRightOriginOnly) {
  ::unsetenv("ZEVO_DEV");
  const std::string site = fmt::format("https://{}/", kServiceDomain);
  struct Case {
    std::string view, url, command;
    bool in_table, allowed;
  };
  // The first two names are in no table and pass on origin alone. "bridge_reply" and "boot" come
  // from the right origin but are not on that view's list. The fifth case has an unknown name and
  // the wrong origin, which shows that being outside the table does not lift the origin check.
  for (const auto& [view, url, command, in_table, allowed] : {
           Case{"main", "zevo://app/", "no_such_command", false, true},
           Case{"site", site, "no_such_command", false, true},
           Case{"main", "zevo://app/", "bridge_reply", true, false},
           Case{"site", site, "boot", true, false},
           Case{"main", site, "no_such_command", false, false},
           Case{"main", "zevo://app/", "boot", true, true}})
    EXPECT_EQ(invocation_allowed(view, url, command, in_table), allowed) << view << " " << command;
}

TEST(Manifest, SiteOriginOverrideOnlyInDeveloperMode) {
  ::setenv("ZEVO_DEV_SITE_ORIGIN", "http://127.0.0.1:4567/ignored/path", 1);
  ::unsetenv("ZEVO_DEV");
  // The override is set but developer mode is off, so it must have no effect.
  EXPECT_EQ(service_site_origin(), fmt::format("https://{}", kServiceDomain));
  ::setenv("ZEVO_DEV", "1", 1);
  // Just scheme, host and port of the override survive; the path is cut off.
  EXPECT_EQ(service_site_origin(), "http://127.0.0.1:4567");
  EXPECT_TRUE(sender_allowed("bridge", "http://127.0.0.1:4567/api/status"));
  // One digit of difference in the port makes another origin.
  EXPECT_FALSE(sender_allowed("bridge", "http://127.0.0.1:4568/api/status"));
  ::unsetenv("ZEVO_DEV");
  ::unsetenv("ZEVO_DEV_SITE_ORIGIN");
}

TEST(Manifest, UpdaterAsksTheMirrorFirstAndTrustsTheRulesKey) {
  const UpdaterSettings settings = updater_settings();
  // Comparing whole vectors also fixes the order, so swapping the two hosts fails the test.
  EXPECT_EQ(settings.endpoints, (std::vector<std::string>{fmt::format("https://{}/desktop/latest.json", kMirrorHost),
                                                          fmt::format("https://{}/desktop/latest.json", kAppHost)}));
  EXPECT_EQ(settings.public_key, kMinisignPublicKey);
}

}  // namespace
}  // namespace zevo
