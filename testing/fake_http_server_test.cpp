#include "testing/fake_http_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "testing/wait_until.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;

// A server that never stops (the fuzz targets' service) meets connection
// after connection: it holds a thread only while one is served, and only the
// latest requests.
TEST(FakeHttpServer, ConnectionsInTurnLeaveNoThreadsAndOnlyTheLatestRequests) {
  FakeHttpServer server([](const testing::FakeRequest&, testing::Reply& r) { r.send(200, "ok"); });
  const HttpClient client = http_client(10s);  // a connection of its own for every call
  const std::size_t calls = FakeHttpServer::kKeptRequests + 100;
  for (std::size_t i = 0; i < calls; ++i) ASSERT_TRUE(client.get(server.url(fmt::format("/{}", i))).has_value());
  EXPECT_EQ(server.connections(), calls);
  EXPECT_TRUE(testing::wait_until([&] { return server.threads() <= 1; })) << server.threads() << " threads";
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), FakeHttpServer::kKeptRequests);
  EXPECT_EQ(seen.front().target, "/100");
  EXPECT_EQ(seen.back().target, fmt::format("/{}", calls - 1));
}

}  // namespace
}  // namespace zevo
