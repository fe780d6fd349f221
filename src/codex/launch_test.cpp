/*
 * Drives the launch code through a real App whose events a recording host collects. A test
 * prepares a bundle and configuration files, calls open_codex, waits for codex_launching to fall
 * and then compares the phases; reading them earlier would race with the posted wait. The last
 * test runs a real process, a copy of sleep inside a Codex bundle, and replaces the window list
 * with its own.
 */
#include "codex/launch.h"

#include <signal.h>

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "platform/launch.h"
#include "platform/running_apps.h"
#include "platform/window_list.h"
#include "testing/bundle.h"
#include "testing/codex_home.h"
#include "testing/recording_host.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_file;

constexpr const char* kLinked =
    "model_provider = \"zevo\"\n[model_providers.zevo]\nbase_url = \"https://zevoapi.com/v1\"\n"
    "experimental_bearer_token = \"sk-1\"\n";

struct CodexLaunch : testing::CodexHomeTest {
  // host is declared before app because app keeps a pointer to it and must be destroyed first.
  testing::RecordingHost host;
  App app{2};
  CodexLaunch() { app.set_host(&host); }
  // The window lister is global, so it is reset for later tests. SIGKILL is needed because one
  // test's process ignores SIGTERM.
  ~CodexLaunch() override {
    set_window_lister(nullptr);
    for (pid_t pid : started_) ::kill(pid, SIGKILL);
    app.shutdown();
  }
  // Events pile up over the whole test, so a second launch's phases follow the first's.
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : host.events()) {
      if (name == "launch") out.push_back(payload["phase"]);
    }
    return out;
  }
  // Waits up to 30 s (3000 rounds of 10 ms). A failed assertion here leaves only this helper, not
  // the calling test.
  void wait_for_launch_end() {
    for (int i = 0; i < 3000 && app.state.codex_launching.load(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(app.state.codex_launching.load());
  }
  // A Codex bundle whose program is a copy of sleep.
  fs::path codex_bundle_with_program() {
    fs::path app_dir = home_ / "Applications/Codex.app";
    testing::write_bundle(app_dir, {{"CFBundleIdentifier", "com.openai.codex"}, {"CFBundleExecutable", "Codex"}});
    fs::create_directories(app_dir / "Contents/MacOS");
    fs::copy_file("/bin/sleep", app_dir / "Contents/MacOS/Codex", fs::copy_options::overwrite_existing);
    return app_dir / "Contents/MacOS/Codex";
  }
  // Waits up to 10 s and returns 0 when no Codex appears. That 0 is never stored in started_: kill
  // with pid 0 would signal the test's whole process group.
  pid_t wait_for_codex() {
    for (int i = 0; i < 1000; ++i) {
      if (auto pid = codex_pid()) {
        started_.push_back(*pid);
        return *pid;
      }
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }
  std::vector<pid_t> started_;  // only this test's processes are cleaned up
};

TEST_F(CodexLaunch, OpenAnswersByConfiguration) {
  EXPECT_EQ(open_codex(app)->dump(), R"({"state":"no_codex"})");
  install_codex_app();
  EXPECT_EQ(open_codex(app)->dump(), R"({"state":"needs_setup"})") << "official";
  // The address is the service's but there is no key, so this counts as needing setup rather than
  // as another vendor.
  write_file(codex("config.toml"), "model_provider = \"x\"\n[model_providers.x]\nbase_url = \"https://zevoapi.com\"\n");
  EXPECT_EQ(open_codex(app)->dump(), R"({"state":"needs_setup"})") << "stale";
  write_file(codex("config.toml"), "model_provider = \"x\"\n[model_providers.x]\nbase_url = \"https://acme.dev\"\n");
  EXPECT_EQ(open_codex(app)->dump(), R"({"state":"other","host":"acme.dev","locked":false})");
  write_file(codex("config.toml"), kLinked);
  // config.toml is still linked to the service; the managed file alone turns the answer into
  // "other", and the host still comes from config.toml.
  write_file(codex("managed_config.toml"), "model_provider = \"corp\"\n");
  EXPECT_EQ(open_codex(app)->dump(), R"({"state":"other","host":"zevoapi.com","locked":true})");
  EXPECT_TRUE(tray_open_codex(app)) << "not launched: the main window is shown";
  // None of the answers so far was "launching", so not even "starting" was sent.
  EXPECT_TRUE(phases().empty());
  write_file(codex("config.toml"), "model = [\n");
  EXPECT_TRUE(open_codex(app).error().starts_with("Codex 配置文件格式错误：")) << open_codex(app).error();
}

TEST_F(CodexLaunch, DeveloperSimulationAndASingleWait) {
  env_.set("ZEVO_DEV_NO_LAUNCH", "1");
  install_codex_app();
  write_file(codex("config.toml"), kLinked);
  EXPECT_EQ(open_codex(app)->dump(), R"({"state":"launching"})");
  // The simulated launch lasts about 800 ms (500 + 300), so this call falls inside it. The single
  // run of phases below shows that no second wait was posted.
  EXPECT_FALSE(tray_open_codex(app)) << "a second open during the launch is also launching";
  wait_for_launch_end();
  EXPECT_EQ(phases(), (std::vector<std::string>{"starting", "process", "window"}));
  // With the launch switch set, quitting succeeds at once without looking for a process.
  EXPECT_TRUE(quit_codex_app(app));
}

TEST_F(CodexLaunch, OpenerFailureIsLoggedAndReported) {
  install_codex_app();  // a bundle without a program
  write_file(codex("config.toml"), kLinked);
  ASSERT_EQ(open_codex(app)->dump(), R"({"state":"launching"})");
  wait_for_launch_end();
  // No "process" here: a failed opener ends the wait before the first poll.
  EXPECT_EQ(phases(), (std::vector<std::string>{"starting", "error"}));
  ASSERT_EQ(recent_errors(app).size(), 1u);
  EXPECT_TRUE(recent_errors(app)[0].ends_with("打开 Codex：系统没能启动它"));
}

// One test for everything that runs a real Codex process, so that parallel
// test processes never see each other's.
TEST_F(CodexLaunch, RunningCodexGetsItsWindowAndQuits) {
  fs::path program = codex_bundle_with_program();
  write_file(codex("config.toml"), kLinked);
  // Started directly and before open_codex, so the first poll already finds it; 300 s of sleep
  // outlasts the test.
  ASSERT_TRUE(launch_detached({program.string(), "300"}));
  pid_t pid = wait_for_codex();
  ASSERT_GT(pid, 0);
  // Without a window list (Linux) the running process counts as opened.
  ASSERT_EQ(open_codex(app)->dump(), R"({"state":"launching"})");
  wait_for_launch_end();
  EXPECT_EQ(phases(), (std::vector<std::string>{"starting", "process", "window"}));
  // Small windows and other layers do not count; the 800x600 one does.
  auto listed = std::make_shared<std::atomic<int>>(0);
  // The lister stays installed until the fixture's destructor, after this test's locals are gone,
  // so it shares ownership of the counter. The counter is atomic because the posted wait calls the
  // lister while the test runs.
  set_window_lister([pid, listed] {
    ++*listed;
    return std::optional<std::vector<ScreenWindow>>(
        {{pid, 0, 200, 100}, {pid, 3, 900, 700}, {pid + 1, 0, 900, 700}, {pid, 0, 800, 600}});
  });
  ASSERT_EQ(open_codex(app)->dump(), R"({"state":"launching"})");
  wait_for_launch_end();
  // The first three phases are from the launch without a lister, the last three from this one.
  EXPECT_EQ(phases(), (std::vector<std::string>{"starting", "process", "window", "starting", "process", "window"}));
  EXPECT_GT(listed->load(), 0);
  for (const auto& [name, payload] : host.events()) EXPECT_TRUE(payload["ms"].is_number_unsigned());

  EXPECT_TRUE(quit_codex_app(app));
  EXPECT_FALSE(codex_pid());

  // A Codex that ignores the request: false after the polls run out.
  ASSERT_TRUE(launch_detached({"/bin/sh", "-c", "trap '' TERM; exec \"$0\" 300", program.string()}));
  // An ignored signal stays ignored across exec, so the sleep that replaces the shell ignores
  // SIGTERM too. Waiting for the pid also records it for the SIGKILL in the destructor.
  ASSERT_GT(wait_for_codex(), 0);
  EXPECT_FALSE(quit_codex_app(app));
}

}  // namespace
}  // namespace zevo
