#include "codex/config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/codex_home.h"

namespace zevo {
namespace {

using testing::write_file;
constexpr std::string_view kHost = "zevoapi.com";
constexpr const char* kRelay = "http://127.0.0.1:43110/0123456789ABCDEF0123/v1";

struct CodexConfig : testing::CodexHomeTest {
  struct Files {
    std::string config{};  // empty: no config.toml
    std::string auth{};
    std::string env{};
    std::string managed{};
  };
  void lay_out(const Files& f) {
    std::filesystem::remove_all(codex_home_);
    std::filesystem::create_directories(codex_home_);
    if (!f.config.empty()) write_file(codex("config.toml"), f.config);
    if (!f.auth.empty()) write_file(codex("auth.json"), f.auth);
    if (!f.env.empty()) write_file(codex(".env"), f.env);
    if (!f.managed.empty()) write_file(codex("managed_config.toml"), f.managed);
  }
  std::string state(const Files& f) {
    lay_out(f);
    auto s = read_codex_config_state(codex_home_, kHost);
    return s ? codex_state_to_json(*s).dump() : "error: " + s.error();
  }
};

std::string provider(std::string id, std::string body) {
  return "model_provider = \"" + id + "\"\nmodel = \"gpt-5\"\n\n[model_providers." + id + "]\n" + body;
}

TEST_F(CodexConfig, StateOfEachKindOfHome) {
  struct Case {
    const char* name;
    Files files;
    const char* json;
  };
  const Case cases[] = {
      {"no config", {},
       R"({"linked":"official","provider_id":null,"host":null,"model":null,"effort":null,"config_exists":false,"locked_by":null,"via_local":false,"official_login":false})"},
      {"linked to the service",
       {provider("zevo", "base_url = \"https://zevoapi.com/v1\"\nexperimental_bearer_token = \"sk-1\"\n") +
        "\n# effort set by hand\n", ""},
       R"({"linked":"zevo","provider_id":"zevo","host":"zevoapi.com","model":"gpt-5","effort":null,"config_exists":true,"locked_by":null,"via_local":false,"official_login":false})"},
      {"through the relay",
       {provider("zevo", std::string("base_url = \"") + kRelay + "\"\nexperimental_bearer_token = \"sk-1\"\n")},
       R"({"linked":"zevo","provider_id":"zevo","host":"zevoapi.com","model":"gpt-5","effort":null,"config_exists":true,"locked_by":null,"via_local":true,"official_login":false})"},
      {"relay address under Zevo with a capital",
       {provider("Zevo", std::string("base_url = \"") + kRelay + "\"\nexperimental_bearer_token = \"sk-1\"\n")},
       R"({"linked":"other","provider_id":"Zevo","host":"127.0.0.1","model":"gpt-5","effort":null,"config_exists":true,"locked_by":null,"via_local":false,"official_login":false})"},
      {"stale: service host under another id",
       {provider("custom", "base_url = \"https://zevoapi.com/v1\"\nexperimental_bearer_token = \"sk-1\"\n")},
       R"({"linked":"zevo_stale","provider_id":"custom","host":"zevoapi.com","model":"gpt-5","effort":null,"config_exists":true,"locked_by":null,"via_local":false,"official_login":false})"},
      {"stale: no key anywhere",
       {provider("zevo", "base_url = \"https://zevoapi.com/v1\"\nenv_key = \"ZEVO_API_KEY\"\n"), "", "ZEVO_API_KEY=   \n"},
       R"({"linked":"zevo_stale","provider_id":"zevo","host":"zevoapi.com","model":"gpt-5","effort":null,"config_exists":true,"locked_by":null,"via_local":false,"official_login":false})"},
      {"key from auth.json",
       {provider("zevo", "base_url = \"https://zevoapi.com/v1\"\nenv_key = \"ZEVO_API_KEY\"\nrequires_openai_auth = true\n"),
        R"({"OPENAI_API_KEY":"sk-a"})", "ZEVO_API_KEY=   \n"},
       R"({"linked":"zevo","provider_id":"zevo","host":"zevoapi.com","model":"gpt-5","effort":null,"config_exists":true,"locked_by":null,"via_local":false,"official_login":false})"},
      {"another vendor",
       {"model_provider = \"acme\"\nmodel_reasoning_effort = \"high\"\n[model_providers.acme]\nbase_url = \"https://api.acme.dev/v1\"\n"},
       R"({"linked":"other","provider_id":"acme","host":"api.acme.dev","model":null,"effort":"high","config_exists":true,"locked_by":null,"via_local":false,"official_login":false})"},
      {"provider without a table", {"model_provider = \"zevo\"\n"},
       R"({"linked":"other","provider_id":"zevo","host":null,"model":null,"effort":null,"config_exists":true,"locked_by":null,"via_local":false,"official_login":false})"},
      {"zevo without base_url", {provider("zevo", "experimental_bearer_token = \"sk\"\n")},
       R"({"linked":"other","provider_id":"zevo","host":null,"model":"gpt-5","effort":null,"config_exists":true,"locked_by":null,"via_local":false,"official_login":false})"},
      {"official by name, signed in", {"model_provider = \"openai\"\n", R"({"auth_mode":"ChatGPT","tokens":{}})"},
       R"({"linked":"official","provider_id":"openai","host":null,"model":null,"effort":null,"config_exists":true,"locked_by":null,"via_local":false,"official_login":true})"},
      {"inline tables",
       {"model_provider = \"zevo\"\nmodel_providers = { zevo = { base_url = \"https://zevoapi.com/v1\", "
        "experimental_bearer_token = \"sk\" } }\ndesktop = { localeOverride = \"zh-CN\" }\n"},
       R"({"linked":"zevo","provider_id":"zevo","host":"zevoapi.com","model":null,"effort":null,"config_exists":true,"locked_by":null,"via_local":false,"official_login":false})"},
      {"managed file pins another service",
       {provider("zevo", "base_url = \"https://zevoapi.com/v1\"\nexperimental_bearer_token = \"sk-1\"\n"), "", "",
        "model_provider = \"corp\"\n"},
       nullptr},
      {"managed file at the service does not lock",
       {"", "", "", "model_provider = \"z\"\n[model_providers.z]\nbase_url = \"https://zevoapi.com/v1\"\n"},
       R"({"linked":"official","provider_id":null,"host":null,"model":null,"effort":null,"config_exists":false,"locked_by":null,"via_local":false,"official_login":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = state(c.files);
    if (c.json) {
      EXPECT_EQ(got, c.json);
    } else {
      auto j = Json::parse(got);
      EXPECT_EQ(j["linked"], "zevo");
      EXPECT_EQ(j["locked_by"], codex("managed_config.toml").string());
    }
  }
}

TEST_F(CodexConfig, BrokenFileGivesPositionNotText) {
  lay_out({"model = \"gpt-5\"\nsecret_token = sk-live-123\n"});
  auto s = read_codex_config_state(codex_home_, kHost);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("Codex 配置文件格式错误：")) << s.error();
  EXPECT_NE(s.error().find("2"), std::string::npos) << "names the line";
  EXPECT_EQ(s.error().find("sk-live"), std::string::npos) << s.error();
  EXPECT_EQ(read_codex_key(codex_home_), std::nullopt);
  EXPECT_EQ(read_codex_locale(codex_home_), std::nullopt);

  lay_out({});
  std::filesystem::create_directories(codex("config.toml"));
  s = read_codex_config_state(codex_home_, kHost);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("无法读取 Codex 配置文件：")) << s.error();
}

TEST_F(CodexConfig, OfficialLoginIsDecidedByTheModeFirst) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"auth_mode":"CHATGPT"})", true},
      {R"({"auth_mode":"apikey","tokens":{"id":"x"}})", false},
      {R"({"tokens":{"id":"x"}})", true},
      {R"({"tokens":"x"})", false},
      {R"([1])", false},
      {"not json", false},
  };
  for (const auto& [auth, expected] : cases) {
    lay_out({"", auth});
    EXPECT_EQ(codex_official_login(codex_home_), expected) << auth;
  }
}

