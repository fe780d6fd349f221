#include "diagnose/doctor.h"

#include <sys/stat.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "claude/writers.h"
#include "codex/apply_rules.h"
#include "modelstatus/status_fetch.h"
#include "rules/builtin.h"
#include "rules/load.h"
#include "testing/claude_home.h"
#include "testing/closed_port.h"
#include "testing/codex_machine.h"
#include "testing/fake_bridge_page.h"
#include "testing/fake_service.h"
#include "testing/invoke.h"
#include "testing/recording_host.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

constexpr std::string_view kCodexModel = "gpt-6.2-sol";
constexpr std::string_view kClaudeModel = "claude-sonnet-5-5";

// Temporary Codex and Claude Code homes in developer mode, with rules whose
// endpoints are the fake service, and no tool installed.
class DoctorCheckTest : public testing::ClaudeHomeTest {
 protected:
  DoctorCheckTest() {
    point_rules_at(fake_.api_base());
    env_.set("ZEVO_DEV_RULES", (root_ / "rules.json").string())
        .set("ZEVO_DEV_STATUS_FILE", (root_ / "status.json").string())
        .set("ZEVO_DEV_TOKEN_FILE", std::nullopt);
    register_doctor_commands(app_.commands);
  }

  void point_rules_at(const std::string& openai) {
    Json rules = Json::parse(builtin_rules_text());
    rules["endpoints"]["openai"] = openai;
    rules["endpoints"]["anthropic"] = fake_.origin();
    write_file(root_ / "rules.json", rules.dump());
  }
  const Rules& rules() { return rules_in_force(app_)->rules; }
  // The checks from here on find the service at openai.
  void move_service_to(const std::string& openai) {
    point_rules_at(openai);
    app_.state.rules_slot.set(nullptr);
  }

  void link_codex(std::string_view key = "sk-test") {
    ASSERT_TRUE(apply_codex_rules(rules(), codex_home_, key, std::string(kCodexModel), "medium", "26.101", std::nullopt));
  }
  void link_claude_code() {
    ASSERT_TRUE(apply_claude_code_rules(rules(), claude_home_, "sk-test", std::string(kClaudeModel), {}));
  }
  // A Claude Code program that prints its version.
  void install_claude_code() {
    write_file(root_ / "bin/claude", "#!/bin/sh\necho '2.1.3 (Claude Code)'\n");
    ::chmod((root_ / "bin/claude").c_str(), 0755);
    env_.set("ZEVO_DEV_CLAUDE_BIN", (root_ / "bin/claude").string());
  }

  Json check(std::string_view item, bool online = true) {
    auto answer = testing::invoke(app_, "doctor_check", Json{{"item", item}, {"online", online}});
    EXPECT_TRUE(answer) << item << ": " << answer.error();
    return answer.value_or(Json());
  }
  // The first row as "k|text|fix,fix".
  static std::string row(const Json& report, std::size_t i = 0) {
    const Json& r = report["rows"][i];
    std::string fix;
    for (const auto& f : r["fix"]) fix += (fix.empty() ? "" : ",") + f.get<std::string>();
    return fmt::format("{}|{}|{}", r["k"].get<std::string>(), r["text"].get<std::string>(), fix);
  }

  testing::FakeService fake_;
  App app_{2};
};

TEST_F(DoctorCheckTest, UnknownItemsAndBadArgumentsFail) {
  for (std::string item : {"Site", "doctor", "", "keys "}) {
    EXPECT_EQ(testing::invoke(app_, "doctor_check", Json{{"item", item}, {"online", true}}), fail("无此检查项")) << item;
  }
  EXPECT_FALSE(testing::invoke(app_, "doctor_check", Json{{"item", "site"}}));
  EXPECT_FALSE(testing::invoke(app_, "doctor_check", Json{{"item", "site"}, {"online", "yes"}}));
}

TEST_F(DoctorCheckTest, OfflineSkipsKeysAndAccountWithoutTouchingTheNetwork) {
  link_codex();
  testing::RecordingHost host;
  testing::FakeBridgePage page(app_, host, [](const std::string&, const Json&) { return Json{{"ok", Json::object()}}; });
  const Json keys = check("keys", false);
  EXPECT_EQ(keys.dump(), R"({"rows":[{"id":"keys","k":"skip","text":"网站无法连接，已跳过","fix":[]}],"codex_problem":null})");
  const Json account = check("account", false);
  EXPECT_EQ(account.dump(),
            R"({"rows":[{"id":"login","k":"skip","text":"网站无法连接，已跳过","fix":[]},)"
            R"({"id":"balance","k":"skip","text":"网站无法连接，已跳过","fix":[]}]})");
  EXPECT_TRUE(page.calls().empty());
  EXPECT_TRUE(fake_.server.requests().empty());
}

