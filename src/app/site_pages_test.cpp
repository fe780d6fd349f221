#include "app/site_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/build_settings.h"

namespace zevo {
namespace {

const std::string kSite = fmt::format("https://{}", kServiceDomain);

TEST(SitePages, PagesAndTheirPaths) {
  EXPECT_EQ(site_page_path("login"), "/sign-in");
  EXPECT_EQ(site_page_path("register"), "/sign-up");
  EXPECT_EQ(site_page_path("topup"), "/wallet");
  EXPECT_EQ(site_page_path("logs"), "/usage-logs");
  EXPECT_EQ(site_page_path("keys"), "/keys");
  EXPECT_FALSE(site_page_path("wallet"));
  EXPECT_FALSE(site_page_path("other"));
}

TEST(SitePages, CurrentPageOfALoadedUrl) {
  ::unsetenv("ZEVO_DEV");
  struct Case {
    std::string url;
    std::optional<std::string> page;
  };
  for (const auto& [url, page] : std::vector<Case>{
           {kSite + "/sign-in", "login"},
           {kSite + "/otp?step=2", "login"},
           {kSite + "/wallet/history", "topup"},
           {kSite + "/register", "register"},
           {kSite + "/usage-logs#x", "logs"},
           {kSite + "/keys", "keys"},
           {kSite + "/", "other"},
           {kSite, "other"},
           {fmt::format("https://app.{}/wallet", kServiceDomain), std::nullopt},
           {fmt::format("http://{}/wallet", kServiceDomain), std::nullopt},
           {"about:blank", std::nullopt},
       })
    EXPECT_EQ(site_page_of_url(url), page) << url;
}

TEST(SitePages, NavigationStaysOnTheSite) {
  ::unsetenv("ZEVO_DEV");
  struct Case {
    std::string url;
    SiteNavigation verdict;
  };
  for (const auto& [url, verdict] : std::vector<Case>{
           {kSite + "/keys", SiteNavigation::Load},
           {"https://docs.example.test/a", SiteNavigation::OpenOutside},
           {fmt::format("https://{}.evil.test/", kServiceDomain), SiteNavigation::OpenOutside},
           {fmt::format("http://{}/keys", kServiceDomain), SiteNavigation::Refuse},
           {"javascript:alert(1)", SiteNavigation::Refuse},
           {"file:///etc/passwd", SiteNavigation::Refuse},
           {"zevo://app/index.html", SiteNavigation::Refuse},
           {"data:text/html,hi", SiteNavigation::Refuse},
       })
    EXPECT_EQ(site_navigation(url), verdict) << url;
}

TEST(SitePages, StyleSheetIsAJsonLiteral) {
  std::string script = site_page_script(R"(var css = "__ZEVO_CSS__"; var again = "__ZEVO_CSS__"; var raw = __ZEVO_CSS__;)",
                                        "a{content:\"\\\"}\n</style>", "https://site.test");
  EXPECT_EQ(script, R"(var css = "a{content:\"\\\"}\n</style>"; var again = "a{content:\"\\\"}\n</style>"; var raw = __ZEVO_CSS__;)"
                    "\n(\"https://site.test\");\n");
}

TEST(SitePages, LogoutKeepsOnlyDeviceAndAntiBotCookies) {
  for (std::string_view keep : {"__Host-zevo_device", "anubis-auth", "X-ANUBIS-challenge", "withAnubisInside"})
    EXPECT_TRUE(keep_cookie_on_logout(keep)) << keep;
  for (std::string_view drop : {"session", "__Host-zevo_device2", "zevo_device", "anubi"})
    EXPECT_FALSE(keep_cookie_on_logout(drop)) << drop;
}

}  // namespace
}  // namespace zevo
