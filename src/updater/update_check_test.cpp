#include "updater/update_check.h"

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "testing/closed_port.h"
#include "updater/update_test_fixture.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using testing::FakeRequest;
using testing::FakeUpdateHost;
using testing::kUpdateProgram;
using testing::Release;
using testing::Reply;

using UpdateCheck = UpdateFixture;

// A tar whose first header announces a GNU long name the archive then lacks.
std::string truncated_long_name_tar() {
  std::string header(512, '\0');
  auto put = [&](std::size_t at, std::string_view field) { header.replace(at, field.size(), field); };
  put(0, "././@LongLink");
  put(100, "0000644");
  put(124, "00000000144");  // 100 bytes of name follow
  put(156, "L");
  put(257, "ustar  ");
  put(148, "        ");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  put(148, fmt::format("{:06o}", sum));
  header[154] = '\0';
  return header + "name";
}

Json event(const char* stage, Json version, Json notes, Json pct) {
  return Json{{"enabled", true}, {"stage", stage}, {"version", version}, {"notes", notes}, {"pct", pct}};
}

TEST_F(UpdateCheck, NewerVersionIsInstalledWholeAndReported) {
  FakeUpdateHost::make_bundle(bundle, "old");
  testing::write_file(bundle / "only-in-old.txt", "x");
  host.publish(release_040());

  ASSERT_TRUE(updater_check_and_download(app, data, false));

  EXPECT_EQ(program(), "new");
  EXPECT_EQ(testing::read_file(bundle / "lib" / "data.txt"), "x");
  EXPECT_FALSE(fs::exists(bundle / "only-in-old.txt")) << "the bundle is replaced, not merged";
  EXPECT_NE(fs::status(bundle / kUpdateProgram).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(around_bundle(), std::vector<std::string>{"Zevo API.app"});
  EXPECT_FALSE(app.upd.busy.load());
  const UpdateStatus status = app.upd.status.get();
  EXPECT_EQ(status.stage, "ready");
  EXPECT_EQ(status.version, "0.4.0");
  EXPECT_EQ(status.notes, "修了一些问题");
  EXPECT_EQ(status.pct, 100.0);
  const auto events = update_events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), event("downloading", "0.4.0", "修了一些问题", 0.0));
  EXPECT_EQ(events.back(), event("ready", "0.4.0", "修了一些问题", 100.0));
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["version"], nullptr) << "progress reports clear the version";
    EXPECT_GE(events[i]["pct"].get<double>() - (i == 1 ? 0.0 : events[i - 1]["pct"].get<double>()), 2.0);
  }
}

TEST_F(UpdateCheck, SameOrOlderVersionChangesNothing) {
  app.upd.status.set(UpdateStatus{"error", std::nullopt, std::nullopt, std::nullopt});
  for (const char* version : {"0.3.0", "0.2.9", "v0.3.0", "0.3.0+build.5", "0.3.0-rc.1"}) {
    Release release = release_040();
    release.version = version;
    host.publish(release);
    EXPECT_TRUE(updater_check_and_download(app, data, false)) << version;
  }
  EXPECT_EQ(host.package_requests(), 0);
  EXPECT_EQ(app.upd.status.get().stage, "error") << "an earlier error stays";
  EXPECT_TRUE(update_events().empty());
  EXPECT_EQ(program(), "old");
}

