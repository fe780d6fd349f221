/*
 * Sends calls through dispatch as a page would and checks the result that comes back. The fixture
 * fills a command table with echo commands of several kinds, and its call helper turns the reply
 * callback into a plain return value, so direct and posted commands are tested alike. Tests that
 * care about what a body receives or does add their own command before calling it.
 */
#include "app/router.h"

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"

namespace zevo {
namespace {

// Echoes the checked arguments back, so a test sees what the body received.
Command echo(std::string name, CommandKind kind, std::vector<ArgSpec> args) {
  return Command{std::move(name), kind, std::move(args), [](App&, const Args& a, const CallContext& ctx) -> Result<Json> {
                   (void)a;
                   // The answer carries the calling view alone; argument values are examined by
                   // the probe command further down.
                   return Json{{"view", ctx.view}};
                 }};
}

struct RouterTest : ::testing::Test {
  App app{2};
  RouterTest() {
    using enum ArgType;
    // The specs together cover each argument type and mix required with optional ones, so one
    // table of cases can reach the different branches of take_args and convert.
    app.commands.add(echo("window_mode", CommandKind::Task, {{"mode", Text}, {"animate", Boolean}}));
    app.commands.add(echo("key_copy", CommandKind::Task, {{"id", Unsigned}}));
    app.commands.add(echo("site_show", CommandKind::Task,
                          {{"page", Text}, {"x", Number}, {"y", Number}, {"w", Number}, {"h", Number},
                           {"theme", Text}, {"reload", Boolean}, {"look", OptValue}}));
    app.commands.add(echo("setup_run", CommandKind::Task,
                          {{"force", Boolean}, {"group", OptText}, {"model", OptText}, {"effort", OptText}}));
    app.commands.add(echo("update_apply", CommandKind::Task, {{"force", OptBoolean}}));
    app.commands.add(echo("cd_setup_run", CommandKind::Task, {{"force", Boolean}, {"group", OptText}, {"model", OptText}}));
    app.commands.add(echo("codex_zh_set", CommandKind::Inline, {{"on", Boolean}}));
    app.commands.add(echo("bridge_reply", CommandKind::Sync, {{"id", Unsigned}, {"payload", Value}}));
    app.commands.add(echo("boot", CommandKind::Inline, {}));
  }

