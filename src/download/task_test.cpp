#include "download/task.h"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/log.h"
#include "download/package_path.h"
#include "testing/closed_port.h"
#include "testing/fake_package.h"
#include "testing/recording_host.h"
#include "testing/scoped_env.h"
#include "testing/signature.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::read_file;
using testing::serve_package;
using testing::write_file;

const std::string kPackage(3000, 'p');
const std::string kOpenAiReport = "/x/Codex.dmg: accepted\nsource=Notarized Developer ID\norigin=Developer ID Application: OpenAI OpCo, LLC (2DC432GLL2)";

// The cache in a developer data folder, the recording host and one mirror.
class DownloadTask : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", dir.path().string()).set("ZEVO_DEV_FAKE_INSTALL", std::nullopt);
    app.set_host(&host);
  }

  Src good(std::string path = "/good.dmg") {
    serve_package(server, path, {.bytes = kPackage});
    return Src{server.url(path), kPackage.size(), std::nullopt};
  }
  Src failing(int status, std::string path) {
    serve_package(server, path, {.bytes = kPackage, .status = status});
    return Src{server.url(path), kPackage.size(), std::nullopt};
  }
  Src unreachable() const { return Src{closed.url("/c.dmg"), 3000, std::nullopt}; }

  fs::path target() const { return dir / "cache" / "Codex.dmg"; }
  // The phases of the "download" events, one "downloading" for a run of them.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : host.events()) {
      if (name != "download") continue;
      std::string phase = payload["phase"];
      if (out.empty() || out.back() != phase || phase != "downloading") out.push_back(phase);
    }
    return out;
  }
  // The recent-error lines without their time stamp.
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    for (const auto& line : recent_errors(app)) out.push_back(line.substr(line.find(' ', 6) + 1));
    return out;
  }

  testing::TempDir dir;
  testing::ScopedEnv env;
  App app{1};
  testing::RecordingHost host;
  FakeHttpServer server;
  testing::ClosedPort closed;
};

TEST_F(DownloadTask, SecondSourceAfterANotFound) {
  testing::ScopedSignatureAssessor signature(0, kOpenAiReport);
  app.state.cancel_requested = true;  // pressed before this download: not for it
  auto got = codex_download_task({failing(404, "/a.dmg"), good()}, app, false);
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(*got);
  EXPECT_EQ(**got, target());
  EXPECT_EQ(read_file(target()), kPackage);
  EXPECT_FALSE(fs::exists(from_file_path(target())));
  EXPECT_FALSE(fs::exists(part_file_path(target())));
  EXPECT_EQ(logged(), std::vector<std::string>{"下载 Codex：status_404"});
  EXPECT_EQ(phases(), (std::vector<std::string>{"switching", "downloading", "verifying"}));
  ASSERT_EQ(signature.calls().size(), 1u);
  EXPECT_EQ(signature.calls()[0].path, target());
  EXPECT_EQ(signature.calls()[0].context, AssessContext::Open);
  EXPECT_FALSE(app.state.download_running);
}

TEST_F(DownloadTask, LastFailureWinsAndOfflineIsNotLogged) {
  auto both_offline = codex_download_task({unreachable(), unreachable()}, app, false);
  ASSERT_FALSE(both_offline);
  EXPECT_EQ(both_offline.error(), "offline");
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(phases(), std::vector<std::string>{"switching"});

  auto unavailable_then_offline = codex_download_task({failing(503, "/a.dmg"), unreachable()}, app, false);
  ASSERT_FALSE(unavailable_then_offline);
  EXPECT_EQ(unavailable_then_offline.error(), "offline");
  EXPECT_EQ(logged(), std::vector<std::string>{"下载 Codex：status_503"});
  EXPECT_FALSE(app.state.download_running);
}

TEST_F(DownloadTask, SourceWithoutAUsableSizeIsPassedOver) {
  testing::ScopedSignatureAssessor signature(0, kOpenAiReport);
  struct Case {
    std::string name;
    testing::PackageServing serving;
    std::vector<std::string> logged;
  };
  for (const Case& c : std::vector<Case>{
           {"zero bytes", {.bytes = kPackage, .head_zero = true}, {}},
           {"not found", {.bytes = kPackage, .status = 404}, {"下载 Codex：status_404"}},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "cache");
    app.state.recent_errors.with([](auto& lines) { lines.clear(); });
    serve_package(server, "/unsized.dmg", c.serving);
    auto got = codex_download_task({Src{server.url("/unsized.dmg"), std::nullopt, std::nullopt}, good()}, app, false);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, std::optional(target()));
    EXPECT_EQ(read_file(target()), kPackage);
    EXPECT_EQ(logged(), c.logged);
  }
}

