#include "download/install_task.h"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "download/package_path.h"
#include "platform/app_bundle.h"
#include "platform/open_file.h"
#include "testing/bundle.h"
#include "testing/codex_home.h"
#include "testing/codex_machine.h"
#include "testing/disk_image.h"
#include "testing/fake_package.h"
#include "testing/recording_host.h"
#include "testing/signature.h"
#include "testing/wait_until.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::write_file;

constexpr const char* kOpenAiReport = "accepted\norigin=Developer ID Application: OpenAI OpCo, LLC (2DC432GLL2)";

// A mirror serving a disk image with Codex.app, named by a developer
// manifest; the home folder's Applications is where Codex gets installed.
class CodexDownloadInstall : public testing::CodexHomeTest {
 protected:
  void SetUp() override {
    testing::write_bundle(root_ / "image/Codex.app", {{"CFBundleIdentifier", "com.openai.codex"}});
    testing::make_disk_image(root_ / "image", root_ / "Codex.dmg");
    image_ = read_file(root_ / "Codex.dmg");
    serve({.bytes = image_});
    write_file(root_ / "manifest.json",
               Json{{"mac", {{"url", mirror_.url("/Codex.dmg")}}}, {"fallback_official", false}}.dump());
    env_.set("ZEVO_DEV_DL_MANIFEST", (root_ / "manifest.json").string());
    app_.set_host(&host_);
    set_file_opener([this](const fs::path& path) -> Status {
      std::lock_guard lock(opened_mutex_);
      opened_.push_back(path);
      return {};
    });
  }
  void TearDown() override { set_file_opener({}); }

  void serve(testing::PackageServing serving) { testing::serve_package(mirror_, "/Codex.dmg", std::move(serving)); }
  // The package passes; the app inside it passes when app_signed.
  static void sign(bool app_signed) {
    set_signature_assessor([app_signed](const fs::path&, AssessContext context) -> Result<SignatureReport> {
      if (context == AssessContext::Exec && !app_signed) return SignatureReport{0, "accepted\norigin=Someone Else"};
      return SignatureReport{0, kOpenAiReport};
    });
  }
  fs::path package() const { return data_dir_ / "cache" / "Codex.dmg"; }
  fs::path installed() const { return home_ / "Applications" / "Codex.app"; }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : host_.events()) {
      const std::string phase = payload["phase"];
      if (name == "download" && (out.empty() || out.back() != phase)) out.push_back(phase);
    }
    return out;
  }
  Json last_event() const { return host_.events().back().second; }
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const auto& line : recent_errors(app_)) out.push_back(line.substr(line.find(' ', 6) + 1));
    return out;
  }
  std::vector<fs::path> opened() {
    std::lock_guard lock(opened_mutex_);
    return opened_;
  }

  testing::ScopedCodexMachine able_{true};
  testing::FakeHttpServer mirror_;
  std::string image_;
  App app_{2};
  testing::RecordingHost host_;
  std::mutex opened_mutex_;
  std::vector<fs::path> opened_;
};

TEST_F(CodexDownloadInstall, DownloadsInstallsAndConfirms) {
  sign(true);
  auto answer = download_codex(app_);
  set_signature_assessor({});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"state", "installed"}}));
  EXPECT_EQ(bundle_identifier(installed()), "com.openai.codex");
  EXPECT_FALSE(fs::exists(package())) << "the package is deleted after the installation";
  EXPECT_EQ(phases(), (std::vector<std::string>{"downloading", "verifying", "installing", "installed"}));
  EXPECT_EQ(last_event(), (Json{{"phase", "installed"}, {"path", installed().string()}}));
  EXPECT_TRUE(opened().empty());
  EXPECT_FALSE(app_.state.download_running);
}

TEST_F(CodexDownloadInstall, AppNotSignedByOpenAiIsHandedToTheUser) {
  sign(false);
  auto answer = download_codex(app_);
  set_signature_assessor({});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"state", "opened"}}));
  EXPECT_EQ(logged(), std::vector<std::string>{"自动安装 Codex：安装包里的程序不是 OpenAI 签的名，没有装"});
  EXPECT_EQ(opened(), std::vector<fs::path>{package()});
  EXPECT_EQ(read_file(package()), image_) << "the package stays for the manual install";
  EXPECT_EQ(phases(), (std::vector<std::string>{"downloading", "verifying", "installing", "opened"}));
  EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(CodexDownloadInstall, DeveloperFakeInstallOpensNothing) {
  env_.set("ZEVO_DEV_FAKE_INSTALL", "1");
  testing::ScopedSignatureAssessor rejecting(1, "rejected");
  auto answer = download_codex(app_);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"state", "opened"}}));
  EXPECT_TRUE(rejecting.calls().empty());
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(phases().back(), "opened");
}

