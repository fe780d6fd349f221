#include "diagnose/diagnose.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "diagnose/commands.h"
#include "diagnose/online_check.h"
#include "rules/builtin.h"
#include "rules/parse.h"
#include "testing/closed_port.h"
#include "testing/codex_home.h"
#include "testing/fake_service.h"
#include "testing/invoke.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

using testing::write_file;

std::string zevo_config(const std::string& base, const std::string& key = "sk-test", const std::string& wire = "responses",
                        const std::string& model = "gpt-6.2-sol") {
  std::string t = "model_provider = \"zevo\"\nmodel = \"" + model +
                  "\"\nmodel_reasoning_effort = \"high\"\n\n[model_providers.zevo]\nname = \"Zevo\"\nbase_url = \"" +
                  base + "\"\nwire_api = \"" + wire + "\"\nrequires_openai_auth = false\n";
  if (!key.empty()) t += "experimental_bearer_token = \"" + key + "\"\n";
  return t;
}

// "kind(detail)" of each answered problem, joined with spaces.
std::string kinds(const Json& answer) {
  std::string out;
  for (const Json& p : answer["problems"]) {
    out += out.empty() ? "" : " ";
    out += p["kind"]["kind"].get<std::string>();
    if (!p["detail"].get<std::string>().empty()) out += "(" + p["detail"].get<std::string>() + ")";
  }
  return out;
}

class DiagnoseTest : public testing::CodexHomeTest {
 protected:
  DiagnoseTest() { env_.set("ZEVO_DEV_RULES", (root_ / "rules.json").string()); }

  // Rules whose "openai" endpoint is base.
  void point_rules_at(const std::string& base) {
    rules_ = Json::parse(builtin_rules_text());
    rules_["endpoints"]["openai"] = base;
    write_file(root_ / "rules.json", rules_.dump());
  }
  void write_config(const std::string& text, const std::string& managed = "") {
    fs::remove_all(codex_home_);
    fs::create_directories(codex_home_);
    if (!text.empty()) write_file(codex("config.toml"), text);
    if (!managed.empty()) write_file(codex("managed_config.toml"), managed);
  }

  // diagnose_run through the router on a fresh app; errors_ gets its log lines.
  Json run(bool online) {
    App app(2);
    register_diagnose_commands(app.commands);
    auto answer = testing::invoke(app, "diagnose_run", Json{{"online", online}});
    EXPECT_TRUE(answer) << answer.error();
    errors_ = recent_errors(app);
    return answer ? *answer : Json();
  }

  Json rules_;
  std::vector<std::string> errors_;
};

using Service = std::function<void(testing::FakeService&)>;

TEST_F(DiagnoseTest, ProblemsOfEachHomeOfflineAndOnline) {
  const Service as_is = [](testing::FakeService&) {};
  const auto failing = [](int status, std::string body) -> Service {
    return [=](testing::FakeService& f) { f.set_failure(std::pair{status, body}); };
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string& base)> config;  // "" : no config.toml
    std::string managed;
    bool online;
    Service service;
    std::string problems;  // "kind(detail)"; {base} stands for the service's address
    bool asks_service;
  };
  const auto linked = [](std::string key = "sk-test", std::string wire = "responses", std::string model = "gpt-6.2-sol") {
    return [=](const std::string& base) { return zevo_config(base, key, wire, model); };
  };
  const auto text = [](std::string t) { return [=](const std::string&) { return t; }; };
  const Case cases[] = {
      {"linked, offline", linked(), "", false, as_is, "", false},
      {"linked, the service offers the model", linked(), "", true, as_is, "", true},
      {"not configured", text(""), "", true, as_is, "not_configured", false},
      {"another vendor", text("model_provider = \"acme\"\n[model_providers.acme]\nbase_url = \"https://api.acme.dev/v1\"\n"),
       "", true, as_is, "other_vendor(别家：api.acme.dev)", false},
      {"by hand under another id",
       [](const std::string& base) {
         return "model_provider = \"custom\"\n[model_providers.custom]\nbase_url = \"" + base +
                "\"\nexperimental_bearer_token = \"sk\"\n";
       },
       "", true, as_is, "manual_zevo(手动那一段：custom)", false},
      {"locked by a managed file", linked(), "model_provider = \"corp\"\n", true, as_is, "locked", false},
      {"no key", linked(""), "", true, as_is, "key_missing", false},
      {"wire_api changed", linked("sk-test", "chat"), "", true, as_is, "drift(改过的项：model_providers.zevo.wire_api)", false},
      {"address changed", [](const std::string& base) { return zevo_config(base + "/"); }, "", true, as_is,
       "wrong_address(地址：{base}/)", false},
      {"broken file", text("model = [\n"), "", true, as_is, "config_broken", false},
      {"model not offered", linked("sk-test", "responses", "gpt-9"), "", true, as_is, "no_model(模型：gpt-9)", true},
      {"model not offered, offline", linked("sk-test", "responses", "gpt-9"), "", false, as_is, "", false},
      {"key rejected", linked("sk-old"), "", true, as_is, "key_invalid", true},
      {"no balance", linked(), "", true, failing(402, R"({"error":{"message":"quota"}})"), "no_balance", true},
      {"server failure", linked(), "", true, failing(500, "{}"), "server", true},
      {"empty model list", linked("sk-test", "responses", "gpt-9"), "", true,
       [](testing::FakeService& f) { f.set_models({}); }, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeService fake;
    c.service(fake);
    const std::string base = fake.api_base();
    point_rules_at(base);
    write_config(c.config(base), c.managed);

    Json answer = run(c.online);
    std::string got = kinds(answer);
    std::string want = c.problems;
    if (auto at = want.find("{base}"); at != std::string::npos) want.replace(at, 6, base);
    // These two carry a path or a parser position: the kind is what matters here.
    if (want == "locked" || want == "config_broken") got = answer["problems"].size() == 1 ? answer["problems"][0]["kind"]["kind"].get<std::string>() : got;
    EXPECT_EQ(got, want);
    EXPECT_EQ(!fake.server.requests().empty(), c.asks_service);
    ASSERT_EQ(errors_.size(), answer["problems"].size()) << "one log line per problem";
    for (std::size_t i = 0; i < errors_.size(); ++i) {
      const Json& p = answer["problems"][i];
      const std::string detail = p["detail"];
      EXPECT_TRUE(errors_[i].ends_with("检查：" + p["say"].get<std::string>() + (detail.empty() ? "" : "（" + detail + "）")))
          << errors_[i];
    }
    EXPECT_EQ(answer["paused"], nullptr);
    EXPECT_EQ(answer["rules"], "第 " + std::to_string(rules_["version"].get<std::uint64_t>()) + " 版（开发用）");
  }
}

