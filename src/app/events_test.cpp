/*
 * Emits setup steps through an App, first without a host and then with a RecordingHost, and checks
 * the recorded event names and JSON payloads.
 */
#include "app/events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "testing/recording_host.h"

namespace zevo {
namespace {

TEST(Events, SetupStepKeepsKeyOrderAndAnEmptyExtra) {
  App app(1);
  emit_setup_step(app, "check", "doing", std::chrono::steady_clock::now(), Json::object());  // no host: dropped
  testing::RecordingHost host;
  app.set_host(&host);
  // A start time 1500 ms in the past makes the elapsed "ms" at least 1500 without a sleep; a later
  // clock read can only raise it.
  emit_setup_step(app, "test", "fail", std::chrono::steady_clock::now() - std::chrono::milliseconds(1500),
                  Json{{"tool", "claude_code"}});
  emit_setup_step(app, "check", "done", std::chrono::steady_clock::now(), Json::object());
  auto events = host.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "setup-step");
  const Json& p = events[0].second;
  std::vector<std::string> keys;
  for (const auto& [k, v] : p.items()) keys.push_back(k);
  // Order counts here: sorted keys would read extra, ms, state, step.
  EXPECT_EQ(keys, (std::vector<std::string>{"step", "state", "ms", "extra"}));
  EXPECT_TRUE(p["ms"].is_number_unsigned());
  EXPECT_GE(p["ms"].get<std::uint64_t>(), 1500u);
  EXPECT_EQ(p["extra"], Json({{"tool", "claude_code"}}));
  EXPECT_TRUE(events[1].second["extra"].is_object() && events[1].second["extra"].empty());
}

}  // namespace
}  // namespace zevo
