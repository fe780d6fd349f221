#include "download/prefetch.h"

#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "download/sources.h"
#include "rules/load.h"
#include "testing/closed_port.h"
#include "testing/codex_home.h"
#include "testing/codex_machine.h"
#include "testing/fake_package.h"
#include "testing/recording_host.h"
#include "testing/signature.h"
#include "testing/wait_until.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_file;

class CodexPrefetch : public testing::CodexHomeTest {
 protected:
  CodexPrefetch() { app_.set_host(&host_); }

  // The rules' "codex" download block (no manifest).
  void use_rules(std::optional<Download> block) {
    Rules rules;
    Tool codex;
    codex.id = "codex";
    codex.download = std::move(block);
    rules.tools.push_back(codex);
    app_.state.rules_slot.set(std::make_shared<const LoadedRules>(LoadedRules{rules, RulesSource::Downloaded}));
  }
  // A developer manifest naming the fake mirror, with the official fallback.
  void use_mirror() {
    write_file(root_ / "manifest.json", Json{{"mac", {{"url", mirror_.url("/Codex.dmg")}}}}.dump());
    env_.set("ZEVO_DEV_DL_MANIFEST", (root_ / "manifest.json").string());
  }
  std::string reason() { return codex_prefetch(app_).value("reason", ""); }
  // The task has sent its first event and let go of the download slot.
  void wait_until_idle() {
    ASSERT_TRUE(testing::wait_until([&] { return !host_.events().empty() && !app_.state.download_running; }))
        << "the pre-download did not end";
  }

  testing::ScopedCodexMachine able_{true};
  testing::FakeHttpServer mirror_;
  App app_{2};
  testing::RecordingHost host_;
};

TEST_F(CodexPrefetch, ReasonsNotToStart) {
  Download official_only;
  official_only.mac.push_back(official_codex_source());
  official_only.prefetch = true;
  Download no_prefetch;
  no_prefetch.mac.push_back(Src{"https://mirror.example/c.dmg", std::nullopt, std::nullopt});

  use_rules(std::nullopt);
  EXPECT_EQ(reason(), "off");
  use_rules(no_prefetch);
  EXPECT_EQ(reason(), "off");
  use_rules(official_only);
  EXPECT_EQ(reason(), "no_mirror");

  use_mirror();  // the manifest needs no "prefetch" flag
  app_.state.download_running = true;
  EXPECT_EQ(reason(), "already");
  app_.state.download_running = false;
  {
    testing::ScopedCodexMachine linux_machine(false);
    EXPECT_EQ(reason(), "unsupported");
  }
  testing::ScopedCodexMachine able(true);

  env_.set("ZEVO_DEV_CODEX_CLI", "/usr/local/bin/codex");
  EXPECT_EQ(reason(), "installed_cli");
  install_codex_app();
  EXPECT_EQ(reason(), "installed");
  fs::remove_all(home_ / "Applications");
  env_.set("ZEVO_DEV_DEMO", "1");
  EXPECT_EQ(reason(), "installed");
  EXPECT_TRUE(mirror_.requests().empty());
}

TEST_F(CodexPrefetch, DownloadsFromTheMirrorInTheBackground) {
  testing::ScopedSignatureAssessor signature(0, "origin=Developer ID Application: OpenAI OpCo, LLC");
  testing::serve_package(mirror_, "/Codex.dmg", {.bytes = std::string(5000, 'd')});
  use_mirror();
  EXPECT_EQ(codex_prefetch(app_), (Json{{"started", true}}));
  wait_until_idle();
  EXPECT_EQ(testing::read_file(data_dir_ / "cache/Codex.dmg"), std::string(5000, 'd'));
  EXPECT_FALSE(fs::exists(home_ / "Applications/Codex.app")) << "nothing is installed";
  ASSERT_FALSE(host_.events().empty());
  for (const auto& [name, payload] : host_.events()) EXPECT_EQ(payload["bg"], true) << payload.dump();
  EXPECT_TRUE(recent_errors(app_).empty());
}

TEST_F(CodexPrefetch, FailuresAreOnlyLogged) {
  testing::serve_package(mirror_, "/Codex.dmg", {.bytes = "x", .status = 404});
  use_mirror();
  EXPECT_EQ(codex_prefetch(app_), (Json{{"started", true}}));
  // The second line comes after the download task has let go of the slot.
  EXPECT_TRUE(testing::wait_until([&] { return recent_errors(app_).size() >= 2; }));
  auto errors = recent_errors(app_);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("下载 Codex：status_404"), std::string::npos);
  EXPECT_NE(errors[1].find("提前下 Codex：status_404"), std::string::npos);

  // An offline pre-download says nothing.
  const testing::ClosedPort closed;
  prefetch_task(app_, {Src{closed.url("/c.dmg"), 5, std::nullopt}});
  EXPECT_EQ(recent_errors(app_).size(), 2u);
}

}  // namespace
}  // namespace zevo
