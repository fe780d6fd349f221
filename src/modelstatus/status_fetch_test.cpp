/*
 * Checks the caching rules of the status source against a local HTTP server and a clock moved by
 * hand, then the JSON map and the developer file. The fixture's handler and clock read its fields
 * on each call, so a test changes the next answer by assigning to them. Request counts show
 * whether the cache or the server answered.
 */
#include "modelstatus/status_fetch.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/fake_http_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::Reply;

// A status host whose answers the test sets, and a clock the test moves.
struct StatusHost : ::testing::Test {
  FakeHttpServer server;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  // Must stay below server, whose address its initializer uses, since members are initialized in
  // declaration order.
  StatusLiteSource source{server.url("/status-lite.json"), [this] { return now; }};
  int status = 200;
  std::string body = "doc-1";
  testing::HeaderList headers{{"ETag", "\"v1\""}};

  StatusHost() {
    server.on("GET", "/status-lite.json", [this](const FakeRequest&, Reply& r) { r.send(status, body, headers); });
  }
  std::size_t requests() const { return server.requests().size(); }
  std::string last_if_none_match() const { return server.requests().back().header("if-none-match"); }
};

// The age reaches 200 and then 301 seconds, so only the second step passes the 300-second limit
// and sends the stored tag.
TEST_F(StatusHost, ReusesTheDocumentFor300Seconds) {
  EXPECT_EQ(source.fetch("0.3.0", false), "doc-1");
  EXPECT_EQ(server.requests()[0].header("user-agent"), "ZevoDesktop/0.3.0");
  EXPECT_EQ(last_if_none_match(), "");
  now += 200s;
  EXPECT_EQ(source.fetch("0.3.0", false), "doc-1");
  EXPECT_EQ(requests(), 1u);

  now += 101s;
  status = 304;
  body = "";
  EXPECT_EQ(source.fetch("0.3.0", false), "doc-1");  // not modified: the stored text
  EXPECT_EQ(requests(), 2u);
  EXPECT_EQ(last_if_none_match(), "\"v1\"");
  now += 299s;  // the 304 restarted the period
  EXPECT_EQ(source.fetch("0.3.0", false), "doc-1");
  EXPECT_EQ(requests(), 2u);
}

// Forced fetches at ages 5 and 11 seconds fall on either side of the 10-second limit.
TEST_F(StatusHost, ForcedRefreshWaitsTenSeconds) {
  source.fetch("0.3.0", false);
  now += 5s;
  source.fetch("0.3.0", true);
  EXPECT_EQ(requests(), 1u);
  now += 6s;
  body = "doc-2";
  EXPECT_EQ(source.fetch("0.3.0", true), "doc-2");
  EXPECT_EQ(requests(), 2u);
}

// The failed attempt is cached like a good one: at 299 seconds nothing is asked although the
// server has recovered, and at exactly 300 the request goes out.
TEST_F(StatusHost, AFailedFirstAttemptAnswersNothingForThePeriod) {
  status = 500;
  EXPECT_EQ(source.fetch("0.3.0", false), std::nullopt);
  now += 299s;
  status = 200;
  EXPECT_EQ(source.fetch("0.3.0", false), std::nullopt);
  EXPECT_EQ(requests(), 1u);
  now += 1s;
  EXPECT_EQ(source.fetch("0.3.0", false), "doc-1");
}

// Each step moves the clock by 300 seconds, so each fetch really sends a request. A tag shows only
// in the request after the one that delivered it, which is why the tag checks follow a second
// fetch.
TEST_F(StatusHost, EntityTagsAndSizeLimit) {
  headers = {};
  source.fetch("0.3.0", false);
  now += 300s;
  source.fetch("0.3.0", false);
  EXPECT_EQ(last_if_none_match(), "");  // no ETag: nothing to send

  headers = {{"ETag", "\"caf\xc3\xa9\""}};
  now += 300s;
  source.fetch("0.3.0", false);
  now += 300s;
  source.fetch("0.3.0", false);
  EXPECT_EQ(last_if_none_match(), "");  // a non-ASCII tag is not kept

  headers = {{"ETag", "W/\"big\""}};
  // Exactly the allowed size; the single byte added below makes the answer fail.
  body = std::string(262'144, ' ');
  now += 300s;
  EXPECT_EQ(source.fetch("0.3.0", false)->size(), 262'144u);
  body += " ";
  now += 300s;
  EXPECT_EQ(source.fetch("0.3.0", false)->size(), 262'144u);  // too large: the previous text stays
  now += 300s;
  source.fetch("0.3.0", false);
  // The tag of the last good answer outlives the oversized one, together with its text.
  EXPECT_EQ(last_if_none_match(), "W/\"big\"");
}

// The expected text starts with "c" because the requested order counts, not the map's. The second
// "a" is dropped, "z" is not in the map, and "b" is unknown without a percentage, whereas "c" is
// unknown but has one.
TEST(StatusMapJson, KeepsTheIdsOrderOnceAndSkipsUnknowns) {
  StatusMap map{{"a", {StatusLevel::ok, 5, {}, {}}},
                {"b", {}},
                {"c", {StatusLevel::unknown, {}, 40.0, 2}}};
  EXPECT_EQ(status_map_json({"c", "a", "b", "a", "z"}, map).dump(),
            R"({"c":{"state":"unknown","first_token_ms":null,"availability_pct":40.0,"availability_checks":2},)"
            R"("a":{"state":"ok","first_token_ms":5,"availability_pct":null,"availability_checks":null}})");
}

TEST(StatusDevFile, DeveloperFileReplacesTheNetwork) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  // The file does not exist yet, and the result is none rather than a fallback to the network.
  env.set("ZEVO_DEV", "1").set("ZEVO_DEV_STATUS_FILE", (dir / "missing.json").string());
  EXPECT_EQ(fetch_status_lite("0.3.0", false), std::nullopt);
  char stamp[32];
  // The stamp must be current, as an entry older than 4200 seconds would come out as unknown and
  // vanish from the map.
  std::time_t t = unix_now();
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  testing::write_file(dir / "s.json", fmt::format(R"({{"schema":1,"checked_at":"{}","models":[{{"id":"a","status":"operational"}}]}})", stamp));
  // Takes effect at once because the variable is looked up on each fetch.
  env.set("ZEVO_DEV_STATUS_FILE", (dir / "s.json").string());
  EXPECT_EQ(model_status_map({"a", "b"}).dump(),
            R"({"a":{"state":"ok","first_token_ms":null,"availability_pct":null,"availability_checks":null}})");
}

}  // namespace
}  // namespace zevo
