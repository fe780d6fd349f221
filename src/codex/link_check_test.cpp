/*
 * Writes Codex homes to disk and checks what check_codex_link reports for them under the built-in
 * rules. One table-driven test covers the kinds of configuration, reading the configuration state
 * alongside the statuses; a second adds another file to the rules to see which repeated reports
 * are merged. The helpers build TOML text that matches the rules by default, so a case spells out
 * only its deviation, and flatten the resulting list into one string for comparison.
 */
#include "codex/link_check.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codex/config.h"
#include "rules/builtin.h"
#include "rules/parse.h"
#include "testing/codex_home.h"

namespace zevo {
namespace {

using testing::write_file;

// When parsing fails the test is marked as failed and gets empty rules, so it goes on without
// reading a value that is not there.
Rules builtin_rules() {
  auto rules = parse_rules(builtin_rules_text(), false);
  EXPECT_TRUE(rules) << rules.error();
  return rules ? *rules : Rules{};
}

// Joins the statuses with spaces in list order, each as its kind with any detail in brackets. An
// empty list gives "", which is what the cases with nothing wrong expect.
std::string statuses(const std::vector<LinkStatus>& list) {
  std::string out;
  for (const auto& s : list) {
    out += (out.empty() ? "" : " ") + std::string(link_status_kind(s));
    std::string detail = link_status_detail(s);
    if (!detail.empty()) out += "(" + detail + ")";
  }
  return out;
}

// An empty key leaves the token line out altogether instead of writing an empty token. Another
// wire_api, such as "chat", produces a single drift.
std::string zevo_table(std::string base_url, std::string key = "sk-1", std::string wire_api = "responses") {
  std::string t = "[model_providers.zevo]\nname = \"Zevo\"\nbase_url = \"" + base_url + "\"\nwire_api = \"" + wire_api +
                  "\"\nrequires_openai_auth = false\n";
  if (!key.empty()) t += "experimental_bearer_token = \"" + key + "\"\n";
  return t;
}

// These keys must come before any table: in TOML a key after a table header belongs to that table.
constexpr const char* kRoot = "model_provider = \"zevo\"\nmodel = \"gpt-5\"\nmodel_reasoning_effort = \"high\"\n\n";

using CodexLinkCheck = testing::CodexHomeTest;

// Each kind of Codex home: the configuration state and the connection status.
TEST_F(CodexLinkCheck, StateAndStatusOfEachHome) {
  const Rules rules = builtin_rules();
  const std::string relay = "http://127.0.0.1:43110/0123456789abcdef0123456789abcdef/v1";
  struct Case {
    const char* name;
    std::string config;  // empty: no config.toml
    std::string managed;
    const char* linked;  // nullptr: the state cannot be read
    // "locked" and "config_broken" are markers checked separately below, because their details
    // hold a temporary path or the parser's own text; other values are compared whole.
    const char* statuses;
  };
  // Where both model and effort are removed only model is reported, since a missing effort maps to
  // no status. The locked case shows that the comparison still ran and found nothing else. The
  // broken file has a managed file beside it, yet the lock is not reported: the check returns as
  // soon as the state cannot be read.
  const Case cases[] = {
      {"linked to the service", kRoot + zevo_table("https://zevoapi.com/v1"), "", "zevo", ""},
      {"linked, comments and inline tables",
       "# mine\nmodel_provider = \"zevo\" # auto\nmodel = \"gpt-5\"\nmodel_providers = { zevo = { name = \"Zevo\", "
       "base_url = \"https://zevoapi.com/v1\", wire_api = \"responses\", requires_openai_auth = false, "
       "experimental_bearer_token = \"sk\" } }\n",
       "", "zevo", ""},
      {"Claude model through the relay", std::string("model_provider = \"zevo\"\nmodel = \"claude-sonnet-5-5\"\n\n") + zevo_table(relay),
       "", "zevo", ""},
      {"stale: no key", kRoot + zevo_table("https://zevoapi.com/v1", ""), "", "zevo_stale", "key_missing"},
      {"stale: by hand under another id",
       "model_provider = \"custom\"\n[model_providers.custom]\nbase_url = \"https://zevoapi.com/v1\"\n"
       "experimental_bearer_token = \"sk\"\n",
       "", "zevo_stale", "manual_zevo(手动那一段：custom)"},
      {"official", "", "", "official", "not_configured"},
      {"official by name", "model_provider = \"openai\"\n", "", "official", "not_configured"},
      {"another vendor", "model_provider = \"acme\"\n[model_providers.acme]\nbase_url = \"https://api.acme.dev/v1\"\n", "",
       "other", "other_vendor(别家：api.acme.dev)"},
      {"locked by a managed file", kRoot + zevo_table("https://zevoapi.com/v1"), "model_provider = \"corp\"\n", "zevo",
       "locked"},
      {"wire_api changed", kRoot + zevo_table("https://zevoapi.com/v1", "sk", "chat"), "", "zevo",
       "drift(改过的项：model_providers.zevo.wire_api)"},
      {"model and effort removed", "model_provider = \"zevo\"\n\n" + zevo_table("https://zevoapi.com/v1"), "", "zevo",
       "drift(改过的项：model)"},
      {"address with a trailing slash", kRoot + zevo_table("https://zevoapi.com/v1/"), "", "zevo",
       "wrong_address(地址：https://zevoapi.com/v1/)"},
      {"broken file", "model = \"gpt-5\"\n[model_providers\n", "model_provider = \"corp\"\n", nullptr, "config_broken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for each case; a managed_config.toml left over from the locked one
    // would lock those after it.
    std::filesystem::remove_all(codex_home_);
    std::filesystem::create_directories(codex_home_);
    if (!c.config.empty()) write_file(codex("config.toml"), c.config);
    if (!c.managed.empty()) write_file(codex("managed_config.toml"), c.managed);
    auto state = read_codex_config_state(codex_home_, "zevoapi.com");
    // An unreadable state and a null linked both become "", so the broken file is compared in the
    // same way as the rest.
    EXPECT_EQ(state ? std::string(codex_provider_kind_name(state->linked)) : "", c.linked ? c.linked : "");
    auto list = check_codex_link(rules, codex_home_, std::nullopt);
    std::string got = statuses(list);
    if (std::string(c.statuses) == "locked") {
      // The size is asserted first because list[0] is read next; it also proves that no second
      // status came along.
      ASSERT_EQ(list.size(), 1u) << got;
      EXPECT_EQ(link_status_detail(list[0]), "强制配置：" + codex("managed_config.toml").string());
    } else if (std::string(c.statuses) == "config_broken") {
      ASSERT_EQ(list.size(), 1u) << got;
      EXPECT_EQ(link_status_kind(list[0]), "config_broken");
      // Only the start is compared, as the position and the parser's message follow it.
      EXPECT_TRUE(link_status_detail(list[0]).starts_with("Codex 配置文件格式错误：第 ")) << got;
    } else {
      EXPECT_EQ(got, c.statuses);
    }
  }
}

// Two files that disagree on base_url: one report per distinct address found.
TEST_F(CodexLinkCheck, DuplicateReportsAreDropped) {
  Rules rules = builtin_rules();
  Tool* codex_tool = nullptr;
  for (auto& t : rules.tools) {
    if (t.id == "codex") codex_tool = &t;
  }
  ASSERT_NE(codex_tool, nullptr);
  // The test relies on the last variant being the one picked for model gpt-5 with no app version;
  // a rule added to a variant that is not picked would have no effect.
  Variant& general = codex_tool->variants.back();
  // second is a copy, so both files are held to the same operations, and growing the vector cannot
  // invalidate it.
  FileRule second = general.files.front();
  second.path = "{codex_home}/second.toml";
  general.files.push_back(second);

  // config.toml itself still counts as linked: its host is the service's.
  write_file(codex("config.toml"), kRoot + zevo_table("https://zevoapi.com/v2"));
  // The second file repeats the wrong address and lacks the key. Its /v2 report equals the first
  // file's and is dropped, which leaves one wrong_address followed by key_missing.
  write_file(codex("second.toml"), kRoot + zevo_table("https://zevoapi.com/v2", ""));
  EXPECT_EQ(statuses(check_codex_link(rules, codex_home_, std::nullopt)),
            "wrong_address(地址：https://zevoapi.com/v2) key_missing");
  // Now the key is present and the address ends in /v3, so the two addresses differ and both are
  // kept, in the order of the files.
  write_file(codex("second.toml"), kRoot + zevo_table("https://zevoapi.com/v3"));
  EXPECT_EQ(statuses(check_codex_link(rules, codex_home_, std::nullopt)),
            "wrong_address(地址：https://zevoapi.com/v2) wrong_address(地址：https://zevoapi.com/v3)");
}

}  // namespace
}  // namespace zevo