TEST_F(UpdateCheck, RolloutGatePlacesThisInstallationByItsId) {
  struct Case {
    Json zevo;
    std::string stored_id;  // empty: none stored yet
    bool skip_gate;
    bool offered;
  };
  const Case cases[] = {
      {Json{{"rollout", 0}}, "", false, false},
      {Json{{"rollout", 0}}, "", true, true},
      {Json{{"rollout", "0"}}, "", false, true},
      {Json{{"rollout", 0.5}}, testing::id_in_bucket(4999), false, true},
      {Json{{"rollout", 0.5}}, testing::id_in_bucket(5000), false, false},
      {Json{{"rollout", 2}}, "", false, true},
  };
  for (const auto& c : cases) {
    testing::TempDir id_dir;
    if (!c.stored_id.empty()) testing::write_file(id_dir / "install-id", c.stored_id);
    FakeUpdateHost::make_bundle(bundle, "old");
    app.upd.status.set({});
    host.server().clear_requests();
    Release release = release_040();
    release.zevo = c.zevo;
    host.publish(release);

    ASSERT_TRUE(updater_check_and_download(app, id_dir.path(), c.skip_gate));
    SCOPED_TRACE(c.zevo.dump() + " " + c.stored_id);
    EXPECT_EQ(program(), c.offered ? "new" : "old");
    EXPECT_EQ(app.upd.status.get().stage, c.offered ? "ready" : "");
    EXPECT_EQ(host.package_requests(), c.offered ? 1 : 0);
    EXPECT_EQ(fs::exists(id_dir / "install-id"), !c.skip_gate) << "only the gate reads the id";
  }
}

TEST_F(UpdateCheck, BadSignaturesAreRefusedBeforeAnythingIsUnpacked) {
  testing::MinisignKey other;
  ASSERT_TRUE(other.ok());
  const std::string package = release_040().package;
  struct Case {
    std::string name;
    std::optional<std::string> signature;
    std::optional<std::string> comment;
    std::string error;
  };
  const Case cases[] = {
      {"another key", other.sign(package, false, "version:0.4.0"), std::nullopt, "安装更新：签名对不上"},
      {"another package", host.key().sign(package + "x", false, "version:0.4.0"), std::nullopt, "安装更新：签名对不上"},
      {"no version signed", std::nullopt, "timestamp:1\tfile:update.tar.gz", "安装更新：签名没写版本"},
      {"an older version signed", std::nullopt, "timestamp:1\tversion:0.3.5\tplatform:linux-x86_64",
       "安装更新：签名的版本不对"},
      {"no platform signed", std::nullopt, "timestamp:1\tversion:0.4.0", "安装更新：签名没写平台"},
      {"another platform signed", std::nullopt, "timestamp:1\tversion:0.4.0\tplatform:darwin-aarch64",
       "安装更新：签名的平台不对"},
      {"garbage", testing::base64("not a signature"), std::nullopt, "安装更新：签名不对"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Release release = release_040();
    release.signature = c.signature;
    release.signed_comment = c.comment;
    host.publish(release);
    const Status done = updater_check_and_download(app, data, true);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_EQ(program(), "old");
    EXPECT_EQ(around_bundle(), std::vector<std::string>{"Zevo API.app"});
    EXPECT_EQ(update_events().back(), event("error", nullptr, nullptr, nullptr));
    EXPECT_FALSE(app.upd.busy.load());
  }
}

TEST_F(UpdateCheck, SignedButUnusablePackagesLeaveTheOldBundle) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  struct Case {
    std::string name;
    std::string package;
    std::string error_start;
  };
  const Case cases[] = {
      {"not an archive", "plain bytes", "安装更新：安装包打不开："},
      {"cut off in a long name", truncated_long_name_tar(), "安装更新：安装包打不开：文件不完整或已损坏"},
      {"no program", FakeUpdateHost::package({{"readme.txt", "hi", ""}}), "安装更新：安装包里没有程序"},
      {"climbs out", FakeUpdateHost::package({{kUpdateProgram, "new", ""}, {"../evil", "x", ""}}),
       "安装更新：安装包里有不安全的路径："},
      {"absolute path", FakeUpdateHost::package({{kUpdateProgram, "new", ""}, {(outside / "evil").string(), "x", ""}}),
       "安装更新：安装包里有不安全的路径："},
      {"writes through a link",
       FakeUpdateHost::package({{kUpdateProgram, "new", ""}, {"lib", "", outside.string()}, {"lib/evil", "x", ""}}),
       "安装更新：安装包解不开："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Release release = release_040();
    release.package = c.package;
    host.publish(release);
    const Status done = updater_check_and_download(app, data, true);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with(c.error_start)) << done.error();
    EXPECT_EQ(program(), "old");
    EXPECT_EQ(around_bundle(), (std::vector<std::string>{"Zevo API.app"}));
    EXPECT_FALSE(fs::exists(outside / "evil"));
    EXPECT_FALSE(fs::exists(dir / "apps" / "evil"));
    EXPECT_EQ(app.upd.status.get().stage, "error");
  }
}