  // Blocks until the reply comes, which for a Task happens after dispatch has returned. That wait
  // is also what lets the callback hold `done` by reference. A command that did not reply would
  // hang the test here.
  Result<Json> call(std::string name, std::optional<Json> args) {
    std::promise<Result<Json>> done;
    dispatch(app, Invocation{std::move(name), std::move(args), "main", [&](Result<Json> r) { done.set_value(std::move(r)); }});
    return done.get_future().get();
  }
};

TEST_F(RouterTest, RefusalsCarryTheExactTexts) {
  struct Case {
    std::string name;
    std::optional<Json> args;
    std::string error;  // empty: accepted
  };
  // Names match exactly, so a capital letter or a trailing space is enough to miss. For `id`, the
  // literal 7 is a signed Json integer and is converted, while 18446744073709551615, the largest
  // u64, is unsigned already and passes as it is; -1, 2.5 and "7" fail for three different
  // reasons. Null is accepted for an optional `force` and for `payload`, which takes any value,
  // but refused for a required boolean. An undeclared `x` does no harm.
  const std::vector<Case> cases = {
      {"Window_mode", Json::object(), "Command Window_mode not found"},
      {"boot ", Json::object(), "Command boot  not found"},
      {"window_mode", Json{{"mode", "main"}},
       "invalid args `animate` for command `window_mode`: command window_mode missing required key animate"},
      {"key_copy", Json{{"id", -1}}, "invalid args `id` for command `key_copy`: invalid value: integer `-1`, expected u64"},
      {"key_copy", Json{{"id", 2.5}},
       "invalid args `id` for command `key_copy`: invalid type: floating point `2.5`, expected u64"},
      {"key_copy", Json{{"id", "7"}}, "invalid args `id` for command `key_copy`: invalid type: string \"7\", expected u64"},
      {"key_copy", Json{{"id", 7}}, ""},
      {"key_copy", Json{{"id", 18446744073709551615ULL}}, ""},
      {"key_copy", std::nullopt,
       "invalid args `id` for command `key_copy`: command key_copy expected a value for key id but the IPC call used a bytes payload"},
      {"boot", std::nullopt, ""},
      {"cd_setup_run", Json{{"force", "true"}},
       "invalid args `force` for command `cd_setup_run`: invalid type: string \"true\", expected a boolean"},
      {"cd_setup_run", Json{{"force", 1}}, "invalid args `force` for command `cd_setup_run`: invalid type: integer `1`, expected a boolean"},
      {"cd_setup_run", Json{{"force", nullptr}}, "invalid args `force` for command `cd_setup_run`: invalid type: null, expected a boolean"},
      {"setup_run", Json{{"force", false}}, ""},
      {"setup_run", Json{{"force", false}, {"group", 3}},
       "invalid args `group` for command `setup_run`: invalid type: integer `3`, expected a string"},
      {"update_apply", Json::object(), ""},
      {"update_apply", Json{{"force", nullptr}}, ""},
      {"codex_zh_set", Json{{"on", true}, {"x", 1}}, ""},
      {"bridge_reply", Json{{"id", 0}, {"payload", nullptr}}, ""},
      {"bridge_reply", Json{{"id", 0}}, "invalid args `payload` for command `bridge_reply`: command bridge_reply missing required key payload"},
      {"site_show", Json{{"page", "login"}, {"x", 10}, {"y", 1.5}, {"w", 1}, {"h", 1}, {"theme", "dark"}, {"reload", false}}, ""},
      {"site_show", Json{{"page", "login"}, {"x", "10"}, {"y", 1.5}, {"w", 1}, {"h", 1}, {"theme", "dark"}, {"reload", false}},
       "invalid args `x` for command `site_show`: invalid type: string \"10\", expected f64"},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, c.args);
    // Names the case in a failure message; raw bytes have no JSON to print.
    SCOPED_TRACE(c.name + " " + (c.args ? c.args->dump() : "<bytes>"));
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error();
    } else {
      // Stops the test on an unexpected success, since reading error() needs a failed result.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST_F(RouterTest, ArgumentsReachTheBodyConverted) {
  // Filled by the body through a reference; call returns only after the body has run, so it can be
  // read straight afterwards.
  Json seen;
  app.commands.add(Command{"probe", CommandKind::Sync,
                           {{"x", ArgType::Number}, {"n", ArgType::Unsigned}, {"g", ArgType::OptText}, {"v", ArgType::OptValue}},
                           [&](App&, const Args& a, const CallContext&) -> Result<Json> {
                             seen = Json{{"x", a.number("x")}, {"n", a.unsigned_int("n")},
                                         {"g_none", !a.opt_text("g").has_value()}, {"v_none", !a.opt_value("v").has_value()}};
                             return Json(nullptr);
                           }});
  // `g` is given as null and `v` is left out; both must look absent to the body.
  ASSERT_TRUE(call("probe", Json{{"x", 10}, {"n", 7}, {"g", nullptr}}));
  EXPECT_EQ(seen["x"].get<double>(), 10.0);
  // get<double>() would give 10.0 for a stored integer as well, so the stored type is checked on
  // its own.
  EXPECT_TRUE(seen["x"].is_number_float());
  EXPECT_EQ(seen["n"].get<std::uint64_t>(), 7u);
  EXPECT_TRUE(seen["g_none"].get<bool>());
  EXPECT_TRUE(seen["v_none"].get<bool>());
}

// Only argument refusals are wrapped in "invalid args"; an error returned by the body must arrive
// without any such frame, also from a posted task.
TEST_F(RouterTest, BodyFailureTextIsPassedUnchanged) {
  app.commands.add(Command{"fails", CommandKind::Task, {}, [](App&, const Args&, const CallContext&) -> Result<Json> {
                             return fail("写配置失败：磁盘满");
                           }});
  auto r = call("fails", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "写配置失败：磁盘满");
}

TEST_F(RouterTest, ThrowingBodyAnswersAnErrorAndLogsIt) {
  // Reading a string as an int makes nlohmann::json throw a type_error, so the exception comes
  // from a real library call.
  auto throws = [](App&, const Args&, const CallContext&) -> Result<Json> { return Json("x").get<int>(); };
  app.commands.add(Command{"sync_throws", CommandKind::Sync, {}, throws});
  app.commands.add(Command{"task_throws", CommandKind::Task, {}, throws});
  // The first runs inside dispatch, the second in a posted task; guarded_body must catch in both.
  for (std::string name : {"sync_throws", "task_throws"}) {
    auto r = call(name, Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), name + "：程序内部出错");
  }
  // The error is logged before the reply is sent, so both entries are present once the calls have
  // returned.
  auto logged = recent_errors(app);
  ASSERT_EQ(logged.size(), 2u);
  // Entries stand oldest first, and only the end is compared, which leaves room for text in front
  // of the message.
  EXPECT_TRUE(logged.back().ends_with("task_throws：程序内部出错")) << logged.back();
  EXPECT_TRUE(call("key_copy", Json{{"id", 1}})) << "the pool goes on after a throwing task";
}

}  // namespace
}  // namespace zevo