TEST_F(DoctorCheckTest, SiteLatency) {
  const std::string up = row(check("site"));
  // A loaded machine may answer slowly: either sentence of a reachable site.
  EXPECT_TRUE(up.starts_with("ok|已连接（") || up.starts_with("warn|已连接，响应较慢（")) << up;
  env_.set("ZEVO_DEV_DEMO", "1");
  EXPECT_EQ(row(check("site")), "ok|已连接（0.2 秒）|");
  env_.set("ZEVO_DEV_DEMO", std::nullopt);
  const testing::ClosedPort closed;
  move_service_to(closed.url("/v1"));
  const Json down = check("site");
  EXPECT_EQ(down["rows"][0]["id"], "site");
  EXPECT_EQ(row(down), "bad|无法连接 Zevo。如使用代理或加速器，请切换节点或暂时关闭后重试|retry");
  EXPECT_FALSE(down.contains("codex_problem"));
}

TEST_F(DoctorCheckTest, AppsRowsForEachInstallState) {
  Json none;
  {
    testing::ScopedCodexMachine able(true);
    none = check("apps");
  }
  EXPECT_EQ(none["rows"][0]["id"], "codex");
  EXPECT_EQ(none["rows"][1]["id"], "cc");
  EXPECT_EQ(row(none, 0), "idle|未安装。如需使用，在工作台点「一键配置」可自动安装|");
  EXPECT_EQ(row(none, 1), "idle|未安装。如需使用，请按工作台中的说明安装（复制一行命令）|");
  // A machine that cannot run the desktop app promises no installation.
  testing::ScopedCodexMachine unable(false);
  EXPECT_EQ(row(check("apps"), 0), "idle|未安装。本机装不了 Codex 桌面版，装好 Codex 命令行版后即可一键配置|");

  env_.set("ZEVO_DEV_CODEX_CLI", "/usr/local/bin/codex");
  install_claude_code();
  Json cli = check("apps");
  EXPECT_EQ(row(cli, 0), "ok|已安装命令行版|");
  EXPECT_EQ(row(cli, 1), "ok|已安装 2.1.3|");

  // Whether it runs is read from the machine's processes (other tests may run a Codex stand-in).
  install_codex_app("1.2");
  const std::string app = row(check("apps"), 0);
  EXPECT_TRUE(app == "ok|已安装 1.2|" || app == "ok|已安装 1.2（运行中）|") << app;
}

TEST_F(DoctorCheckTest, KeysOfTheLinkedTools) {
  Json none = check("keys");
  EXPECT_EQ(row(none), "idle|未配置，无密钥可测试|");
  EXPECT_EQ(none["codex_problem"], nullptr);

  link_codex();
  link_claude_code();
  EXPECT_EQ(row(check("keys")),
            fmt::format("ok|Codex 密钥可用，支持 {}；Claude Code 密钥可用，支持 {}|", kCodexModel, kClaudeModel));

  // Claude Code's model failed most of its recent checks.
  write_file(root_ / "status.json",
             fmt::format(R"({{"schema":1,"checked_at":"{}","models":[{{"id":"{}","status":"down",)"
                         R"("availability_pct":20,"availability_checks":9}}]}})",
                         fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(static_cast<std::time_t>(unix_now()))), kClaudeModel));
  EXPECT_EQ(row(check("keys")), fmt::format("warn|{} 近期不稳定，修复时将切换到可用模型；Codex 正常|cc", kClaudeModel));
  fs::remove(root_ / "status.json");
}

TEST_F(DoctorCheckTest, KeyProblemsBecomeRowsAndCodexProblem) {
  link_claude_code();
  link_codex("sk-stale-key-1234");
  Json stale = check("keys");
  EXPECT_EQ(row(stale), "bad|Codex 密钥已失效（可能已在网站上删除或停用）；Claude Code 正常|codex");
  EXPECT_EQ(stale["codex_problem"]["kind"]["kind"], "key_invalid");

  // An answer that echoes the key keeps only its tail.
  fake_.set_failure(std::pair{418, std::string("no such thing for sk-stale-key-1234")});
  Json echoed = check("keys");
  EXPECT_EQ(echoed["codex_problem"]["kind"]["kind"], "other");
  EXPECT_EQ(echoed.dump().find("sk-stale-key"), std::string::npos) << echoed.dump();
  EXPECT_NE(echoed["codex_problem"]["detail"].get<std::string>().find("1234"), std::string::npos);

  fake_.set_failure(std::pair{500, std::string("{}")});
  EXPECT_EQ(row(check("keys")), "warn|Codex：Zevo 服务异常，请稍后重新检查；Claude Code：Zevo 服务异常，请稍后重新检查|");
  fake_.set_failure(std::nullopt);

  // The key's model list lacks Claude Code's model.
  fake_.set_models({"gpt-6.2-sol"});
  EXPECT_EQ(row(check("keys")),
            fmt::format("bad|Codex 密钥已失效（可能已在网站上删除或停用）；Claude Code 使用的模型 {} 当前不可用|codex,cc",
                        kClaudeModel));

  // The service cannot be reached at all (same host, a closed port).
  const testing::ClosedPort closed;
  move_service_to(closed.url("/v1"));
  Json offline = check("keys");
  EXPECT_EQ(row(offline), "bad|Codex：测试密钥时无法连接 Zevo；Claude Code：测试密钥时无法连接 Zevo|retry");
  EXPECT_EQ(offline["codex_problem"]["kind"], (Json{{"kind", "offline"}, {"site_ok", false}}));
}

