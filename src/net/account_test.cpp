/*
 * Tests the account functions against a fake bridge page, which answers by operation name, and a
 * recording host, which keeps what the app did to the tray, clipboard and views. A test sets the
 * page's answers, calls a function and compares the result, the operations the page saw and the
 * effects on host or app state. Demo mode and the developer key file are switched on through
 * environment variables held by ScopedEnv. The last test needs no app: it only inspects the
 * registered commands.
 */
#include "net/account.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "net/account_commands.h"
#include "net/bridge.h"
#include "net/demo_account.h"
#include "testing/fake_bridge_page.h"
#include "testing/recording_host.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using testing::FakeBridgePage;
using testing::RecordingHost;
using testing::ScopedEnv;

// A bridge page that answers each operation with a fixed payload.
struct AccountTest : ::testing::Test {
  // The order of these members matters: page uses app, host and answers, so it is built after them
  // and destroyed before them.
  App app{4};
  RecordingHost host;
  std::map<std::string, Json> answers;  // op -> payload
  // Looks in answers at the time of the call, so a test can change an answer between two calls. An
  // operation without an entry gets an error at once, which shows up in the assertion instead of
  // as a long wait.
  FakeBridgePage page{app, host, [this](const std::string& op, const Json&) -> std::optional<Json> {
                        auto it = answers.find(op);
                        return it == answers.end() ? Json{{"error", "unexpected " + op}} : it->second;
                      }};
  ScopedEnv env;
  // Demo settings inherited from the surrounding shell would keep the tests away from the fake
  // page.
  AccountTest() { env.set("ZEVO_DEV", std::nullopt).set("ZEVO_DEV_DEMO", std::nullopt); }

  // The operation names in the order of page.calls(), without their arguments.
  std::vector<std::string> ops() const {
    std::vector<std::string> out;
    for (const auto& c : page.calls()) out.push_back(c.op);
    return out;
  }
  // Affects the account functions called after it, so a test can build its fixture first.
  void demo() { env.set("ZEVO_DEV", "1").set("ZEVO_DEV_DEMO", "1"); }
};

TEST_F(AccountTest, OverviewAndBalanceFeedTheTrayOnlyWithANumericQuota) {
  struct Case {
    Json answer;
    std::vector<std::string> tray;
  };
  // The tray shows quota divided by 500000: 2500000 gives $5.00 and -1250000 gives $-2.50. The
  // fraction 1234.5 is about 0.002 and rounds to $0.00. An answer without a quota, or with one
  // that is text, leaves the tray alone but is still returned unchanged.
  const std::vector<Case> cases = {
      {{{"logged_in", true}, {"quota", 2500000}}, {"余额 $5.00"}},
      {{{"logged_in", true}, {"quota", -1250000}}, {"余额 $-2.50"}},
      {{{"logged_in", true}, {"quota", 1234.5}}, {"余额 $0.00"}},
      {{{"logged_in", false}}, {}},
      {{{"logged_in", true}, {"error", "busy"}}, {}},
      {{{"logged_in", true}, {"quota", "7"}}, {}},
  };
  for (const auto& c : cases) {
    for (bool overview : {true, false}) {
      // A new host and page for each round, so that tray_texts holds the texts of this round
      // alone.
      RecordingHost tray_host;
      FakeBridgePage p(app, tray_host, [&](const std::string&, const Json&) { return Json{{"ok", c.answer}}; });
      auto got = overview ? account_overview(app) : account_balance(app);
      EXPECT_EQ(got, c.answer);
      EXPECT_EQ(tray_host.tray_texts(), c.tray) << c.answer.dump();
      EXPECT_EQ(p.calls().at(0).op, overview ? "overview" : "balance");
    }
  }
  // The hosts of the loop are destroyed by now, so the app must point at the fixture's host again
  // before the next call.
  app.set_host(&host);
  page.load();  // the pages of the loop took its place
  answers["balance"] = {{"error", "logged_out"}};
  EXPECT_EQ(account_balance(app), fail("logged_out"));
}