TEST_F(DiagnoseTest, UnreachableServiceIsOfflineWithTheSiteDown) {
  const testing::ClosedPort closed;
  point_rules_at(closed.url("/v1"));
  write_config(zevo_config(rules_["endpoints"]["openai"]));
  Json answer = run(true);
  ASSERT_EQ(answer["problems"].size(), 1u) << answer.dump();
  EXPECT_EQ(answer["problems"][0]["kind"], (Json{{"kind", "offline"}, {"site_ok", false}}));
  EXPECT_EQ(answer["problems"][0]["fix"], "retry");
}

TEST_F(DiagnoseTest, DemoModeAndPauseNotice) {
  testing::FakeService fake;
  fake.set_models({});
  point_rules_at(fake.api_base());
  rules_["pause"] = {{"message", "维护中"}, {"tools", {"codex"}}};
  write_file(root_ / "rules.json", rules_.dump());
  write_config(zevo_config(fake.api_base(), "sk-test", "responses", "gpt-9"));
  env_.set("ZEVO_DEV_DEMO", "1");
  Json answer = run(true);
  EXPECT_EQ(kinds(answer), "");
  EXPECT_TRUE(fake.server.requests().empty()) << "demo mode asks no service";
  EXPECT_EQ(answer["paused"], "维护中");

  rules_["pause"]["tools"] = {"claude_code"};
  write_file(root_ / "rules.json", rules_.dump());
  EXPECT_EQ(run(false)["paused"], nullptr) << "a pause of another tool";
}

TEST_F(DiagnoseTest, OnlineArgumentIsRequired) {
  App app(1);
  register_diagnose_commands(app.commands);
  EXPECT_FALSE(testing::invoke(app, "diagnose_run", Json::object()));
  EXPECT_FALSE(testing::invoke(app, "diagnose_run", Json{{"online", "yes"}}));
}

// Without an "openai" endpoint nothing can be tested; without a key nothing is asked.
TEST(CheckKeyOnline, NothingToAskWithoutEndpointOrKey) {
  testing::FakeService fake;
  Rules rules = *parse_rules(builtin_rules_text(), false);
  rules.endpoints.erase("openai");
  EXPECT_EQ(check_key_online(rules, "sk-test", "gpt-9"), std::nullopt);
  rules.endpoints["openai"] = fake.api_base();
  EXPECT_EQ(check_key_online(rules, std::nullopt, "gpt-9"), std::optional<LinkStatus>(link::KeyMissing{}));
  EXPECT_TRUE(fake.server.requests().empty());
  EXPECT_EQ(check_key_online(rules, "sk-test", "gpt-9"), std::optional<LinkStatus>(link::NoModel{"gpt-9"}));
  EXPECT_EQ(check_key_online(rules, "sk-test", std::nullopt), std::nullopt);

  // A refusal that quotes the key back keeps only its tail.
  const std::string key = "zk-0123456789abcdefWXYZ";
  fake.set_failure(std::pair{418, "bad key " + key});
  auto problem = check_key_online(rules, key, "gpt-9");
  ASSERT_TRUE(problem && std::holds_alternative<link::Other>(*problem));
  const std::string detail = link_status_detail(*problem);
  EXPECT_EQ(detail.find(key), std::string::npos) << detail;
  EXPECT_NE(detail.find("bad key …WXYZ"), std::string::npos) << detail;
}

}  // namespace
}  // namespace zevo
