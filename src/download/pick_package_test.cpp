#include "download/pick_package.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "testing/bundle.h"
#include "testing/codex_home.h"
#include "testing/codex_machine.h"
#include "testing/disk_image.h"
#include "testing/recording_host.h"
#include "testing/signature.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class PickPackage : public testing::CodexHomeTest {
 protected:
  PickPackage() {
    app_.set_host(&host_);
    testing::write_bundle(root_ / "image/Codex.app", {{"CFBundleIdentifier", "com.openai.codex"}});
    fs::create_directories(root_ / "picked");
    testing::make_disk_image(root_ / "image", root_ / "picked/Codex.DMG");
  }
  Json pick(std::optional<fs::path> file) {
    host_.set_picked(file ? std::optional<std::string>(file->string()) : std::nullopt);
    auto answer = pick_package(app_);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Json();
  }
  std::vector<Json> download_events() const {
    std::vector<Json> out;
    for (const auto& [name, payload] : host_.events()) {
      if (name == "download") out.push_back(payload);
    }
    return out;
  }

  testing::ScopedCodexMachine able_{true};
  App app_{1};
  testing::RecordingHost host_;
};

// No package runs here: the answer comes before a dialog, so nothing is
// unpacked only to be refused for another reason.
TEST_F(PickPackage, AMachineThatCannotRunCodexIsAnsweredBeforeAnyPick) {
  testing::ScopedCodexMachine unable(false);
  EXPECT_EQ(pick(root_ / "picked/Codex.DMG"),
            (Json{{"ok", false}, {"reason", "unsupported"}, {"message", "Codex 仅支持搭载 Apple 芯片的 Mac"}}));
  EXPECT_TRUE(host_.dialogs().empty());
  EXPECT_TRUE(host_.events().empty());
}

TEST_F(PickPackage, InstallsAPickedPackage) {
  testing::ScopedSignatureAssessor signature(0, "origin=Developer ID Application: OpenAI OpCo, LLC");
  app_.state.download_running = true;  // a download still runs: it is no longer needed
  const fs::path installed = home_ / "Applications/Codex.app";
  EXPECT_EQ(pick(root_ / "picked/Codex.DMG"), (Json{{"ok", true}, {"path", installed.string()}}));
  EXPECT_TRUE(fs::exists(installed / "Contents/Info.plist"));
  EXPECT_TRUE(fs::exists(root_ / "picked/Codex.DMG")) << "the picked file stays";
  EXPECT_TRUE(app_.state.cancel_requested);
  EXPECT_EQ(download_events(), (std::vector<Json>{{{"phase", "installing"}},
                                                  {{"phase", "installed"}, {"path", installed.string()}}}));
  ASSERT_EQ(host_.dialogs().size(), 1u);
  EXPECT_EQ(host_.dialogs()[0].title, "选择已下载的 Codex 安装包");
  EXPECT_EQ(host_.dialogs()[0].filter_name, "Codex 安装包");
  EXPECT_EQ(host_.dialogs()[0].extensions, std::vector<std::string>{"dmg"});
}

TEST_F(PickPackage, FailedInstallationsAnswerWithTheirMessage) {
  write_file(root_ / "picked/Codex.zip", "zip");
  Json answer = pick(root_ / "picked/Codex.zip");
  EXPECT_EQ(answer, (Json{{"ok", false}, {"reason", "not_openai"}, {"message", "选的不是 .dmg 安装包"}}));
  EXPECT_EQ(download_events(), (std::vector<Json>{{{"phase", "installing"}}}));
  EXPECT_NE(recent_errors(app_).back().find("选的安装包：选的不是 .dmg 安装包"), std::string::npos);

  {
    // Linux cannot check the publisher: without a test assessment every app is refused.
    answer = pick(root_ / "picked/Codex.DMG");
    EXPECT_EQ(answer["reason"], "not_openai");
    EXPECT_EQ(answer["message"], "安装包里的程序不是 OpenAI 签的名，没有装");
  }
  {
    testing::ScopedSignatureAssessor signature(0, "origin=Developer ID Application: OpenAI OpCo, LLC");
    fs::remove_all(home_ / "Applications");
    write_file(home_ / "Applications", "not a folder");
    answer = pick(root_ / "picked/Codex.DMG");
    EXPECT_EQ(answer["reason"], "install_failed");
    EXPECT_EQ(answer["message"], "「应用程序」文件夹写不进去");
  }
}

TEST_F(PickPackage, DeveloperFakeInstallSkipsThePublisherCheck) {
  env_.set("ZEVO_DEV_FAKE_INSTALL", "1");
  EXPECT_EQ(pick(root_ / "picked/Codex.DMG")["ok"], true);
}

TEST_F(PickPackage, NoChoice) {
  EXPECT_EQ(pick(std::nullopt), (Json{{"ok", false}, {"reason", "cancelled"}}));
  EXPECT_TRUE(host_.events().empty());

  host_.set_picked(fail("选的不是本机上的文件"));
  EXPECT_EQ(pick_package(app_), fail("选的不是本机上的文件"));

  env_.set("ZEVO_DEV_NO_LAUNCH", "1");
  EXPECT_EQ(pick(root_ / "picked/Codex.DMG"), (Json{{"ok", false}, {"reason", "cancelled"}}));
  EXPECT_EQ(host_.dialogs().size(), 2u) << "no dialog in a test run";
}

}  // namespace
}  // namespace zevo