TEST_F(UpdateCheck, DownloadFailuresEndInError) {
  auto config = host.config(bundle);
  config.max_package = 1 << 20;
  app.upd.config.set(std::make_shared<const UpdaterConfig>(std::move(config)));
  auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  struct Case {
    std::string name;
    testing::Handler handler;
    std::string error;
  };
  const Case cases[] = {
      {"not found", [](const FakeRequest&, Reply& r) { r.send(404, "gone"); }, "下载更新：服务器回了 404"},
      {"cut short",
       [](const FakeRequest&, Reply& r) { r.raw("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nonly a part"); },
       "下载更新：网络：请求失败"},
      {"streams without end",
       [sent](const FakeRequest&, Reply& r) {
         r.begin_stream(200);
         const std::string piece(64 * 1024, 'x');
         while (r.chunk(piece)) *sent += piece.size();
       },
       "下载更新：安装包超过 1 MiB"},
      {"announces too much",
       [](const FakeRequest&, Reply& r) { r.raw("HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\nxxxx"); },
       "下载更新：安装包超过 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.publish(release_040());
    host.server().on("GET", "/pkg/update.tar.gz", c.handler);
    const Status done = updater_check_and_download(app, data, true);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_EQ(program(), "old");
    EXPECT_EQ(app.upd.status.get().stage, "error");
    EXPECT_EQ(app.upd.status.get().version, std::nullopt);
    EXPECT_FALSE(fs::exists(data / "cache" / "update.tar.gz")) << "nothing of it stays in the cache";
  }
  // The endless answer was left at the cap, not read on (what the sockets buffer aside).
  EXPECT_LT(sent->load(), std::size_t{32} << 20);
}

TEST_F(UpdateCheck, WithoutContentLengthProgressStaysAtZero) {
  const Release release = release_040();
  host.publish(release);
  host.server().on("GET", "/pkg/update.tar.gz", [bytes = release.package](const FakeRequest&, Reply& r) {
    r.begin_stream(200);
    for (std::size_t at = 0; at < bytes.size(); at += 20) r.chunk(std::string_view(bytes).substr(at, 20));
    r.end_stream();
  });
  ASSERT_TRUE(updater_check_and_download(app, data, true));
  const auto events = update_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["pct"], 0.0);
  EXPECT_EQ(events[1]["stage"], "ready");
}

TEST_F(UpdateCheck, DocumentFailuresAndEndpointOrder) {
  struct Case {
    std::string name;
    std::optional<std::string> document;  // none: the host answers 404
    std::string error;                    // empty: success
  };
  const Case cases[] = {
      {"not json", "<html>", "检查更新：更新清单格式不对"},
      {"no version", R"({"platforms":{}})", "检查更新：更新清单格式不对"},
      {"bad version", R"({"version":"4"})", "检查更新：更新清单的版本号不对：4"},
      {"no entry for this platform",
       R"({"version":"0.4.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})",
       "检查更新：更新清单里没有本机（linux-x86_64）的安装包"},
      {"no document", std::nullopt, "检查更新：服务器回了 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.document) host.publish_document(*c.document);
    else host.server().on("GET", "/desktop/latest.json", [](const FakeRequest&, Reply& r) { r.send(404, ""); });
    const Status done = updater_check_and_download(app, data, true);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
  }

  // A dead host and a failing one are passed over; placeholders are filled in.
  host.publish(release_040());
  host.server().on("GET", "/broken.json", [](const FakeRequest&, Reply& r) { r.send(500, ""); });
  const testing::ClosedPort dead;
  use_endpoints({dead.url("/desktop/latest.json"),
                 host.server().url("/broken.json"),
                 host.server().url("/desktop/latest.json?v={{current_version}}&p=%7B%7Btarget%7D%7D-{{arch}}")});
  host.server().clear_requests();
  ASSERT_TRUE(updater_check_and_download(app, data, true));
  EXPECT_EQ(program(), "new");
  EXPECT_EQ(host.server().requests().at(1).target, "/desktop/latest.json?v=0.3.0&p=linux-x86_64");

  // 204 means there is nothing newer.
  host.server().on("GET", "/desktop/latest.json", [](const FakeRequest&, Reply& r) { r.send(204, ""); });
  app.upd.status.set({});
  EXPECT_TRUE(updater_check_and_download(app, data, true));
  EXPECT_EQ(app.upd.status.get().stage, "");
}

