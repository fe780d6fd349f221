#include "updater/commands.h"

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "rules/lookup.h"
#include "testing/invoke.h"
#include "updater/update_check.h"
#include "updater/update_test_fixture.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::invoke;
using testing::Release;

class UpdateCommands : public UpdateFixture {
 protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    register_updater_commands(app.commands);
  }
};

TEST_F(UpdateCommands, StateBeforeAnyCheck) {
  EXPECT_EQ(invoke(app, "update_state", Json::object()),
            (Json{{"enabled", true}, {"stage", "none"}, {"version", nullptr}, {"notes", nullptr}, {"pct", nullptr}}));
}

TEST_F(UpdateCommands, CheckTakesAHeldBackVersionAndThenAnswersFromTheStatus) {
  Release release = release_040();
  release.zevo = Json{{"rollout", 0}};
  host.publish(release);

  EXPECT_EQ(invoke(app, "update_check", Json::object()), (Json{{"stage", "ready"}, {"version", "0.4.0"}}));
  EXPECT_EQ(program(), "new");
  EXPECT_FALSE(fs::exists(data / "install-id")) << "commands skip the gate and never read the id";
  EXPECT_EQ(invoke(app, "update_state", Json::object())->at("stage"), "ready");

  host.server().clear_requests();
  EXPECT_EQ(invoke(app, "update_check", Json::object()), (Json{{"stage", "ready"}, {"version", "0.4.0"}}));
  EXPECT_EQ(host.document_requests(), 0);
}

TEST_F(UpdateCommands, CheckAnswersErrorThenClearsItWhenNothingIsNewer) {
  EXPECT_EQ(invoke(app, "update_check", Json::object()), (Json{{"stage", "error"}}));
  EXPECT_EQ(app.upd.status.get().stage, "error");

  host.publish_document(R"({"version":"0.3.0"})");
  EXPECT_EQ(invoke(app, "update_check", Json::object()), (Json{{"stage", "none"}}));
  EXPECT_EQ(app.upd.status.get().stage, "none");
  const auto events = update_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(),
            (Json{{"enabled", true}, {"stage", "none"}, {"version", nullptr}, {"notes", nullptr}, {"pct", nullptr}}));
}

TEST_F(UpdateCommands, CommandsDuringAnotherCheckReportTheStatusAsItIs) {
  std::promise<void> answer_document;
  std::shared_future<void> answered = answer_document.get_future().share();
  host.server().on("GET", "/desktop/latest.json", [answered](const testing::FakeRequest&, testing::Reply& r) {
    answered.wait_for(kWaitLimit);
    r.send(200, R"({"version":"0.3.0"})");
  });
  auto background = std::async(std::launch::async, [&] { return updater_check_and_download(app, data, false); });
  ASSERT_TRUE(wait_until([&] { return host.document_requests() > 0; })) << "the background check never asked";

  EXPECT_EQ(invoke(app, "update_check", Json::object()), (Json{{"stage", "none"}}));
  EXPECT_EQ(invoke(app, "update_apply", Json{{"force", true}}), fail("还没有下好的新版本"));
  EXPECT_EQ(host.document_requests(), 1);
  answer_document.set_value();
  ASSERT_EQ(background.wait_for(kWaitLimit), std::future_status::ready) << "the background check never ended";
  EXPECT_TRUE(background.get());
}

TEST_F(UpdateCommands, ApplyRestartsOnlyIntoAReadyVersion) {
  host.publish_document(R"({"version":"0.3.0"})");
  EXPECT_EQ(invoke(app, "update_apply", Json::object()), fail("还没有下好的新版本"));
  EXPECT_EQ(host.document_requests(), 0) << "without force nothing is checked";
  EXPECT_EQ(invoke(app, "update_apply", Json{{"force", true}}), fail("还没有下好的新版本"));
  EXPECT_EQ(host.document_requests(), 1);
  EXPECT_FALSE(host.restarted());

  const auto refused = invoke(app, "update_apply", Json{{"force", "yes"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `force` for command `update_apply`")) << refused.error();
  EXPECT_EQ(host.document_requests(), 1);

  host.publish(release_040());
  EXPECT_EQ(invoke(app, "update_apply", Json{{"force", true}}), Json(nullptr));
  EXPECT_EQ(program(), "new");
  EXPECT_EQ(host.restarted(), bundle / testing::kUpdateProgram);
}

TEST_F(UpdateCommands, ApplyWithoutForceUsesWhatTheTaskInstalled) {
  host.publish(release_040());
  ASSERT_TRUE(updater_check_and_download(app, data, false));
  host.server().clear_requests();
  EXPECT_EQ(invoke(app, "update_apply", Json{{"force", nullptr}}), Json(nullptr));
  EXPECT_EQ(host.restarted(), bundle / testing::kUpdateProgram);
  EXPECT_EQ(host.document_requests(), 0);
}

TEST_F(UpdateCommands, ApplyWithForcePassesTheCheckFailureOn) {
  EXPECT_EQ(invoke(app, "update_apply", Json{{"force", true}}), fail("检查更新：服务器回了 404"));
  EXPECT_EQ(app.upd.status.get().stage, "error");
}

// The restart replaces the process, so no exit work follows it: Codex must
// leave the relay first, and come back to it when the restart fails.
TEST_F(UpdateCommands, RestartParksCodexFirstAndUndoesThatWhenItFails) {
  testing::TempDir codex;
  env.set("ZEVO_CODEX_HOME", codex.path().string());
  const std::string local = "http://127.0.0.1:23456/0123456789abcdef0123456789abcdef/v1";
  const std::string server = openai_base_url(app);
  auto codex_config = [](const std::string& base) {
    return "model = \"claude-sonnet-4-6\"\nmodel_provider = \"zevo\"\n\n[model_providers.zevo]\nbase_url = \"" + base +
           "\"\n";
  };
  testing::write_file(codex / "config.toml", codex_config(local));
  fs::create_directories(data);
  app.state.local_relay_base.set(local);
  relay_running.store(true);

  std::string seen;
  Status outcome;
  auto config = host.config(bundle);
  config.restart = [&](const fs::path&) -> Status {
    seen = testing::read_file(codex / "config.toml");
    return outcome;
  };
  app.upd.config.set(std::make_shared<const UpdaterConfig>(std::move(config)));
  host.publish(release_040());
  EXPECT_EQ(invoke(app, "update_apply", Json{{"force", true}}), Json(nullptr));
  EXPECT_EQ(seen, codex_config(server));
  EXPECT_TRUE(fs::exists(data / "relay-parked"));

  testing::write_file(codex / "config.toml", codex_config(local));
  const std::string refused = "重启失败：No such file or directory";
  outcome = fail(refused);
  EXPECT_EQ(invoke(app, "update_apply", Json::object()), fail(refused));
  EXPECT_EQ(seen, codex_config(server));
  EXPECT_EQ(testing::read_file(codex / "config.toml"), codex_config(local));
  EXPECT_FALSE(fs::exists(data / "relay-parked"));
  relay_running.store(false);
}

}  // namespace
}  // namespace zevo
