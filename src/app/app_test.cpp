#include "app/app.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <nlohmann/json.hpp>

#include "app/log.h"
#include "app/router.h"
#include "net/account_commands.h"
#include "testing/child_descriptors.h"
#include "testing/fake_bridge_page.h"
#include "testing/recording_host.h"
#include "testing/scoped_env.h"
#include "testing/wait_until.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;

// Invokes a command as a page does; the answer arrives through the future.
std::future<Result<Json>> invoke(App& app, std::string name) {
  auto done = std::make_shared<std::promise<Result<Json>>>();
  auto answer = done->get_future();
  dispatch(app, Invocation{std::move(name), Json::object(), "main", [done](Result<Json> r) { done->set_value(std::move(r)); }});
  return answer;
}

// Five session checks wait on a bridge page that never answers; a task
// command sent after them still answers while they wait, and shutdown ends
// their waits instead of sitting out the bridge's time-outs.
TEST(TaskPool, WaitingBridgeCallsHoldUpNoOtherTaskAndShutdownEndsThem) {
  testing::ScopedEnv env;
  env.set("ZEVO_DEV", std::nullopt);
  App app;
  testing::RecordingHost host;
  testing::FakeBridgePage page(app, host, [](const std::string&, const Json&) -> std::optional<Json> { return std::nullopt; });
  register_account_commands(app.commands);
  app.commands.add({"quick", CommandKind::Task, {}, [](App&, const Args&, const CallContext&) -> Result<Json> { return Json(1); }});

  std::vector<std::future<Result<Json>>> checks;
  for (int i = 0; i < 5; ++i) checks.push_back(invoke(app, "session_check"));
  ASSERT_TRUE(testing::wait_until([&] { return page.calls().size() >= 5; })) << "the checks never reached the bridge";

  auto quick = invoke(app, "quick");
  ASSERT_EQ(quick.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(quick.get(), Json(1));
  for (auto& check : checks) EXPECT_EQ(check.wait_for(0s), std::future_status::timeout);

  const auto start = std::chrono::steady_clock::now();
  app.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);  // the bridge alone would wait 20 s
  for (auto& check : checks) {
    ASSERT_EQ(check.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(check.get());
  }
}

TEST(TaskPool, TimersHandTheirTaskToAWorkerAndStopAtShutdown) {
  const auto before = testing::inherited_by_child();
  App app(1);
  std::promise<void> fired;
  app.post_after(1ms, [&] { fired.set_value(); });
  ASSERT_EQ(fired.get_future().wait_for(20s), std::future_status::ready);

  bool late = false;
  app.post_after(1h, [&] { late = true; });
  // The timers' own descriptors stay out of programs started meanwhile.
  EXPECT_EQ(testing::inherited_by_child(), before);
  app.shutdown();
  app.post([&] { late = true; });
  EXPECT_FALSE(late);
}

// A background task that throws, now or after a delay, is logged and the
// process and its pool go on.
TEST(TaskPool, ATaskThatThrowsIsLoggedAndTheWorkersGoOn) {
  App app(1);
  app.post([] { throw std::runtime_error("secret detail"); });
  app.post_after(1ms, [] { throw 7; });
  std::promise<void> later;
  app.post([&] { later.set_value(); });
  ASSERT_EQ(later.get_future().wait_for(20s), std::future_status::ready);
  testing::wait_until([&] { return recent_errors(app).size() >= 2; }, 20s);
  const auto errors = recent_errors(app);
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& line : errors) EXPECT_TRUE(line.ends_with(" 后台任务：程序内部出错")) << line;
}

}  // namespace
}  // namespace zevo