TEST_F(UpdateCheck, ASecondCheckWhileOneRunsAnswersAtOnce) {
  std::promise<void> release_document;
  std::shared_future<void> released = release_document.get_future().share();
  host.server().on("GET", "/desktop/latest.json", [released](const FakeRequest&, Reply& r) {
    released.wait_for(kWaitLimit);
    r.send(200, R"({"version":"0.3.0"})");
  });
  auto first = std::async(std::launch::async, [&] { return updater_check_and_download(app, data, true); });
  ASSERT_TRUE(wait_until([&] { return host.document_requests() > 0; })) << "the first check never asked";

  EXPECT_TRUE(updater_check_and_download(app, data, true));
  EXPECT_EQ(host.document_requests(), 1) << "the second check asked nothing";
  release_document.set_value();
  ASSERT_EQ(first.wait_for(kWaitLimit), std::future_status::ready) << "the first check never ended";
  EXPECT_TRUE(first.get());
  EXPECT_FALSE(app.upd.busy.load());
  EXPECT_TRUE(update_events().empty());
}

TEST_F(UpdateCheck, TaskChecksAgainAfterEachCheck) {
  host.publish_document(R"({"version":"0.3.0"})");
  updater_task(app, data, UpdaterTiming{std::chrono::milliseconds(0), std::chrono::milliseconds(20)});
  EXPECT_TRUE(wait_until([&] { return host.document_requests() >= 3; }))
      << "checks so far: " << host.document_requests();
  EXPECT_TRUE(update_events().empty());
}

// "ready" means the new version is on disk: a later background check neither
// fetches it again nor, when it fails, hides it behind "error".
TEST_F(UpdateCheck, ReadyVersionIsKeptByLaterChecks) {
  host.publish(release_040());
  ASSERT_TRUE(updater_check_and_download(app, data, false));
  const UpdateStatus ready = app.upd.status.get();
  ASSERT_EQ(ready.stage, "ready");
  const std::size_t events = update_events().size();

  const std::function<void()> next_checks_meet[] = {
      [&] { host.server().on("GET", "/desktop/latest.json", [](const FakeRequest&, Reply& r) { r.send(500, ""); }); },
      [&] { host.publish(release_040()); },  // the running program is still the old one
  };
  for (const auto& meet : next_checks_meet) {
    host.server().clear_requests();
    meet();
    EXPECT_TRUE(updater_check_and_download(app, data, false));
    EXPECT_EQ(host.document_requests(), 0);
    EXPECT_EQ(host.package_requests(), 0);
  }
  const UpdateStatus after = app.upd.status.get();
  EXPECT_EQ(after.stage, "ready");
  EXPECT_EQ(after.version, "0.4.0");
  EXPECT_EQ(update_events().size(), events);
  EXPECT_FALSE(app.upd.busy.load());
}

// A program outside an app folder (a build tree, a system path) can never be
// replaced, so a newer version is refused before any of it is fetched.
TEST_F(UpdateCheck, OutsideAnAppFolderNothingIsDownloaded) {
  auto config = host.config(bundle);
  config.bundle = std::nullopt;
  app.upd.config.set(std::make_shared<const UpdaterConfig>(std::move(config)));
  host.publish(release_040());
  EXPECT_EQ(updater_check_and_download(app, data, false), fail("安装更新：程序不在应用包里，不能自动更新"));
  EXPECT_EQ(host.package_requests(), 0);
  EXPECT_EQ(app.upd.status.get().stage, "error");
  EXPECT_EQ(program(), "old");
}

}  // namespace
}  // namespace zevo