TEST_F(DownloadTask, PackageThatFailsItsCheckIsDeleted) {
  struct Case {
    std::string name;
    std::optional<std::string> sha256;
    int status;
    std::string report;
    std::string logged;
  };
  for (const Case& c : std::vector<Case>{
           {"digest", std::string(64, '0'), 0, kOpenAiReport, "下载 Codex：安装包没通过核对，已删掉（校验码对不上）"},
           {"publisher", std::nullopt, 0, "/x/Codex.dmg: accepted\nsource=Someone Else",
            "下载 Codex：安装包没通过核对，已删掉（不是 OpenAI 签名的原包（/x/Codex.dmg: accepted））"},
       }) {
    SCOPED_TRACE(c.name);
    testing::ScopedSignatureAssessor signature(c.status, c.report);
    Src src = good();
    src.sha256 = c.sha256;
    auto got = codex_download_task({src}, app, false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "verify_failed");
    EXPECT_EQ(logged().back(), c.logged);
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_FALSE(fs::exists(part_file_path(target())));
  }
}

TEST_F(DownloadTask, DeveloperFakeInstallSkipsOnlyTheSignature) {
  env.set("ZEVO_DEV_FAKE_INSTALL", "1");
  testing::ScopedSignatureAssessor signature(1, "rejected");
  auto got = codex_download_task({good()}, app, false);
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(signature.calls().empty());
  fs::remove(target());

  Src wrong = good();
  wrong.sha256 = std::string(64, 'f');
  auto bad = codex_download_task({wrong}, app, false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "verify_failed");
}

TEST_F(DownloadTask, SignedPackageInTheCacheIsTakenAsItIs) {
  write_file(target(), "cached");
  testing::ScopedSignatureAssessor signature(0, kOpenAiReport);
  auto got = codex_download_task({unreachable()}, app, false);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, std::optional(target()));
  EXPECT_TRUE(host.events().empty());
}

TEST_F(DownloadTask, UnsignedPackageInTheCacheIsReplaced) {
  write_file(target(), "stale");
  set_signature_assessor([](const fs::path& path, AssessContext) -> Result<SignatureReport> {
    if (read_file(path) == kPackage) return SignatureReport{0, kOpenAiReport};
    return SignatureReport{1, "rejected"};
  });
  auto got = codex_download_task({good()}, app, false);
  set_signature_assessor({});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(read_file(target()), kPackage);
}

TEST_F(DownloadTask, BackgroundEventsAreTagged) {
  testing::ScopedSignatureAssessor signature(0, kOpenAiReport);
  auto got = codex_download_task({failing(404, "/a.dmg"), good()}, app, true);
  ASSERT_TRUE(got) << got.error();
  ASSERT_FALSE(host.events().empty());
  for (const auto& [name, payload] : host.events()) EXPECT_EQ(payload["bg"], true) << payload.dump();
}

TEST_F(DownloadTask, StopKeepsThePartialPackage) {
  server.on("GET", "/slow.dmg", [&](const testing::FakeRequest&, testing::Reply& reply) {
    reply.begin_stream(200, {{"Content-Type", "application/octet-stream"}});
    reply.chunk(kPackage.substr(0, 1000));
    reply.pause(200ms);
    app.state.cancel_requested = true;
    reply.chunk(kPackage.substr(1000, 1000));
    reply.pause(200ms);
    reply.chunk(kPackage.substr(2000));
  });
  auto got = codex_download_task({Src{server.url("/slow.dmg"), kPackage.size(), std::nullopt}}, app, false);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, std::nullopt);
  EXPECT_TRUE(fs::exists(part_file_path(target())));
  EXPECT_TRUE(fs::exists(from_file_path(target())));
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(app.state.download_running);
}

TEST_F(DownloadTask, OnlyOneTaskAtATime) {
  testing::ScopedSignatureAssessor signature(0, kOpenAiReport);
  serve_package(server, "/slow.dmg", {.bytes = kPackage, .piece = 1000, .pause = 150ms});
  const Src slow{server.url("/slow.dmg"), kPackage.size(), std::nullopt};
  Result<std::optional<fs::path>> first = fail("not run");
  std::thread runner([&] { first = codex_download_task({slow}, app, false); });
  EXPECT_TRUE(testing::wait_until([&] { return app.state.download_running.load(); }))
      << "the first task never took the slot";
  auto second = codex_download_task({slow}, app, false);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "already");
  EXPECT_TRUE(app.state.download_running) << "the slot stays with the first task";
  runner.join();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, std::optional(target()));
  EXPECT_FALSE(app.state.download_running);
}

}  // namespace
}  // namespace zevo
