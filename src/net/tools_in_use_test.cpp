#include "net/tools_in_use.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "net/model_lists.h"
#include "rules/builtin.h"
#include "rules/parse.h"
#include "testing/claude_home.h"

namespace zevo {
namespace {

struct ToolsInUse : testing::ClaudeHomeTest {
  Rules rules = *parse_rules(builtin_rules_text(), false);
  Json claude_code() { return models_in_use(rules)["claude_code"]; }
};

TEST_F(ToolsInUse, ClaudeCodeModelOnlyWhileLinkedToTheService) {
  EXPECT_TRUE(claude_code().is_null()) << "no settings: official";

  const std::string linked = R"({"env":{"ANTHROPIC_BASE_URL":")" + testing::service_anthropic_url() +
                             R"(","ANTHROPIC_AUTH_TOKEN":"sk-1"})";
  write_settings(linked + "}");
  EXPECT_EQ(claude_code(), claude_code_default_model(rules.tools)) << "no model named: the rules' default";

  write_settings(linked + R"(,"model":"claude-sonnet-5-5"})");
  EXPECT_EQ(claude_code(), "claude-sonnet-5-5");

  write_settings(R"({"env":{"ANTHROPIC_BASE_URL":"https://api.example.net","ANTHROPIC_AUTH_TOKEN":"k"},"model":"x"})");
  EXPECT_TRUE(claude_code().is_null()) << "another service";

  write_settings("{");
  EXPECT_TRUE(claude_code().is_null()) << "unreadable";
}

}  // namespace
}  // namespace zevo