TEST_F(AccountTest, AccountCallLetsThroughOnlyItsThirteenOperations) {
  for (std::string op : {"topup_info", "topup_amount", "topup_check", "topup_list", "redeem", "keys_list", "key_create",
                         "key_update", "key_status", "key_delete", "user_groups", "models", "logs"}) {
    // The payload names its own operation, so an answer that went to the wrong call would be
    // noticed.
    answers[op] = {{"ok", {{"op", op}}}};
    EXPECT_EQ(account_call(app, op, Json{{"p", 2}}), (Json{{"op", op}}));
  }
  EXPECT_EQ(page.calls().back().args, (Json{{"p", 2}}));
  const auto before = page.calls().size();
  // Operations that exist but are not open to account_call, followed by near misses: a capital
  // letter and a trailing space show that the match is exact.
  for (std::string op : {"logout", "ensure_key", "key_reveal", "session", "overview", "pricing", "Logs", "logs "}) {
    EXPECT_EQ(account_call(app, op, Json::object()), fail("unknown_op")) << op;
  }
  // The refusal comes before the bridge is used, so the page saw no further call, and it leaves no
  // log entry.
  EXPECT_EQ(page.calls().size(), before);
  EXPECT_TRUE(recent_errors(app).empty());
}

TEST_F(AccountTest, AccountCallLogsFailuresOtherThanLoggedOutAndSay) {
  // Each pair holds the page's error and whether it must add a log entry.
  for (auto [error, logged] : std::vector<std::pair<std::string, bool>>{
           {"logs_500", true}, {"logged_out", false}, {"say:该密钥已不存在", false}, {"timeout", true}}) {
    answers["logs"] = {{"error", error}};
    // The log grows through the loop, so each round compares with the size before its own call.
    const auto before = recent_errors(app).size();
    EXPECT_EQ(account_call(app, "logs", Json::object()), fail(error));
    ASSERT_EQ(recent_errors(app).size(), before + (logged ? 1 : 0)) << error;
    if (logged) {
      // Only the end is compared, as the entry has other text in front of the operation name and
      // error.
      EXPECT_TRUE(recent_errors(app).back().ends_with(" logs：" + error));
    }
  }
}

TEST_F(AccountTest, DemoModeAnswersSamplesWithoutTheBridge) {
  demo();
  EXPECT_EQ(account_call(app, "keys_list", Json::object()), fail("say:演示模式不支持此功能"));
  EXPECT_EQ(account_call(app, "nope", Json::object()), fail("unknown_op"));  // the name is tested first

  auto overview = account_overview(app);
  ASSERT_TRUE(overview);
  EXPECT_EQ((*overview)["quota"], 7100000);
  EXPECT_EQ((*overview)["demo"], true);
  // The last entry of week is today's, so the two sample figures must agree.
  EXPECT_EQ((*overview)["week"].back(), (*overview)["today_quota"]);
  ASSERT_EQ((*overview)["recent"].size(), 4u);
  // Read after the overview was made, so the clock may have moved on; the margin of 5 seconds
  // allows for that.
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_NEAR((*overview)["recent"][1]["at"].get<double>(), now - 1860, 5);
  EXPECT_FALSE((*overview)["recent"][0].contains("token"));
  EXPECT_EQ(account_balance(app), (Json{{"logged_in", true}, {"quota", 7100000}}));

  auto session = session_check(app);
  ASSERT_TRUE(session);
  EXPECT_EQ((*session)["user"]["initial"], "L");
  EXPECT_EQ(app.state.session_user.get(), std::string(kDemoUserName));
  // The sample answers return before bridge_call and set_tray_balance, so neither the page nor the
  // tray notices them.
  EXPECT_TRUE(ops().empty());
  EXPECT_TRUE(host.tray_texts().empty());
}

