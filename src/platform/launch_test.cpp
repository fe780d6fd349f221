#include "platform/launch.h"

#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/running_apps.h"
#include "testing/bundle.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;

TEST(AppLaunch, ExecutableMustStayInsideTheBundle) {
  testing::TempDir dir;
  testing::write_bundle(dir / "A.app", {{"CFBundleExecutable", "Codex"}});
  testing::write_bundle(dir / "B.app", {{"CFBundleExecutable", "../../../bin/sh"}});
  testing::write_bundle(dir / "C.app", {{"CFBundleExecutable", ".."}});
  EXPECT_EQ(bundle_executable(dir / "A.app"), dir / "A.app/Contents/MacOS/Codex");
  EXPECT_EQ(bundle_executable(dir / "B.app"), std::nullopt);
  EXPECT_EQ(bundle_executable(dir / "C.app"), std::nullopt);
  EXPECT_FALSE(open_app_bundle(dir / "B.app"));
  EXPECT_FALSE(open_app_bundle(dir / "Missing.app"));
  EXPECT_FALSE(launch_detached({(dir / "nothing-here").string()}));
}

// Starts a real program from inside a bundle, finds it among the running
// apps by bundle identifier (only under the process root), and asks it to quit.
TEST(AppLaunch, LaunchedBundleIsFoundRunningAndTerminated) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("ZEVO_PROCESS_ROOT", dir.path().string() + "/");
  const std::string id = "com.zevo.test." + std::to_string(::getpid());
  fs::path app = dir / "Sleeper.app";
  testing::write_bundle(app, {{"CFBundleIdentifier", id}, {"CFBundleExecutable", "Sleeper"}});
  fs::create_directories(app / "Contents/MacOS");
  fs::copy_file("/bin/sleep", app / "Contents/MacOS/Sleeper");
  fs::permissions(app / "Contents/MacOS/Sleeper", fs::perms::owner_all);

  EXPECT_TRUE(running_apps_with_bundle_id(id).empty());
  // sleep needs an argument, so the program is launched directly with one.
  ASSERT_TRUE(launch_detached({(app / "Contents/MacOS/Sleeper").string(), "120"}));
  std::vector<pid_t> pids;
  for (int i = 0; i < 1000 && pids.empty(); ++i) {
    pids = running_apps_with_bundle_id(id);
    if (pids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(pids.size(), 1u);
  env.set("ZEVO_PROCESS_ROOT", (dir / "Sleeper").string());
  EXPECT_TRUE(running_apps_with_bundle_id(id).empty()) << "a sibling whose name starts the same is outside";
  env.set("ZEVO_PROCESS_ROOT", dir.path().string());
  ASSERT_TRUE(terminate_app(pids[0]));
  for (int i = 0; i < 1000 && !running_apps_with_bundle_id(id).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(running_apps_with_bundle_id(id).empty());
}

}  // namespace
}  // namespace zevo