TEST_F(DoctorCheckTest, ConfigOfTheInstalledTools) {
  link_codex();
  link_claude_code();
  Json none = check("config");
  EXPECT_EQ(row(none), "idle|两个软件均未安装，无需检查配置|");
  EXPECT_EQ(none["codex_problem"], nullptr);

  install_codex_app();
  install_claude_code();
  EXPECT_EQ(row(check("config")),
            fmt::format("ok|Codex 已连接 Zevo（{}）；Claude Code 已连接 Zevo（{}）|", kCodexModel, kClaudeModel));

  write_file(codex("managed_config.toml"),
             "model_provider = \"corp\"\n[model_providers.corp]\nbase_url = \"https://llm.corp.example/v1\"\n");
  Json locked = check("config");
  EXPECT_EQ(row(locked), "warn|Codex 被其他工具锁定到其他服务；Claude Code 正常|codex_switch");
  EXPECT_EQ(locked["codex_problem"]["kind"]["kind"], "locked");

  fs::remove(codex("managed_config.toml"));
  write_settings("{ broken");
  EXPECT_EQ(row(check("config")), "bad|Claude Code 设置文件已损坏；Codex 正常|support");
  write_settings(R"({"env":{"ANTHROPIC_BASE_URL":"https://api.other.dev"}})");
  EXPECT_EQ(row(check("config")), "warn|Claude Code 已接入其他服务（api.other.dev）；Codex 正常|cc_switch");
  write_file(managed_, R"({"env":{"ANTHROPIC_BASE_URL":"https://api.other.dev"}})");
  EXPECT_EQ(row(check("config")),
            "bad|Claude Code 被「强制设置」指定到其他服务，需由电脑管理员修改；Codex 正常|support");
}

TEST_F(DoctorCheckTest, AccountFromTheBridgeBalance) {
  testing::RecordingHost host;
  Json reply;
  testing::FakeBridgePage page(app_, host, [&](const std::string& op, const Json&) -> std::optional<Json> {
    if (op != "balance") return Json{{"error", "unexpected"}};
    return reply.is_null() ? Json{{"error", "timeout"}} : Json{{"ok", reply}};
  });
  app_.state.session_user.set(std::string("li***@example.com"));
  struct Case {
    Json reply;
    std::string login, balance;
  };
  const std::vector<Case> cases = {
      {{{"logged_in", true}, {"quota", 250000}}, "ok|已登录 li***@example.com|", "warn|$0.50，余额较低，请及时充值|"},
      {{{"logged_in", true}, {"quota", 500000}}, "ok|已登录 li***@example.com|", "ok|$1.00|"},
      {{{"logged_in", true}, {"quota", -10}}, "ok|已登录 li***@example.com|",
       "bad|$0.00，余额不足，充值后即可继续使用|top_up"},
      {{{"logged_in", true}, {"quota", 1.5}}, "ok|已登录 li***@example.com|", "skip|网站无法连接，已跳过|"},
      {{{"logged_in", true}}, "ok|已登录 li***@example.com|", "skip|网站无法连接，已跳过|"},
      {{{"logged_in", false}, {"quota", 9}}, "bad|登录已过期，请重新登录|login", "skip|登录后可查看|"},
      {Json::object(), "skip|网站无法连接，已跳过|", "skip|登录后可查看|"},
      {nullptr, "skip|网站无法连接，已跳过|", "skip|网站无法连接，已跳过|"},
  };
  for (const auto& c : cases) {
    reply = c.reply;
    Json got = check("account");
    EXPECT_EQ(got["rows"][0]["id"], "login");
    EXPECT_EQ(got["rows"][1]["id"], "balance");
    EXPECT_EQ(row(got, 0), c.login) << c.reply.dump();
    EXPECT_EQ(row(got, 1), c.balance) << c.reply.dump();
  }
  EXPECT_EQ(host.tray_texts().front(), "余额 $0.50");

  const auto calls = page.calls().size();
  write_file(root_ / "token", "sk-test\n");
  env_.set("ZEVO_DEV_TOKEN_FILE", (root_ / "token").string());
  Json token = check("account");
  EXPECT_EQ(row(token, 0), "ok|开发用的测试令牌（没登录账号）|");
  EXPECT_EQ(row(token, 1), "skip|网站无法连接，已跳过|");
  env_.set("ZEVO_DEV_DEMO", "1");
  Json demo = check("account");
  EXPECT_EQ(row(demo, 0), "ok|已登录 li***@example.com|");
  EXPECT_EQ(row(demo, 1), "ok|$14.20|");
  EXPECT_EQ(page.calls().size(), calls);
}

}  // namespace
}  // namespace zevo