TEST_F(AccountTest, SessionCheckKeepsTheUserNameOrClearsIt) {
  answers["session"] = {{"ok", {{"logged_in", true}, {"user", {{"name", "al***@example.com"}, {"initial", "A"}}}}}};
  ASSERT_TRUE(session_check(app));
  EXPECT_EQ(app.state.session_user.get(), "al***@example.com");
  // A failed check must leave the name from the last good one in place.
  answers["session"] = {{"error", "timeout"}};
  EXPECT_EQ(session_check(app), fail("timeout"));
  EXPECT_EQ(app.state.session_user.get(), "al***@example.com");
  // This answer arrives but has no user, which clears the name. The 401 inside it is plain data,
  // not a failure.
  answers["session"] = {{"ok", {{"logged_in", false}, {"status", 401}}}};
  EXPECT_EQ(session_check(app), (Json{{"logged_in", false}, {"status", 401}}));
  EXPECT_EQ(app.state.session_user.get(), std::nullopt);
}

TEST_F(AccountTest, LogoutClearsTheSiteOnceItsPagesAreGoneAndBeforeTheBridgeReloads) {
  answers["logout"] = {{"ok", {{"status", 200}}}};
  app.state.session_user.set("x");
  host.add_view("site");
  logout(app);
  EXPECT_EQ(ops(), std::vector<std::string>{"logout"});
  // The whole list is compared because the order is the point: both pages are blanked before the
  // reset, and the bridge is sent back last.
  EXPECT_EQ(host.view_ops(),
            (std::vector<std::string>{"hide site", "blank site", "close site", "blank bridge", "reset",
                                      "navigate bridge https://" ZEVO_SERVICE_DOMAIN "/api/status"}));
  // Stays false because the fake page has not loaded again; until it does, a bridge call would
  // wait for the ready signal.
  EXPECT_FALSE(app.state.bridge_ready);
  EXPECT_EQ(app.state.session_user.get(), std::nullopt);

  // Never opened site view: only the bridge is reset and sent back.
  page.load();
  answers["logout"] = {{"error", "timeout"}};  // ignored
  RecordingHost again;
  // Takes over as the app's page, on a host without a site view, and answers the logout call with
  // a failure that must not stop the steps after it.
  FakeBridgePage p2(app, again, [&](const std::string&, const Json&) { return Json{{"error", "timeout"}}; });
  logout(app);
  EXPECT_EQ(again.view_ops(),
            (std::vector<std::string>{"blank bridge", "reset", "navigate bridge https://" ZEVO_SERVICE_DOMAIN "/api/status"}));
}

TEST_F(AccountTest, DemoLogoutSkipsTheSiteCallButStillClosesTheSiteView) {
  demo();
  RecordingHost demo_host;  // no bridge view in demo mode
  app.set_host(&demo_host);
  demo_host.add_view("site");
  app.state.session_user.set("x");
  logout(app);
  EXPECT_TRUE(ops().empty());
  // Without a bridge view there is nothing to blank or send back, yet the session reset still
  // runs.
  EXPECT_EQ(demo_host.view_ops(), (std::vector<std::string>{"hide site", "blank site", "close site", "reset"}));
  EXPECT_EQ(app.state.session_user.get(), std::nullopt);
}

TEST_F(AccountTest, KeyCopyPutsOnlyATextKeyOnTheClipboard) {
  answers["key_reveal"] = {{"ok", {{"key", "sk-whole"}}}};
  EXPECT_TRUE(key_copy(app, 7));
  EXPECT_EQ(page.calls().back().args, (Json{{"id", 7}}));
  EXPECT_EQ(host.clipboard(), std::vector<std::string>{"sk-whole"});
  // A key that is a number is refused, not turned into text.
  answers["key_reveal"] = {{"ok", {{"key", 12}}}};
  EXPECT_EQ(key_copy(app, 7), fail("没拿到"));
  answers["key_reveal"] = {{"error", "reveal_404"}};
  EXPECT_EQ(key_copy(app, 7), fail("reveal_404"));
  answers["key_reveal"] = {{"ok", {{"key", "sk-whole"}}}};
  // The page delivers the key here, so the error can only come from the host's clipboard and must
  // reach the caller as it is.
  host.fail_clipboard("剪贴板不可用");
  EXPECT_EQ(key_copy(app, 7), fail("剪贴板不可用"));
  // Still the one entry from the first copy: none of the failed attempts added anything.
  EXPECT_EQ(host.clipboard().size(), 1u);
}

