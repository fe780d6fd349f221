// Clients that hold the relay up: strangers that flood it with requests and
// never read, clients that stop partway through a body or stop reading an
// answer. They lose their own connections; everyone else is still served.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "relay/relay_test_util.h"
#include "testing/wait_until.h"

namespace zevo {
namespace {

using namespace relay_testing;
using RelayStallTest = RelayFixture;

// A client socket with a small receive buffer, so that a relay writing to it
// while it does not read is soon held up.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int size = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // As much of bytes as the connection takes now.
  void send_some(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // The relay has answered or closed within limit.
  bool heard_within(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
  }

 private:
  int fd_;
};

// A request with the token on a new connection, answered within a limit.
Answer served(std::uint16_t port, const std::string& endpoint) {
  Conn conn(port);
  conn.write("GET", path(endpoint));
  EXPECT_TRUE(conn.readable_within());
  return conn.read();
}

// A text delta event of the service's converted road.
std::string text_delta(std::string_view text) {
  return R"(event: content_block_delta
data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
         std::string(text) + "\"}}\n\n";
}

// The service answers /v1/long with 16 KiB pieces, and /v1/messages with an
// event stream of 16 KiB text deltas, for as long as the relay takes them
// (at_most, after which the event stream ends well), and others with their
// path; the future gets how many pieces the relay took.
std::future<int> serve_long_stream(FakeHttpServer& upstream, int at_most = 20000) {
  auto sent = std::make_shared<std::promise<int>>();
  upstream.set_fallback([sent, at_most](const FakeRequest& r, Reply& reply) {
    const bool events = r.path() == "/v1/messages";
    if (r.path() != "/v1/long" && !events) return reply.send(200, r.path());
    const std::string bytes(16 << 10, 'x');
    const std::string piece = events ? text_delta(bytes) : bytes;
    reply.begin_stream(200, {{"content-type", "text/event-stream"}});
    if (events) {
      reply.chunk(
          "event: message_start\ndata: "
          R"({"type":"message_start","message":{"id":"msg_1","role":"assistant","content":[],"usage":{"input_tokens":1}}})"
          "\n\nevent: content_block_start\ndata: "
          R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"
          "\n\n");
    }
    int n = 0;
    while (n < at_most && reply.chunk(piece)) ++n;
    if (events && n == at_most) {
      reply.chunk("event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
                  "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n");
      reply.end_stream();
    }
    sent->set_value(n);
  });
  return sent->get_future();
}

// More strangers than the cap pipeline thousands of refused requests each and
// never read the answers; a client with the token still gets in.
TEST_F(RelayStallTest, StrangersFloodingRefusalsCannotLockClientsOut) {
  auto relay = start_server({});  // no deadline comes into play here
  // Connections take the listener's send buffer size: small, a client that
  // does not read holds the relay up after a few answers, not after megabytes.
  for (int fd : socket_fds_on_port(relay->port())) {
    int size = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  upstream.set_fallback([](const FakeRequest& r, Reply& reply) { reply.send(200, r.path()); });
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<std::unique_ptr<RawClient>> strangers;
  for (std::size_t i = 0; i < kMaxRelayConnections + 44; ++i) {
    strangers.push_back(std::make_unique<RawClient>(relay->port()));
    strangers.back()->send_some(flood);
  }
  for (auto& s : strangers) s->heard_within(std::chrono::seconds(10));  // each has been taken in hand
  EXPECT_EQ(served(relay->port(), "models").body, "/v1/models");
}

// Clients with the token that stop partway through a body: at the cap the one
// stalled longest gives way, and a body that makes no progress for the stall
// time ends its connection.
TEST_F(RelayStallTest, ClientsStalledInABodyGiveWay) {
  upstream.set_fallback([](const FakeRequest& r, Reply& reply) { reply.send(200, r.path()); });
  const std::string partial = "POST " + path("echo") + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n0123456789";
  {
    auto relay = start_server({.evictable = std::chrono::milliseconds(0)});
    std::vector<std::unique_ptr<Conn>> stalled;
    for (std::size_t i = 0; i < kMaxRelayConnections; ++i) {
      stalled.push_back(std::make_unique<Conn>(relay->port()));
      stalled.back()->write_raw(partial);
    }
    // Every one waits in its body, where the relay used to wait for good.
    ASSERT_TRUE(testing::wait_until([&] { return relay->held_up() == kMaxRelayConnections; }))
        << relay->held_up() << " held up";
    EXPECT_EQ(served(relay->port(), "models").body, "/v1/models");
    auto closed = std::ranges::count_if(stalled, [](auto& c) { return c->closed_by_peer(std::chrono::milliseconds(0)); });
    EXPECT_EQ(closed, 1) << "one stalled connection gave way, the others wait";
  }
  auto relay = start_server({.stall = std::chrono::milliseconds(300)});
  Conn stalled(relay->port());
  stalled.write_raw(partial);
  EXPECT_TRUE(stalled.closed_by_peer());
  EXPECT_EQ(upstream.requests().size(), 1u) << "only the served request reaches the service";
}

// A client that stops reading a long answer loses its connection after the
// stall time; the relay then stops reading the service, serves others
// meanwhile, and the record of a converted request says that it failed and why.
TEST_F(RelayStallTest, ClientThatStopsReadingIsDropped) {
  auto relay = start_server({.stall = std::chrono::milliseconds(300)});
  struct Case {
    const char* name;
    bool converted;
    bool streamed;
  };
  const Case cases[] = {
      {"forwarded", false, true},
      {"converted", true, true},
      // 16 MB of text: more than the connection holds.
      {"converted whole answer", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int at_most = c.streamed ? 20000 : 1000;
    auto stopped = serve_long_stream(upstream, at_most);
    const std::size_t records = state->records->copy().size();
    Conn reader(relay->port());
    if (c.converted) {
      reader.write("POST", path("responses"), {},
                   Json{{"model", "claude-x"}, {"input", "hi"}, {"stream", c.streamed}}.dump());
    } else {
      reader.write("GET", path("long"));
    }
    ASSERT_TRUE(reader.readable_within());
    EXPECT_FALSE(reader.read_raw().empty());
    EXPECT_EQ(served(relay->port(), "other").body, "/v1/other");
    ASSERT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
    const int taken = stopped.get();
    if (c.streamed) {
      EXPECT_LT(taken, at_most) << "the relay stopped reading the service";
    }
    if (!c.converted) continue;
    // A whole answer's record is failed once its write gives up.
    ASSERT_TRUE(testing::wait_until([&] {
      auto now = state->records->copy();
      return now.size() > records && now.back().error;
    })) << "the record says the request went well";
    const RelayRecord record = state->records->copy().back();
    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.error, "客户端不再接收，超时断开");
  }
}

// At the cap, a client that has stopped reading its answer gives way before
// connections that have waited for a request for less long.
TEST_F(RelayStallTest, AtTheCapAClientThatStopsReadingGivesWay) {
  auto stopped = serve_long_stream(upstream);
  // No deadline ends it; held up this long, its writes have filled what the
  // connection holds and wait for good, not just until the client's side
  // takes in what is on its way.
  auto relay = start_server({.evictable = std::chrono::milliseconds(500)});
  Conn reader(relay->port());
  reader.write("GET", path("long"));
  ASSERT_TRUE(reader.readable_within());
  ASSERT_TRUE(testing::wait_until([&] { return relay->held_up() == 1; }));
  std::vector<std::unique_ptr<Conn>> idle;
  for (std::size_t i = 1; i < kMaxRelayConnections; ++i) idle.push_back(std::make_unique<Conn>(relay->port()));
  EXPECT_EQ(served(relay->port(), "models").body, "/v1/models");
  ASSERT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
  EXPECT_LT(stopped.get(), 20000);
  EXPECT_FALSE(idle.front()->closed_by_peer(std::chrono::milliseconds(0)));
}

// curl asks for leave before a large body: it gets "100 Continue" at once,
// unless the request is refused, which it learns instead.
TEST_F(RelayStallTest, ExpectContinueIsAnswered) {
  upstream.set_fallback([](const FakeRequest& r, Reply& reply) { reply.send(200, r.body); });
  const std::string body(5000, 'b');
  auto head = [&](const std::string& target) {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n";
  };
  Conn conn = connect();
  conn.write_raw(head(path("echo")));
  ASSERT_TRUE(conn.readable_within());
  EXPECT_EQ(conn.read_raw(), "HTTP/1.1 100 Continue\r\n\r\n");
  conn.write_raw(body);
  Answer a = conn.read();
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.body, body);

  Conn stranger = connect();
  stranger.write_raw(head("/wrong/v1/echo"));
  ASSERT_TRUE(stranger.readable_within());
  EXPECT_EQ(stranger.read().status, 404u);
}

}  // namespace
}  // namespace zevo