TEST_F(CodexDownloadInstall, MachineThatCannotRunTheAppFetchesNothing) {
  testing::ScopedCodexMachine linux_machine(false);
  EXPECT_EQ(download_codex(app_), fail("unsupported_cpu"));
  EXPECT_EQ(codex_download_install_task(app_), fail("unsupported_cpu"));
  EXPECT_TRUE(mirror_.requests().empty());
  EXPECT_TRUE(host_.events().empty());
  EXPECT_FALSE(fs::exists(package()));
}

TEST_F(CodexDownloadInstall, DownloadFailureIsReportedAndRejected) {
  serve({.bytes = image_, .status = 404});
  auto answer = download_codex(app_);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "status_404");
  EXPECT_EQ(last_event(), (Json{{"phase", "error"}, {"reason", "status_404"}}));

  env_.set("ZEVO_DEV_NO_LAUNCH", "1");
  EXPECT_EQ(download_codex(app_), fail("测试时不下载、不安装 Codex"));
}

TEST_F(CodexDownloadInstall, WaitsForTheDownloadSlotAndAnswersPausedWhenStopped) {
  app_.state.download_running = true;  // a pre-download holds the slot
  serve({.bytes = image_, .piece = 1024, .pause = 100ms});
  Result<Json> answer = fail("not run");
  std::thread command([&] { answer = download_codex(app_); });
  std::this_thread::sleep_for(400ms);
  EXPECT_TRUE(mirror_.requests().empty()) << "nothing starts while the slot is taken";
  app_.state.download_running = false;
  EXPECT_TRUE(testing::wait_until([&] { return fs::exists(part_file_path(package())); }))
      << "the download never started once the slot was free";
  app_.state.cancel_requested = true;
  command.join();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"state", "paused"}}));
  EXPECT_TRUE(fs::exists(part_file_path(package())));
}

TEST_F(CodexDownloadInstall, OneClickTaskInstalls) {
  sign(true);
  auto done = codex_download_install_task(app_);
  set_signature_assessor({});
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(fs::exists(installed()));
}

TEST_F(CodexDownloadInstall, OneClickTaskReasons) {
  struct Case {
    std::string name;
    testing::PackageServing serving;
    std::string manifest_sha;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"not found", {.bytes = image_, .status = 404}, "", "download_failed"},
           {"unavailable", {.bytes = image_, .status = 503}, "", "download_failed"},
           {"cut short", {.bytes = image_, .cut_after = 100}, "", "offline"},
           {"wrong digest", {.bytes = image_}, std::string(64, '0'), "verify_failed"},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir_ / "cache");
    serve(c.serving);
    Json mac{{"url", mirror_.url("/Codex.dmg")}};
    if (!c.manifest_sha.empty()) mac["sha256"] = c.manifest_sha;
    write_file(root_ / "manifest.json", Json{{"mac", mac}, {"fallback_official", false}}.dump());
    EXPECT_EQ(codex_download_install_task(app_), fail(c.reason));
  }
  env_.set("ZEVO_DEV_NO_LAUNCH", "1");
  EXPECT_EQ(codex_download_install_task(app_), fail("download_failed"));
}

TEST_F(CodexDownloadInstall, OneClickTaskWaitsForTheManualInstall) {
  sign(false);
  // The user drags the app into place while the task waits.
  std::thread user([&] {
    if (testing::wait_until([&] { return !opened().empty(); })) install_codex_app();
    else app_.state.cancel_requested = true;  // never opened: the task must not wait for ever
  });
  auto done = codex_download_install_task(app_);
  user.join();
  set_signature_assessor({});
  EXPECT_TRUE(done) << done.error();

  // Stopping the wait gives "download_paused".
  fs::remove_all(home_ / "Applications");
  opened_.clear();
  sign(false);
  std::thread stopper([&] {
    testing::wait_until([&] { return !opened().empty(); });
    std::this_thread::sleep_for(200ms);
    app_.state.cancel_requested = true;
  });
  auto stopped = codex_download_install_task(app_);
  stopper.join();
  set_signature_assessor({});
  EXPECT_EQ(stopped, fail("download_paused"));
}

}  // namespace
}  // namespace zevo