TEST_F(CodexConfig, KeyComesFromTokenThenEnvThenAuth) {
  const std::string env_provider =
      provider("zevo", "base_url = \"https://zevoapi.com/v1\"\nenv_key = \"ZEVO_API_KEY\"\nrequires_openai_auth = true\n");
  struct Case {
    Files files;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {{provider("zevo", "experimental_bearer_token = \"sk-token\"\nenv_key = \"ZEVO_API_KEY\"\n"), "", "ZEVO_API_KEY=sk-env\n"},
       "sk-token"},
      {{env_provider, R"({"OPENAI_API_KEY":"sk-auth"})", "OTHER=1\r\n  ZEVO_API_KEY= \"sk-env\" \r\n"}, "sk-env"},
      {{env_provider, R"({"OPENAI_API_KEY":"sk-auth"})", "ZEVO_API_KEY=\"\"\n"}, "sk-auth"},
      {{env_provider, R"({"OPENAI_API_KEY":"sk-auth"})"}, std::nullopt},  // .env missing: auth.json is not read
      {{"model_provider = \"openai\"\n[model_providers.zevo]\nexperimental_bearer_token = \"sk-left\"\n"}, "sk-left"},
      {{"model_provider = \"zevo\"\n"}, std::nullopt},
  };
  for (const auto& c : cases) {
    lay_out(c.files);
    EXPECT_EQ(read_codex_key(codex_home_), c.key) << c.files.config << c.files.env;
  }
}

TEST(CodexRelayUrl, OnlyTheRelayShape) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:43110/0123456789abcdef/v1", true},
      {"http://127.0.0.1:80/0123456789ABCDEF/v1/responses", true},
      {"http://127.0.0.1:+8080/0123456789abcdef/v1", true},
      {"http://127.0.0.1:99999/0123456789abcdef/v1", false},
      {"http://127.0.0.1:8080/0123456789abcde/v1", false},
      {"http://127.0.0.1:8080/0123456789abcdeg/v1", false},
      {"http://127.0.0.1:8080/0123456789abcdef", false},
      {"http://127.0.0.1:8080/0123456789abcdef/v12", false},
      {"http://127.0.0.1:8080/0123456789abcdef/v2", false},
      {"http://localhost:8080/0123456789abcdef/v1", false},
      {"http://127.0.0.1:8080", false},
      {"http://127.0.0.1:/0123456789abcdef/v1", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(is_relay_url(url), expected) << url;
}

}  // namespace
}  // namespace zevo
