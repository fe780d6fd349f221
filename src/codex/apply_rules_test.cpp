/*
 * Applies the built-in rules to a Codex home and checks both the resulting files and the refusals.
 * The fixture parses the rules afresh for each test, and codex_tool() hands out a reference into
 * them, so a test can edit a limit or a version condition and call apply_codex_rules again.
 * Successful writes are read back through the config state and key readers, while refusals are
 * checked by error text and by config.toml staying as it was.
 */
#include "codex/apply_rules.h"

#include <gtest/gtest.h>

#include "codex/config.h"
#include "rules/builtin.h"
#include "rules/parse.h"
#include "testing/codex_home.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

struct CodexApplyRules : testing::CodexHomeTest {
  // A parse failure leaves empty rules instead of stopping here; codex_tool() then throws and
  // apply_codex_rules answers that the rules hold no Codex.
  Rules rules = [] {
    auto r = parse_rules(builtin_rules_text(), false);
    return r ? *r : Rules{};
  }();
  Tool& codex_tool() {
    for (auto& t : rules.tools) {
      if (t.id == "codex") return t;
    }
    throw std::runtime_error("no codex tool");
  }
};

TEST_F(CodexApplyRules, WritesTheVariantAndKeepsTheUsersText) {
  write_file(codex("config.toml"), "# my settings\napproval_policy = \"never\"\n\n[profiles.x]\nmodel = \"o3\"\n");
  fs::permissions(codex("config.toml"), static_cast<fs::perms>(0644));
  // The last argument is the relay address. With none, a variant tied to a model is given up and a
  // general one is picked, even for this Claude model.
  ASSERT_TRUE(apply_codex_rules(rules, codex_home_, "sk-abc", "claude-sonnet-5-5", "high", std::nullopt, std::nullopt));
  std::string text = read_file(codex("config.toml"));
  EXPECT_TRUE(text.starts_with("# my settings\napproval_policy = \"never\"\n")) << text;
  EXPECT_NE(text.find("[profiles.x]\nmodel = \"o3\"\n"), std::string::npos) << text;
  auto state = read_codex_config_state(codex_home_, "zevoapi.com");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->linked, CodexProviderKind::zevo);
  EXPECT_FALSE(state->via_local) << "without the relay a Claude model goes to the service directly";
  EXPECT_EQ(read_codex_key(codex_home_), "sk-abc");
  EXPECT_EQ(testing::file_mode(codex("config.toml")), 0600u) << "the key is not left readable by others";

  const std::string relay = "http://127.0.0.1:43110/0123456789abcdef0123456789abcdef/v1";
  // The same call with a relay address, made over the file the first call wrote, must switch the
  // state to the relay.
  ASSERT_TRUE(apply_codex_rules(rules, codex_home_, "sk-abc", "claude-sonnet-5-5", "high", std::nullopt, relay));
  state = read_codex_config_state(codex_home_, "zevoapi.com");
  EXPECT_TRUE(state && state->via_local);
}

TEST_F(CodexApplyRules, RefusalsWriteNothing) {
  write_file(codex("config.toml"), "model = \"o3\"\n");
  EXPECT_EQ(apply_codex_rules(rules, codex_home_, "  ", "gpt-5", "high", std::nullopt, std::nullopt).error(),
            "未获取到密钥");
  EXPECT_EQ(apply_codex_rules(rules, codex_home_, "sk", "gpt-5", "max", std::nullopt, std::nullopt).error(),
            "推理强度只能为低、中、高");
  // "high" passes the built-in fallback of low, medium and high, but a non-empty allowed list
  // replaces that fallback, so here it is refused.
  codex_tool().choices.effort.allowed = {"low", "medium"};
  EXPECT_EQ(apply_codex_rules(rules, codex_home_, "sk", "gpt-5", "high", std::nullopt, std::nullopt).error(),
            "推理强度只能为低、中、高");
  codex_tool().choices.effort.allowed.clear();
  // Version 26.1 cannot meet ">=99", so no variant fits. The allowed list was cleared first
  // because the effort check runs before the variant is picked.
  for (auto& v : codex_tool().variants) v.when.tool_version = ">=99";
  EXPECT_EQ(apply_codex_rules(rules, codex_home_, "sk", "gpt-5", "high", "26.1", std::nullopt).error(),
            "暂不支持此版本的 Codex");
  // A disabled tool is answered as if it were absent. The lookup precedes the version check, so
  // the ">=99" conditions still in place do not change the error.
  codex_tool().enabled = false;
  EXPECT_EQ(apply_codex_rules(rules, codex_home_, "sk", "gpt-5", "high", std::nullopt, std::nullopt).error(),
            "配置规则中没有 Codex");
  EXPECT_EQ(read_file(codex("config.toml")), "model = \"o3\"\n");

  // The tool has to be enabled again for the call to get as far as reading config.toml, where the
  // missing value stops it.
  write_file(codex("config.toml"), "model = \n");
  codex_tool().enabled = true;
  for (auto& v : codex_tool().variants) v.when.tool_version.reset();
  auto r = apply_codex_rules(rules, codex_home_, "sk", "gpt-5", "high", std::nullopt, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Codex 配置文件格式错误：")) << r.error();
  EXPECT_EQ(read_file(codex("config.toml")), "model = \n");
}

}  // namespace
}  // namespace zevo
