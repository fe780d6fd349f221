/*
 * Checks how Claude Code's settings are read, by writing files into the fixture's folders and
 * comparing the resulting state. Most checks go through state(), which names no managed file, so
 * what is written to managed_ is found through claude_managed_settings_path. Within a test each
 * write replaces the previous file, so the order of the steps matters.
 */
#include "claude/state.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "claude/paths.h"
#include "core/build_settings.h"
#include "testing/claude_home.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::service_anthropic_url;
using testing::write_file;

// Taken from the build settings, so the expectations hold for whichever domain the build names.
const std::string kHost(kServiceDomain);

struct ClaudeState : testing::ClaudeHomeTest {
  ClaudeCodeState state() {
    auto s = read_claude_state(claude_home_, kHost);
    EXPECT_TRUE(s) << s.error();
    // A failed read is recorded by the EXPECT above, and the test then goes on with a default
    // state.
    return s.value_or(ClaudeCodeState{});
  }
};

TEST_F(ClaudeState, HomeAndClaudeJsonFollowTheConfigFolder) {
  EXPECT_EQ(claude_code_home(), claude_home_);
  EXPECT_EQ(claude_json_path(claude_home_), claude_home_ / ".claude.json");

  // A blank value counts as unset: the home falls back to ~/.claude, and .claude.json moves from
  // inside the folder to beside it.
  env_.set("CLAUDE_CONFIG_DIR", "  \t");
  EXPECT_EQ(claude_code_home(), home_ / ".claude");
  EXPECT_EQ(claude_json_path(home_ / ".claude"), home_ / ".claude.json");
  // The folder x is not created; the two paths match by text once the dots are folded.
  EXPECT_EQ(claude_json_path(home_ / "x/../.claude"), home_ / ".claude.json");

  env_.set("ZEVO_CLAUDE_HOME", (root_ / "override").string());
  EXPECT_EQ(claude_code_home(), root_ / "override");
}