TEST_F(AccountTest, FetchToolKeyFromTheBridgeOrTheDeveloperFile) {
  answers["ensure_key"] = {{"ok", {{"key", "sk-tool"}, {"created", true}}}};
  EXPECT_EQ(fetch_tool_key(app, std::nullopt, kClaudeCodeKeyName), "sk-tool");
  // A missing group is sent as an explicit null, not left out of the arguments.
  EXPECT_EQ(page.calls().back().args, (Json{{"group", nullptr}, {"name", "Claude Code 助手"}}));
  EXPECT_EQ(fetch_tool_key(app, "vip", kCodexKeyName), "sk-tool");
  EXPECT_EQ(page.calls().back().args, (Json{{"group", "vip"}, {"name", "Codex 助手"}}));
  // An answer that arrives without a key is still a failure, with an error of its own.
  answers["ensure_key"] = {{"ok", {{"created", false}}}};
  EXPECT_EQ(fetch_tool_key(app, std::nullopt, kCodexKeyName), fail("no_key"));
  answers["ensure_key"] = {{"error", "create_500"}};
  EXPECT_EQ(fetch_tool_key(app, std::nullopt, kCodexKeyName), fail("create_500"));

  testing::TempDir dir;
  // The spaces and the line break around the key must be trimmed away.
  testing::write_file(dir / "token", "  sk-dev-key\n");
  // Compared at the end to show that no case with the developer file, failures included, reaches
  // the bridge.
  const auto calls = page.calls().size();
  env.set("ZEVO_DEV", "1").set("ZEVO_DEV_TOKEN_FILE", (dir / "token").string());
  EXPECT_EQ(fetch_tool_key(app, std::nullopt, kCodexKeyName), "sk-dev-key");
  // Neither byte can occur in UTF-8, so the file is readable but its text is refused.
  testing::write_file(dir / "token", "\xff\xfe");
  EXPECT_EQ(fetch_tool_key(app, std::nullopt, kCodexKeyName), fail("测试令牌读不到"));
  env.set("ZEVO_DEV_TOKEN_FILE", (dir / "missing").string());
  EXPECT_EQ(fetch_tool_key(app, std::nullopt, kCodexKeyName), fail("测试令牌读不到"));
  EXPECT_EQ(page.calls().size(), calls);
}

TEST(AccountCommands, RegisteredWithTheirArgumentsAndKinds) {
  CommandTable table;
  register_account_commands(table);
  struct Want {
    std::string name;
    CommandKind kind;
    std::vector<std::string> keys;
  };
  for (const auto& w : std::vector<Want>{{"bridge_reply", CommandKind::Sync, {"id", "payload", "nonce"}},
                                         {"account_overview", CommandKind::Task, {}},
                                         {"account_balance", CommandKind::Task, {}},
                                         {"account_call", CommandKind::Task, {"op", "args"}},
                                         {"session_check", CommandKind::Task, {}},
                                         {"logout", CommandKind::Task, {}},
                                         {"key_copy", CommandKind::Task, {"id"}},
                                         {"topup_pay", CommandKind::Task, {"amount", "method"}}}) {
    const Command* c = table.find(w.name);
    // Stops the test here, since the lines below dereference the pointer.
    ASSERT_NE(c, nullptr) << w.name;
    EXPECT_EQ(c->kind, w.kind) << w.name;
    std::vector<std::string> keys;
    for (const auto& a : c->args) keys.push_back(a.key);
    // Compares the order of the arguments as well as their names.
    EXPECT_EQ(keys, w.keys) << w.name;
  }
}

}  // namespace
}  // namespace zevo
