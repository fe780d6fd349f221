#include "download/resumable.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "download/package_path.h"
#include "testing/closed_port.h"
#include "testing/fake_package.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::PackageServing;
using testing::read_file;
using testing::serve_package;
using testing::write_file;

std::string package_bytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

const std::string kPackage = package_bytes(4096);

// One download into a fresh cache folder, with the events and requests it caused.
class ResumableDownload : public ::testing::Test {
 protected:
  Result<DownloadDone> run(const Src& src) {
    events.clear();
    server.clear_requests();
    return http_download_resumable(target, src, [&](const Json& p) { events.push_back(p); }, cancel);
  }
  Src source(std::optional<std::uint64_t> size = kPackage.size()) const {
    return Src{server.url("/c.dmg"), size, std::nullopt};
  }
  std::string stamp(std::uint64_t total) const { return source().url + "\n" + std::to_string(total); }
  std::vector<testing::FakeRequest> gets() const {
    std::vector<testing::FakeRequest> out;
    for (auto& r : server.requests()) {
      if (r.method == "GET") out.push_back(r);
    }
    return out;
  }
  std::string part() const { return read_file(part_file_path(target)); }
  bool part_exists() const { return fs::exists(part_file_path(target)); }

  testing::TempDir dir;
  fs::path target = dir / "cache" / "Codex.dmg";
  FakeHttpServer server;
  std::atomic<bool> cancel{false};
  std::vector<Json> events;

  void SetUp() override { fs::create_directories(target.parent_path()); }
};

TEST_F(ResumableDownload, FullDownloadWithStampAndProgress) {
  serve_package(server, "/c.dmg", {.bytes = kPackage, .piece = 1024});
  auto done = run(source());
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(done->cancelled);
  EXPECT_EQ(part(), kPackage);
  EXPECT_FALSE(fs::exists(target)) << "only the partial package is written";
  EXPECT_EQ(read_file(from_file_path(target)), stamp(4096));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().dump(), R"({"phase":"downloading","received":0,"total":4096,"speed":0})");
  EXPECT_EQ(events.back()["received"], 4096);
  EXPECT_EQ(events.back()["total"], 4096);
  ASSERT_EQ(gets().size(), 1u);
  EXPECT_EQ(gets()[0].header("range"), "");
}

TEST_F(ResumableDownload, SizeFromTheServerWhenTheSourceHasNone) {
  serve_package(server, "/c.dmg", {.bytes = kPackage});
  auto done = run(source(std::nullopt));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(part(), kPackage);
  EXPECT_EQ(read_file(from_file_path(target)), stamp(4096));
}

TEST_F(ResumableDownload, WhatIsOnDiskDecidesWhereToStart) {
  struct Case {
    std::string name;
    std::optional<std::string> stamp;
    std::optional<std::size_t> part;  // bytes of the package already there
    bool honour_range;
    std::string range;     // sent with the GET
    int first_received;    // of the first event
  };
  const std::string other_url = "http://127.0.0.1:1/c.dmg\n4096";
  for (const Case& c : std::vector<Case>{
           {"resume", stamp(4096), 1000, true, "bytes=1000-", 1000},
           {"range ignored", stamp(4096), 1000, false, "bytes=1000-", 0},
           {"other total", stamp(5000), 1000, true, "", 0},
           {"other address", other_url, 1000, true, "", 0},
           {"stamp without part", stamp(4096), std::nullopt, true, "", 0},
           {"part without stamp", std::nullopt, 1000, true, "", 0},
           {"part too long", stamp(4096), 5000, true, "", 0},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove(part_file_path(target));
    fs::remove(from_file_path(target));
    if (c.stamp) write_file(from_file_path(target), *c.stamp);
    if (c.part) write_file(part_file_path(target), package_bytes(*c.part));
    serve_package(server, "/c.dmg", {.bytes = kPackage, .honour_range = c.honour_range});
    auto done = run(source());
    ASSERT_TRUE(done) << done.error();
    ASSERT_EQ(gets().size(), 1u);
    EXPECT_EQ(gets()[0].header("range"), c.range);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["received"], c.first_received);
    EXPECT_EQ(part(), kPackage);
    EXPECT_EQ(read_file(from_file_path(target)), stamp(4096));
  }
}

