/*
 * Checks the location answer and the move command from guard to exit. The fixture performs real
 * moves between folders in a temporary directory, but records launches and exit codes instead of
 * starting or ending a program. The last test holds one move in the middle of its copy with
 * promises, so that a second one meets it at a known point.
 */
#include "install/location_commands.h"

#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "core/build_settings.h"
#include "install/move_app.h"
#include "platform/copy_tree.h"
#include "testing/bundle.h"
#include "testing/invoke.h"
#include "testing/recording_host.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace zevo {
namespace {

TEST(AppLocation, AnswerByKind) {
  struct Case {
    AppLocation location;
    Json answer;
  };
  // The kind is given, not derived, so the paths need not exist. The \xFF byte is not valid UTF-8
  // and must come back as U+FFFD.
  const std::vector<Case> cases = {
      {{std::nullopt, LocationKind::Dev}, {{"where", "dev"}, {"path", nullptr}, {"needs_move", false}}},
      {{"/media/me/ZEVO/Zevo API.app", LocationKind::Dmg},
       {{"where", "dmg"}, {"path", "/media/me/ZEVO/Zevo API.app"}, {"needs_move", true}}},
      {{"/home/me/Downloads/Zevo\xFF.app", LocationKind::Downloads},
       {{"where", "downloads"}, {"path", "/home/me/Downloads/Zevo\uFFFD.app"}, {"needs_move", true}}},
      {{"/x/AppTranslocation/Z.app", LocationKind::Translocated},
       {{"where", "translocated"}, {"path", "/x/AppTranslocation/Z.app"}, {"needs_move", true}}},
      {{"/Applications/Z.app", LocationKind::Applications},
       {{"where", "applications"}, {"path", "/Applications/Z.app"}, {"needs_move", false}}},
      {{"/Applications Old/Z.app", LocationKind::Other},
       {{"where", "other"}, {"path", "/Applications Old/Z.app"}, {"needs_move", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(location_answer(c.location), c.answer) << c.answer.dump();
}

TEST(AppLocation, CommandAnswersDevOutsideABundle) {
  // The test program does not run from a bundle, so both commands take the dev answer and nothing
  // is moved.
  App app{1};
  register_location_commands(app.commands);
  auto answer = testing::invoke(app, "app_location", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"where", "dev"}, {"path", nullptr}, {"needs_move", false}}));
  auto move = testing::invoke(app, "move_to_applications", Json::object());
  ASSERT_TRUE(move) << move.error();
  EXPECT_EQ(*move, (Json{{"moved", false}, {"reason", "dev"}}));
}

// A bundle in a fake Downloads moved into a fake Applications folder; the
// relaunch is recorded instead of run.
struct MoveCommand : ::testing::Test {
  // Declared before app, which is given a pointer to it: members are destroyed in reverse order,
  // so the host outlives the app.
  testing::RecordingHost host;
  App app{1};
  testing::TempDir root;
  fs::path home = root / "home";
  fs::path old_bundle = home / "Downloads/Zevo API.app";
  std::vector<std::vector<std::string>> launched;
  testing::ScopedEnv env;
  MoveRequest request;

  MoveCommand() {
    // The tests that move need dev_no_launch to be false; the development case sets the variables
    // itself.
    env.set("ZEVO_DEV", std::nullopt);
    app.set_host(&host);
    testing::write_bundle(old_bundle, {{"CFBundleIdentifier", std::string(kBundleId)}});
    // Has to be a real file, since the program is looked for in the new copy before it is
    // launched.
    testing::write_file(old_bundle / "Contents/MacOS/zevo-api-desktop", "exe");
    fs::create_directories(home / "Applications");
    request = MoveRequest{{old_bundle, LocationKind::Downloads},
                          old_bundle / "Contents/MacOS/zevo-api-desktop",
                          home,
                          [](const fs::path& bundle, const fs::path& h) {
                            // The Trash is asked for only when the target name is taken. Failing
                            // here makes an unexpected older copy show up as an error.
                            const TrashFn no_trash = [](const fs::path&) -> Result<TrashedItem> {
                              return fail("the Trash is not used here");
                            };
                            // Only the fake folder is offered, so the machine's own /Applications
                            // is never touched.
                            return move_app_into(bundle, {{h / "Applications"}, no_trash});
                          },
                          [this](const std::vector<std::string>& argv) -> Status {
                            launched.push_back(argv);
                            return {};
                          }};
  }
  std::vector<int> exits_after_wait() {
    // The exit comes about 0.4 s after the answer, so it has to be waited for. If it does not
    // come, the list is empty and the caller's comparison fails.
    testing::wait_until([&] { return !host.exit_codes().empty(); });
    return host.exit_codes();
  }
};

TEST_F(MoveCommand, MovesRelaunchesWithTheOldPathAndQuits) {
  const fs::path moved = home / "Applications/Zevo API.app";
  auto answer = move_to_applications(app, request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"moved", true}, {"path", moved.string()}}));
  ASSERT_EQ(launched.size(), 1u);
  // The program path is the one inside the new bundle, while the last argument still names the old
  // one, which the move left in place.
  EXPECT_EQ(launched[0], (std::vector<std::string>{(moved / "Contents/MacOS/zevo-api-desktop").string(), "--moved-from",
                                                   old_bundle.string()}));
  EXPECT_EQ(exits_after_wait(), std::vector<int>{0});
}

