/*
 * Calls the relay_info command's body directly and checks its JSON as the app's state and Codex's
 * config change. The fixture supplies a Codex home folder; the test registers the command, then
 * adds a config, a relay state holding one record, and finally a broken config.
 */
#include "relay/commands.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/command_table.h"
#include "relay/state.h"
#include "testing/codex_home.h"

namespace zevo {
namespace {

class RelayInfoCommand : public testing::CodexHomeTest {
 protected:
  Json call() {
    const Command* command = app.commands.find("relay_info");
    EXPECT_TRUE(command);
    auto answer = command->body(app, Args(Json::object()), CallContext{"main"});
    EXPECT_TRUE(answer);
    return answer ? *answer : Json();
  }
  void write_config(const std::string& text) {
    std::filesystem::create_directories(codex_home_);
    std::ofstream(codex("config.toml")) << text;
  }

  App app{1};
};

TEST_F(RelayInfoCommand, ShowsTheRingAndWhetherCodexGoesThroughTheRelay) {
  register_relay_commands(app.commands);
  // With no relay state set, the list is still an empty array, not null.
  Json before = call();
  EXPECT_EQ(before["via_local"], false);
  EXPECT_EQ(before["recent"], Json::array());

  write_config(
      "model_provider = \"zevo\"\n[model_providers.zevo]\n"
      "base_url = \"http://127.0.0.1:23456/0123456789abcdef0123456789abcdef/v1\"\n");
  // This key differs from the one in the config's address, which does not matter: via_local is
  // worked out from the config alone.
  auto state = std::make_shared<RelayState>("0123456789abcdef", 23456, relay_http_client(), RelayBases{});
  RelayRecord record;
  record.model = "claude-sonnet-4-6";
  push_relay_record(*state->records, record);
  app.state.relay_state.set(state);
  Json after = call();
  EXPECT_EQ(after["via_local"], true);
  ASSERT_EQ(after["recent"].size(), 1u);
  EXPECT_EQ(after["recent"][0]["model"], "claude-sonnet-4-6");

  // An unreadable config counts as not using the relay, and the command still answers.
  write_config("model_provider = \n");  // does not parse
  EXPECT_EQ(call()["via_local"], false);
}

}  // namespace
}  // namespace zevo
