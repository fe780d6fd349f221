#include <sys/stat.h>

#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/commands.h"
#include "app/log.h"
#include "app/router.h"
#include "testing/recording_host.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

struct AppCommands : ::testing::Test {
  App app{1};
  testing::RecordingHost host;
  AppCommands() {
    register_app_commands(app.commands);
    app.set_host(&host);
  }
  Result<Json> call(const std::string& name, Json args) {
    std::promise<Result<Json>> done;
    dispatch(app, Invocation{name, std::move(args), "main", [&](Result<Json> r) { done.set_value(std::move(r)); }});
    return done.get_future().get();
  }
};

TEST_F(AppCommands, OpenExternalOnlyHttpsToListedHosts) {
  const std::string bad = "网址不对", refused = "这个网址不在允许的范围里";
  struct Case {
    std::string url;
    std::string opened_or_error;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"https://claude.ai", "https://claude.ai/", true},
      {"https://CLAUDE.AI/Path", "https://claude.ai/Path", true},
      {"https://nodejs.org:8443/en?x=1#top", "https://nodejs.org:8443/en?x=1#top", true},
      {"https://app.zevoapi.com/console", "https://app.zevoapi.com/console", true},
      {" https://support.apple.com/kb\n", "https://support.apple.com/kb", true},
      {"https:\\\\docs.anthropic.com\\x?a=\\", "https://docs.anthropic.com/x?a=\\", true},
      {"http://claude.ai/", refused, false},
      {"https://evil.claude.ai/", refused, false},
      {"https://claude.ai.evil.com/", refused, false},
      {"https://claude.ai%2Eevil/", refused, false},
      {"https://160.79.104.10/", refused, false},
      {"javascript:alert(1)", refused, false},
      {"file:///etc/passwd", refused, false},
      {"claude.ai/x", bad, false},
      {"", bad, false},
      {"https://", bad, false},
      {"https://claude.ai/a b", bad, false},
  };
  for (const auto& c : cases) {
    auto before = host.opened().size();
    auto r = call("open_external", Json{{"url", c.url}});
    SCOPED_TRACE(c.url);
    if (c.ok) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(r->is_null());
      ASSERT_EQ(host.opened().size(), before + 1);
      EXPECT_EQ(host.opened().back(), c.opened_or_error);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.opened_or_error);
      EXPECT_EQ(host.opened().size(), before);
    }
  }
}

TEST_F(AppCommands, CopyTextGoesToTheClipboard) {
  auto r = call("copy_text", Json{{"text", "sk-复制"}});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(host.clipboard(), std::vector<std::string>{"sk-复制"});
}

TEST_F(AppCommands, DevLogAppendsPrivateStampedLines) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("ZEVO_DEV", std::nullopt).set("ZEVO_DEV_DIR", dir.path().string());
  ASSERT_TRUE(call("dev_log", Json{{"text", "ignored"}}));
  EXPECT_FALSE(fs::exists(dir.path() / "ui.log")) << "outside developer mode nothing is written";

  env.set("ZEVO_DEV", "1");
  ASSERT_TRUE(call("dev_log", Json{{"text", "one"}}));
  ASSERT_TRUE(call("dev_log", Json{{"text", "two\nlines"}}));
  std::stringstream content;
  content << std::ifstream(dir.path() / "ui.log").rdbuf();
  EXPECT_TRUE(std::regex_match(content.str(), std::regex(R"(\d\d:\d\d:\d\d\.\d{3} one\n\d\d:\d\d:\d\d\.\d{3} two\nlines\n)")))
      << content.str();
  struct stat st{};
  ASSERT_EQ(stat((dir.path() / "ui.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  env.set("ZEVO_DEV_DIR", (dir.path() / "missing").string());
  auto r = call("dev_log", Json{{"text", "x"}});
  ASSERT_TRUE(r) << "a failure to write is not an error";
}

TEST_F(AppCommands, DiagTextCarriesVersionAndRecentErrors) {
  auto r = call("diag_text", Json::object());
  ASSERT_TRUE(r);
  const Json& rows = (*r)["rows"];
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows.front(), Json::array({"版本", "0.3.0"}));
  EXPECT_EQ(rows.back(), Json::array({"最近报错", "无"}));

  log_error(app, "a");
  log_error(app, "b");
  r = call("diag_text", Json::object());
  auto errors = recent_errors(app);
  EXPECT_EQ((*r)["rows"].back()[1], errors[0] + "；" + errors[1]);
  std::string text = (*r)["text"];
  EXPECT_TRUE(text.starts_with("【Zevo API 桌面版 诊断信息】\n版本：0.3.0\n")) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>((*r)["rows"].size()));
}

TEST_F(AppCommands, DownloadCancelRaisesTheFlag) {
  auto r = call("download_cancel", Json::object());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_TRUE(app.state.cancel_requested.load());
}

}  // namespace
}  // namespace zevo