TEST_F(MoveCommand, NoMoveWhenAlreadyThereOrInDevelopment) {
  // The bundle still lies in Downloads: the guard goes by the kind alone and does not look at the
  // path again.
  request.location.kind = LocationKind::Applications;
  EXPECT_EQ(*move_to_applications(app, request), (Json{{"moved", false}, {"reason", "already"}}));
  request.location = {std::nullopt, LocationKind::Dev};
  EXPECT_EQ(*move_to_applications(app, request), (Json{{"moved", false}, {"reason", "dev"}}));
  // This location has a bundle and is not in Applications, so only the environment set on the next
  // line can stop the move.
  request.location = {old_bundle, LocationKind::Other};
  env.set("ZEVO_DEV", "1").set("ZEVO_DEV_NO_LAUNCH", "1");
  EXPECT_EQ(*move_to_applications(app, request), (Json{{"moved", false}, {"reason", "dev"}}));
  EXPECT_TRUE(launched.empty());
  EXPECT_FALSE(fs::exists(home / "Applications/Zevo API.app"));
}

TEST_F(MoveCommand, FailuresAreAnsweredAndNothingQuits) {
  // Same name but another identifier: the move must refuse before it copies anything.
  testing::write_bundle(home / "Applications/Zevo API.app", {{"CFBundleIdentifier", "com.other.app"}});
  auto refused = move_to_applications(app, request);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("「应用程序」中已有同名的其他程序")) << refused.error();
  auto logged = recent_errors(app);
  // The failed move is logged once, with the same text that the caller gets.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].ends_with("放进应用程序：" + refused.error())) << logged[0];
  fs::remove_all(home / "Applications/Zevo API.app");

  // Relative to the old bundle this is "../../../elsewhere/zevo-api-desktop". The move itself
  // succeeds, and the error comes from looking for the program afterwards.
  request.executable = root / "elsewhere/zevo-api-desktop";
  EXPECT_EQ(move_to_applications(app, request).error(), "无法打开新位置的程序");
  // The copy made by the failed call is still there. Left in place, it would count as an older
  // copy and the next move would fail at the Trash, not at the launch.
  fs::remove_all(home / "Applications/Zevo API.app");

  request.executable = old_bundle / "Contents/MacOS/zevo-api-desktop";
  // Replaces the recorder; the error of the launch must reach the caller unchanged.
  request.launch = [](const std::vector<std::string>&) -> Status { return fail("No such file or directory"); };
  EXPECT_EQ(move_to_applications(app, request).error(), "No such file or directory");

  EXPECT_TRUE(launched.empty());
}

// Two moves share one staging name: the second, asked while the first is
// still copying, is refused at once and the first one finishes.
TEST_F(MoveCommand, ASecondMoveWhileOneRunsIsRefused) {
  // Taken before request.move is replaced, so this one has the ordinary move and would really run
  // if it were not refused.
  const MoveRequest second = request;
  std::promise<void> staged;
  std::promise<void> go_on;
  // std::function needs a copyable callable, and a plain future can only be moved; the shared one
  // can be captured by value.
  std::shared_future<void> going = go_on.get_future().share();
  request.move = [&staged, going](const fs::path& bundle, const fs::path& h) {
    MoveFolders folders{{h / "Applications"},
                        [](const fs::path&) -> Result<TrashedItem> { return fail("no Trash here"); }};
    folders.copy = [&staged, going](const fs::path& from, const fs::path& to) {
      Status copied = copy_tree(from, to);
      // Signalled after the real copy and before the rename, so the first move still holds the
      // flag while the second one is asked.
      staged.set_value();
      // The time limit lets the test end even if go_on is never set.
      going.wait_for(std::chrono::minutes(2));
      return copied;
    };
    return move_app_into(bundle, folders);
  };
  auto first = std::async(std::launch::async, [&] { return move_to_applications(app, request); });
  ASSERT_EQ(staged.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready)
      << "the first move never copied";

  // Runs on the test's own thread and must return without waiting for the first move, which cannot
  // go on until the next line.
  EXPECT_EQ(move_to_applications(app, second), fail("正在放进「应用程序」，请稍候"));
  go_on.set_value();
  ASSERT_EQ(first.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "the first move never ended";
  // The first move records its launch on another thread, so launched is read only after get has
  // returned.
  const auto moved = first.get();
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(launched.size(), 1u);
  EXPECT_TRUE(fs::exists(home / "Applications/Zevo API.app/Contents/MacOS/zevo-api-desktop"));
  EXPECT_EQ(exits_after_wait(), std::vector<int>{0});
}

}  // namespace
}  // namespace zevo