TEST_F(ResumableDownload, CompletePartialPackageNeedsNoRequest) {
  write_file(from_file_path(target), stamp(4096));
  write_file(part_file_path(target), kPackage);
  auto done = run(source());
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(done->cancelled);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(ResumableDownload, Failures) {
  struct Case {
    std::string name;
    PackageServing serving;
    std::optional<std::uint64_t> size;
    std::string error;
    bool part_kept;
  };
  for (Case& c : std::vector<Case>{
           {"one byte too long", {.bytes = kPackage, .extra = "x"}, 4096, "size_mismatch", false},
           {"far too long", {.bytes = kPackage, .piece = 512, .extra = std::string(100000, 'x')}, 4096,
            "size_mismatch", false},
           {"one byte short", {.bytes = kPackage.substr(0, 4095)}, 4096, "offline", true},
           {"not found", {.bytes = kPackage, .status = 404}, 4096, "status_404", false},
           {"connection lost", {.bytes = kPackage, .piece = 1024, .cut_after = 2048}, 4096, "offline", true},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove(part_file_path(target));
    serve_package(server, "/c.dmg", c.serving);
    auto done = run(source(c.size));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_EQ(part_exists(), c.part_kept);
    EXPECT_EQ(read_file(from_file_path(target)), stamp(4096)) << "the stamp stays";
  }
  EXPECT_EQ(part(), kPackage.substr(0, 2048)) << "the bytes of a broken connection stay for a resume";
}

TEST_F(ResumableDownload, RangePastTheServersEndIsAStatus) {
  // The source announces more than the mirror has.
  write_file(from_file_path(target), stamp(5000));
  write_file(part_file_path(target), kPackage);
  serve_package(server, "/c.dmg", {.bytes = kPackage});
  auto done = run(source(5000));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "status_416");
  EXPECT_EQ(part(), kPackage);
}

// The size comes from a HEAD that succeeds; the code named is the one of the
// GET that failed, on a first download and on a resume alike.
TEST_F(ResumableDownload, StatusErrorNamesTheCode) {
  for (int status : {304, 403, 500}) {
    for (bool resume : {false, true}) {
      SCOPED_TRACE(fmt::format("{} {}", status, resume ? "resume" : "first"));
      fs::remove(part_file_path(target));
      fs::remove(from_file_path(target));
      if (resume) {
        write_file(from_file_path(target), stamp(4096));
        write_file(part_file_path(target), kPackage.substr(0, 1000));
      }
      serve_package(server, "/c.dmg", {.bytes = kPackage});
      server.on("GET", "/c.dmg", [status](const testing::FakeRequest&, testing::Reply& r) { r.send(status, ""); });
      auto done = run(source(std::nullopt));
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), fmt::format("status_{}", status));
      EXPECT_EQ(gets().size(), 1u);
      if (resume) {
        EXPECT_EQ(part(), kPackage.substr(0, 1000));
      }
    }
  }
}

TEST_F(ResumableDownload, NoSizeFromTheServerIsOfflineAfterOneRetry) {
  serve_package(server, "/c.dmg", {.bytes = kPackage, .head_length = false});
  auto done = run(source(std::nullopt));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "offline");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[1].method, "HEAD");
  EXPECT_FALSE(fs::exists(from_file_path(target)));
}

