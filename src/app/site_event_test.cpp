/*
 * Feeds reports straight into site_event and reads what a recording host saw: the events sent and
 * the addresses opened. The noted press belongs to the process and not to the fixture, so the
 * fixture clears it before each test.
 */
#include "app/site_event.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "testing/recording_host.h"

namespace zevo {
namespace {

class SiteEvent : public ::testing::Test {
 protected:
  SiteEvent() : app(1) {
    host.add_view("site");
    app.set_host(&host);
    forget_site_press();
  }
  // Members are destroyed in reverse order, `host` before `app`, so the app has to let go of the
  // pointer first.
  ~SiteEvent() override { app.set_host(nullptr); }
  App app;
  testing::RecordingHost host;
};

TEST_F(SiteEvent, ReportsBecomeEventsWithTheirFieldsInOrder) {
  site_event(app, "site", "route", Json{{"page", "keys"}, {"path", "/keys"}});
  site_event(app, "site", "shown", Json{{"page", "login"}});
  site_event(app, "site", "dialog", Json{{"open", true}});
  site_event(app, "site", "no_email", Json::object());
  // An unknown kind is dropped silently: five reports, four events.
  site_event(app, "site", "other", Json{{"x", 1}});
  auto events = host.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].first, "site-route");
  // The event puts path first although the report had page first.
  EXPECT_EQ(events[0].second.dump(), R"({"path":"/keys","page":"keys"})");
  EXPECT_EQ(events[1].second.dump(), R"({"page":"login"})");
  EXPECT_EQ(events[2].first, "site-dialog");
  // The report lacked "on", so the event carries null for it.
  EXPECT_EQ(events[3].second.dump(), R"({"on":null})");
}

TEST_F(SiteEvent, OnlyHttpsAddressesAreOpened) {
  for (const Json& url : {Json("http://example.test/"), Json("javascript:alert(1)"), Json("https://"), Json(5),
                          Json(nullptr), Json("https://docs.example.test/x?a=1")}) {
    // A fresh press before each address makes the address itself the only reason for a refusal.
    note_site_press();
    site_event(app, "site", "open", Json{{"url", url}});
  }
  EXPECT_EQ(host.opened(), std::vector<std::string>{"https://docs.example.test/x?a=1"});
}

// The page can send "open" whenever it likes; only a recent press of the
// user's in the site view lets one through, and each press only one.
TEST_F(SiteEvent, OpenNeedsAFreshPressOfTheUserAndUsesItUp) {
  auto open = [&](const std::string& url) { site_event(app, "site", "open", Json{{"url", url}}); };
  open("https://evil.test/unasked");
  note_site_press();
  open("https://docs.example.test/clicked");
  open("https://evil.test/second");
  // Dating the press 6 seconds back puts it past the 5 second limit without a wait.
  note_site_press(std::chrono::steady_clock::now() - std::chrono::seconds(6));
  open("https://evil.test/stale");
  note_site_press();
  forget_site_press();  // a new page loaded since
  open("https://evil.test/next-page");
  note_site_press();
  // Another view is turned away before the press is looked at, so the site view's next "open" can
  // still use it.
  site_event(app, "bridge", "open", Json{{"url", "https://evil.test/other-view"}});
  open("https://docs.example.test/again");
  EXPECT_EQ(host.opened(), (std::vector<std::string>{"https://docs.example.test/clicked", "https://docs.example.test/again"}));
}

TEST_F(SiteEvent, OtherViewsAreIgnored) {
  host.add_view("bridge");
  for (std::string_view view : {"bridge", "main", ""}) {
    site_event(app, view, "shown", Json{{"page", "login"}});
    site_event(app, view, "open", Json{{"url", "https://example.test/"}});
  }
  EXPECT_TRUE(host.events().empty());
  EXPECT_TRUE(host.opened().empty());
}

TEST_F(SiteEvent, DebugLinesOnlyInDeveloperMode) {
  // mkdtemp writes the final name over the X's, so it needs this string's own buffer.
  std::string dir = (std::filesystem::temp_directory_path() / "zevo-site-debug-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  ::chmod(dir.c_str(), 0700);
  ::setenv("ZEVO_DEV_DIR", dir.c_str(), 1);
  ::unsetenv("ZEVO_DEV");
  // The folder is set but ZEVO_DEV is not, which must be enough to write nothing.
  site_event(app, "site", "debug", Json{{"n", 1}});
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir) / "site-debug.log"));
  ::setenv("ZEVO_DEV", "1", 1);
  // ZEVO_DEV was set only after the first report, so this also shows that the mode is looked up
  // again for later ones.
  site_event(app, "site", "debug", Json{{"n", 2}});
  site_event(app, "site", "debug", Json{{"n", 3}});
  std::ifstream in(std::filesystem::path(dir) / "site-debug.log");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Each report is appended as one line, and the first, with n 1, left no trace. The variables are
  // unset afterwards because the environment is shared by the tests of this process.
  EXPECT_EQ(text, "{\"n\":2}\n{\"n\":3}\n");
  ::unsetenv("ZEVO_DEV");
  ::unsetenv("ZEVO_DEV_DIR");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zevo
