#include "testing/invoke.h"

#include <gtest/gtest.h>

#include <future>

namespace zevo {
namespace {

using namespace std::chrono_literals;

// A command that never answers in time fails the call instead of hanging the
// test, and its late answer still lands safely after the call has returned.
TEST(TestingInvoke, ACommandThatDoesNotAnswerFailsTheCallWithinItsLimit) {
  App app(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  app.commands.add({"stuck", CommandKind::Task, {}, [released](App&, const Args&, const CallContext&) -> Result<Json> {
                      released.wait_for(20s);
                      return Json(1);
                    }});

  auto answer = testing::invoke(app, "stuck", Json::object(), 50ms);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("stuck"), std::string::npos) << answer.error();

  release.set_value();
  app.shutdown();
}

}  // namespace
}  // namespace zevo