TEST_F(ResumableDownload, AnswersWithoutAPackageLeaveThePartialPackageAlone) {
  testing::ScopedEnv env;
  env.set("ZEVO_DEV", "1");  // even a developer run follows no plain-http redirect off 127.0.0.1
  const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/elsewhere.dmg";
  serve_package(server, "/elsewhere.dmg", {.bytes = kPackage});
  struct Case {
    std::string name;
    std::optional<PackageServing> serving;  // none: the GET is redirected elsewhere
    std::optional<std::uint64_t> size;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"HEAD not found", PackageServing{.bytes = kPackage, .status = 404}, std::nullopt, "status_404"},
           {"HEAD unavailable", PackageServing{.bytes = kPackage, .status = 503}, std::nullopt, "status_503"},
           {"HEAD says zero bytes", PackageServing{.bytes = kPackage, .head_zero = true}, std::nullopt, "offline"},
           {"redirect to plain http", std::nullopt, 4096, "offline"},
       }) {
    SCOPED_TRACE(c.name);
    write_file(from_file_path(target), stamp(4096));
    write_file(part_file_path(target), package_bytes(1000));
    if (c.serving) serve_package(server, "/c.dmg", *c.serving);
    else server.on("GET", "/c.dmg", [&](const testing::FakeRequest&, testing::Reply& r) {
      r.send(302, "", {{"Location", elsewhere}});
    });
    auto done = run(source(c.size));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_EQ(part(), package_bytes(1000));
    EXPECT_EQ(read_file(from_file_path(target)), stamp(4096));
    for (const auto& r : server.requests()) EXPECT_NE(r.path(), "/elsewhere.dmg");
    if (c.size) continue;
    EXPECT_TRUE(gets().empty()) << "no size, no GET";
  }
}

TEST_F(ResumableDownload, NoConnectionIsOffline) {
  const testing::ClosedPort closed;
  Src src{closed.url("/c.dmg"), 4096, std::nullopt};
  auto done = http_download_resumable(target, src, [](const Json&) {}, cancel);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "offline");
}

TEST_F(ResumableDownload, CancelKeepsWhatArrivedAndTheNextCallResumes) {
  // Two pieces, then the user presses stop while the rest is on its way.
  server.on("GET", "/c.dmg", [&](const testing::FakeRequest&, testing::Reply& reply) {
    reply.begin_stream(200, {{"Content-Type", "application/octet-stream"}});
    reply.chunk(kPackage.substr(0, 1024));
    reply.chunk(kPackage.substr(1024, 1024));
    reply.pause(200ms);
    cancel = true;
    reply.chunk(kPackage.substr(2048, 1024));
    reply.pause(200ms);
    reply.chunk(kPackage.substr(3072));
  });
  auto done = run(source());
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->cancelled);
  ASSERT_TRUE(part_exists());
  const auto kept = part().size();
  EXPECT_LE(kept, 2048u);
  EXPECT_EQ(part(), kPackage.substr(0, kept));
  EXPECT_EQ(read_file(from_file_path(target)), stamp(4096));

  cancel = false;
  serve_package(server, "/c.dmg", {.bytes = kPackage});
  auto again = run(source());
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->cancelled);
  EXPECT_EQ(part(), kPackage);
  if (kept > 0) {
    EXPECT_EQ(gets()[0].header("range"), "bytes=" + std::to_string(kept) + "-");
  }
}

TEST_F(ResumableDownload, StampThatCannotBeWrittenIsAFileError) {
  fs::create_directories(from_file_path(target));  // a folder in the way
  serve_package(server, "/c.dmg", {.bytes = kPackage});
  auto done = run(source());
  ASSERT_FALSE(done);
  EXPECT_NE(done.error(), "offline");
  EXPECT_TRUE(gets().empty());
}

TEST(CodexPackagePath, DeveloperDataFolderAndSideFiles) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("ZEVO_DEV", "1").set("ZEVO_DATA_DIR", dir.path().string());
  App app(1);
  const fs::path target = codex_dmg_path(app);
  EXPECT_EQ(target, dir / "cache" / "Codex.dmg");
  EXPECT_EQ(part_file_path(target), dir / "cache" / "Codex.dmg.part");
  EXPECT_EQ(from_file_path(target), dir / "cache" / "Codex.dmg.from");
  EXPECT_FALSE(fs::exists(dir / "cache")) << "nothing is created";

  env.set("ZEVO_DEV", std::nullopt).set("XDG_CACHE_HOME", (dir / "xdg").string());
  EXPECT_EQ(codex_dmg_path(app), dir / "xdg" / "com.zevoapi.desktop" / "Codex.dmg");
}


}  // namespace
}  // namespace zevo