TEST_F(ClaudeState, WhereTheSettingsPoint) {
  struct Case {
    const char* settings;
    const char* linked;
    std::optional<std::string> host;
  };
  const std::string ours = service_anthropic_url();
  // The fourth case is linked by its API key although the token is empty, while the fifth has only
  // a blank token and is stale. "not a url" yields no host but is still an address, so it counts
  // as other. An array in place of the object has no env and therefore reads as official.
  const std::vector<Case> cases = {
      {R"({})", "official", std::nullopt},
      {R"({"env":{"ANTHROPIC_BASE_URL":"  "}})", "official", std::nullopt},
      {R"({"env":{"ANTHROPIC_BASE_URL":"OURS","ANTHROPIC_AUTH_TOKEN":"sk-1"}})", "zevo", kHost},
      {R"({"env":{"ANTHROPIC_BASE_URL":"OURS","ANTHROPIC_AUTH_TOKEN":"","ANTHROPIC_API_KEY":"sk-2"}})", "zevo", kHost},
      {R"({"env":{"ANTHROPIC_BASE_URL":"OURS","ANTHROPIC_AUTH_TOKEN":" "}})", "zevo_stale", kHost},
      {R"({"env":{"ANTHROPIC_BASE_URL":"not a url","ANTHROPIC_AUTH_TOKEN":"sk"}})", "other", std::nullopt},
      {R"({"env":{"ANTHROPIC_BASE_URL":"https://api.example.net","ANTHROPIC_AUTH_TOKEN":"sk"}})", "other",
       "api.example.net"},
      {R"([1,2])", "official", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string text = c.settings;
    // OURS marks where the service's address belongs, since a raw string cannot hold a computed
    // value. Cases without the marker pass through unchanged.
    if (auto at = text.find("OURS"); at != std::string::npos) text.replace(at, 4, ours);
    write_settings(text);
    auto s = state();
    EXPECT_EQ(codex_provider_kind_name(s.linked), c.linked) << text;
    EXPECT_EQ(s.host, c.host) << text;
    EXPECT_TRUE(s.config_exists);
  }
}

TEST_F(ClaudeState, ModelOnboardingAndJson) {
  // No settings.json has been written yet, so this is the state of a missing file.
  auto empty = state();
  // Comparing the dumped text also pins the order of the keys, which is that of the assignments in
  // claude_state_to_json.
  EXPECT_EQ(claude_state_to_json(empty).dump(),
            R"({"linked":"official","host":null,"model":null,"config_exists":false,"locked_by":null,"onboarded":false})");

  write_settings(R"({"model":" "})");
  write_file(claude(".claude.json"), R"({"hasCompletedOnboarding":true})");
  auto s = state();
  // Unlike the env values, a blank model is not turned into none.
  EXPECT_EQ(s.model, " ") << "kept as written";
  EXPECT_TRUE(s.onboarded);

  write_file(claude(".claude.json"), R"({"hasCompletedOnboarding":"true"})");
  EXPECT_FALSE(state().onboarded);
  write_file(claude(".claude.json"), "{broken");
  EXPECT_FALSE(state().onboarded) << "a broken .claude.json only means not onboarded";
}

TEST_F(ClaudeState, ManagedFileLocksOnlyForAnotherService) {
  write_settings(R"({})");
  struct Case {
    std::string managed;
    bool locked;
  };
  // An address without a readable host cannot be matched to the service, so it locks. No address,
  // or a file that does not parse, does not.
  const std::vector<Case> cases = {
      {R"({"env":{"ANTHROPIC_BASE_URL":")" + service_anthropic_url() + R"("}})", false},
      {R"({"env":{"ANTHROPIC_BASE_URL":"https://corp.example.net"}})", true},
      {R"({"env":{"ANTHROPIC_BASE_URL":"::nope::"}})", true},
      {R"({"env":{}})", false},
      {"{not json", false},
  };
  for (const auto& c : cases) {
    write_file(managed_, c.managed);
    // The expected value is the path of the managed file, not the host it names.
    EXPECT_EQ(state().locked_by, c.locked ? std::optional(managed_.string()) : std::nullopt) << c.managed;
  }
}

TEST_F(ClaudeState, BrokenSettingsAreAnErrorWithoutTheirText) {
  write_settings(R"({"env":{"ANTHROPIC_AUTH_TOKEN":"sk-secret-123" oops}})");
  auto s = read_claude_state(claude_home_, kHost);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("settings.json 已损坏，无法读取：")) << s.error();
  // The message may reach a screen or a log, so it must not quote the document around the error.
  EXPECT_EQ(s.error().find("sk-secret"), std::string::npos) << s.error();

  fs::remove(claude("settings.json"));
  // A folder in the file's place makes the read itself fail, before any parsing, which gives the
  // other message with the full path.
  fs::create_directories(claude("settings.json"));
  s = read_claude_state(claude_home_, kHost);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().starts_with("无法读取 " + claude("settings.json").string() + "：")) << s.error();
}

TEST_F(ClaudeState, KeyOnlyWhenPointingAtTheService) {
  EXPECT_EQ(read_claude_key(claude_home_, kHost), std::nullopt);
  // The slash added after the address checks that hosts are compared, not whole addresses.
  write_settings(R"({"env":{"ANTHROPIC_BASE_URL":")" + service_anthropic_url() +
                 R"(/","ANTHROPIC_AUTH_TOKEN":"sk-abcd"}})");
  EXPECT_EQ(read_claude_key(claude_home_, kHost), "sk-abcd");
  write_settings(R"({"env":{"ANTHROPIC_BASE_URL":")" + service_anthropic_url() + R"(","ANTHROPIC_API_KEY":"sk-x"}})");
  EXPECT_EQ(read_claude_key(claude_home_, kHost), std::nullopt) << "the API key is not ours";
  write_settings(R"({"env":{"ANTHROPIC_BASE_URL":"https://other.example","ANTHROPIC_AUTH_TOKEN":"sk-abcd"}})");
  EXPECT_EQ(read_claude_key(claude_home_, kHost), std::nullopt);
}

}  // namespace
}  // namespace zevo
