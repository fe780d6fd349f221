#include "net/service_commands.h"

#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/router.h"
#include "modelstatus/status_fetch.h"
#include "rules/builtin.h"
#include "testing/fake_service.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

std::string iso(std::int64_t unix) {
  std::time_t t = unix;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Developer mode with the test's own status file and rules whose endpoints
// are the fake service on 127.0.0.1.
struct ServiceCommandsTest : ::testing::Test {
  App app{2};
  testing::TempDir dir;
  testing::ScopedEnv env;
  testing::FakeService service;

  ServiceCommandsTest() {
    Json rules = Json::parse(builtin_rules_text());
    rules["endpoints"]["openai"] = service.api_base();
    rules["endpoints"]["anthropic"] = service.origin();
    testing::write_file(dir / "rules.json", rules.dump());
    env.set("ZEVO_DEV", "1")
        .set("ZEVO_DATA_DIR", dir.path().string())
        .set("ZEVO_DEV_RULES", (dir / "rules.json").string())
        .set("ZEVO_DEV_STATUS_FILE", (dir / "status.json").string())
        .set("ZEVO_CODEX_HOME", (dir / "codex").string())
        .set("ZEVO_CLAUDE_HOME", (dir / "claude").string())
        .set("ZEVO_DEV_DEMO", std::nullopt)
        .set("ZEVO_DEV_TOKEN_FILE", std::nullopt);
    register_service_commands(app.commands);
  }

  Result<Json> invoke(std::string name, Json args) {
    std::promise<Result<Json>> done;
    dispatch(app, Invocation{std::move(name), std::move(args), "main", [&](Result<Json> r) { done.set_value(std::move(r)); }});
    return done.get_future().get();
  }
};

TEST_F(ServiceCommandsTest, ServiceStatusWithAndWithoutADocument) {
  auto none = invoke("service_status", Json{{"force", false}});
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->dump(), R"({"available":false,"using":{"codex":null,"claude_code":null}})");

  const std::int64_t now = unix_now();
  testing::write_file(dir / "status.json",
                      fmt::format(R"({{"schema":1,"checked_at":"{}","models":[{{"id":"gpt-6-sol","status":"degraded"}}]}})",
                                  iso(now)));
  auto some = invoke("service_status", Json{{"force", true}});
  ASSERT_TRUE(some) << some.error();
  EXPECT_EQ((*some)["available"], true);
  EXPECT_EQ((*some)["snapshot"]["models"][0]["family"], "OpenAI");
  EXPECT_EQ((*some)["snapshot"]["models"][0]["state"], "slow");
  EXPECT_EQ((*some)["snapshot"]["stale"], false);
  EXPECT_EQ(invoke("service_status", Json::object()).error(),
            "invalid args `force` for command `service_status`: command service_status missing required key force");
}

TEST_F(ServiceCommandsTest, LineProbeAnswersMillisecondsOrNot) {
  auto ok = invoke("line_probe", Json::object());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)["ok"], true);
  EXPECT_TRUE((*ok)["ms"].is_number_unsigned());
  EXPECT_EQ(service.server.requests().size(), 3u);  // warm-up and two timed probes

  service.server.on("GET", "/api/setup", [](const testing::FakeRequest&, testing::Reply& r) { r.send(502, ""); });
  service.server.clear_requests();
  EXPECT_EQ(invoke("line_probe", Json::object())->dump(), R"({"ok":false})");
  EXPECT_EQ(service.server.requests().size(), 1u);

  env.set("ZEVO_DEV_DEMO", "1");
  service.server.clear_requests();
  EXPECT_EQ(invoke("line_probe", Json::object())->dump(), R"({"ok":true,"ms":180})");
  EXPECT_TRUE(service.server.requests().empty());
}

}  // namespace
}  // namespace zevo
