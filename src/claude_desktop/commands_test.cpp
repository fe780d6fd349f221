#include "claude_desktop/commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/app.h"
#include "app/log.h"
#include "claude_desktop/backup.h"
#include "claude_desktop/state.h"
#include "claude_desktop/writer.h"
#include "rules/load.h"
#include "rules/lookup.h"
#include "platform/launch.h"
#include "testing/bundle.h"
#include "testing/desktop_home.h"
#include "testing/invoke.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::folder_names;
using testing::read_file;
using testing::write_file;

struct DesktopCommands : testing::DesktopHomeTest {
  App app{2};
  DesktopCommands() { register_claude_desktop_commands(app.commands); }
  Result<Json> call(std::string name, Json args = Json::object()) {
    return testing::invoke(app, std::move(name), std::move(args));
  }
  fs::path backups() const { return data_dir_ / "backups/claude_desktop"; }
};

TEST_F(DesktopCommands, StatusOnFixtureHomes) {
  auto status = call("cd_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->dump(),
            R"({"app":{"installed":true,"kind":"dev","version":null,"running":false},)"
            R"("config":{"linked":"official","host":null,"model":null,"models":[],"ours":false,"managed":false,)"
            R"("restart":false,"config_exists":false},"config_error":null,"has_backup":false,"paused":null,"enabled":true})");

  env_.set("ZEVO_DEV_CLAUDE_DESKTOP", "none");
  write_file(lib("_meta.json"), "{broken");
  status = call("cd_status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["app"].dump(), R"({"installed":false})");
  EXPECT_TRUE((*status)["config"].is_null());
  EXPECT_EQ((*status)["config_error"], "_meta.json 已损坏，无法读取");

  fs::remove(lib("_meta.json"));
  const std::string host = service_host(load_rules(app).rules.endpoints);
  ASSERT_TRUE(write_claude_desktop_entry(desktop_home_, "https://" + host + "/", "sk-1", {"claude-x", "claude-y"}));
  status = call("cd_status");
  EXPECT_EQ((*status)["config"].dump(),
            fmt::format(R"({{"linked":"zevo","host":"{}","model":"claude-x","models":["claude-x","claude-y"],)"
                        R"("ours":true,"managed":false,"restart":false,"config_exists":true}})",
                        host));
}

TEST_F(DesktopCommands, RestoreWithoutAndWithFirstBackup) {
  auto none = call("cd_restore");
  EXPECT_EQ(none.error(), "暂无可恢复的配置");
  EXPECT_FALSE(fs::exists(backups()));
  EXPECT_EQ(recent_errors(app).size(), 1u);

  // A user library, backed up before our first change, then pointed at the service.
  const fs::path before = root_ / "before";
  write_file(lib("_meta.json"), R"({"appliedId":"aaaaaaaa-0000-4000-8000-000000000001","entries":[{"id":"aaaaaaaa-0000-4000-8000-000000000001","name":"Work"}],"x":1})");
  write_file(lib("aaaaaaaa-0000-4000-8000-000000000001.json"), "{\"inferenceProvider\":\"bedrock\"}\n");
  fs::copy(desktop_home_, before, fs::copy_options::recursive);
  ASSERT_TRUE(new_claude_desktop_backup(desktop_home_, backups(), "一键配置前"));
  ASSERT_TRUE(write_claude_desktop_entry(desktop_home_, "https://zevoapi.com", "sk-1", {}));

  auto done = call("cd_restore");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->dump(), R"({"ok":true,"running":false})");
  EXPECT_EQ(folder_names(backups()).size(), 3u) << "first, the one before the change, the one before restoring";
  EXPECT_EQ(std::system(fmt::format("diff -r '{}' '{}' >/dev/null", before.string(), desktop_home_.string()).c_str()), 0);
}

TEST_F(DesktopCommands, OpenWithoutLaunching) {
  App& a = app;
  write_file(claude_desktop_restart_marker(a), R"({"pids":[1]})");
  auto opened = call("cd_open", Json{{"restart", true}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->dump(), R"({"state":"opened"})");
  EXPECT_FALSE(fs::exists(claude_desktop_restart_marker(a)));
  EXPECT_FALSE(call("cd_open", Json::object()));
}

TEST_F(DesktopCommands, OpenFailsWhenNoAppIsInstalled) {
  env_.set("ZEVO_DEV_NO_LAUNCH", std::nullopt);
  write_file(claude_desktop_restart_marker(app), R"({"pids":[1]})");
  EXPECT_EQ(call("cd_open", Json{{"restart", false}}).error(), "Claude 桌面版没打开");
  EXPECT_TRUE(fs::exists(claude_desktop_restart_marker(app)));
  ASSERT_FALSE(recent_errors(app).empty());
}

// One test for everything that runs a real app process, so that parallel
// test processes never see each other's.
TEST_F(DesktopCommands, RestartOfARunningApp) {
  env_.set("ZEVO_DEV_NO_LAUNCH", std::nullopt);
  const fs::path bundle = home_ / "Applications/Claude.app";
  testing::write_bundle(bundle, {{"CFBundleIdentifier", "com.anthropic.claudefordesktop"}, {"CFBundleExecutable", "Claude"}});
  fs::create_directories(bundle / "Contents/MacOS");
  fs::copy_file("/bin/sleep", bundle / "Contents/MacOS/Claude");
  auto wait_for_app = [] {
    for (int i = 0; i < 1000; ++i) {
      if (auto pids = claude_desktop_pids(); !pids.empty()) return pids.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid_t{0};
  };
  ASSERT_TRUE(launch_detached({(bundle / "Contents/MacOS/Claude").string(), "300"}));
  const pid_t first = wait_for_app();
  ASSERT_GT(first, 0);

  ASSERT_TRUE(write_claude_desktop_entry(desktop_home_, "https://zevoapi.com", "sk-1", {}));
  const fs::path marker = claude_desktop_restart_marker(app);
  write_file(marker, fmt::format(R"({{"pids":[{}]}})", first));
  auto state = claude_desktop_state(app, "zevoapi.com");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->restart);
  EXPECT_TRUE(fs::exists(marker));

  auto opened = call("cd_open", Json{{"restart", true}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->dump(), R"({"state":"opened"})");
  EXPECT_FALSE(fs::exists(marker));
  // The opened copy is a plain sleep without arguments and ends at once.
  const auto left = claude_desktop_pids();
  EXPECT_TRUE(std::find(left.begin(), left.end(), first) == left.end()) << "the old instance was asked to quit";
  for (pid_t pid : left) ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace zevo
