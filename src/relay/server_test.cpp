#include "relay/server.h"

#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "relay/handler.h"
#include "relay/relay_test_util.h"
#include "testing/child_descriptors.h"
#include "testing/closed_port.h"
#include "testing/thread_state.h"
#include "testing/wait_until.h"

namespace zevo {
namespace {

using namespace relay_testing;
using testing::FakeRequest;
using testing::Reply;
using RelayServerTest = RelayFixture;

// Inodes of this process's sockets bound to the port: the relay's listener and accepted connections.
std::set<ino_t> sockets_on_port(std::uint16_t port) {
  std::set<ino_t> found;
  for (int fd : socket_fds_on_port(port)) {
    struct stat st{};
    if (::fstat(fd, &st) == 0) found.insert(st.st_ino);
  }
  return found;
}

// A refused request is answered and its connection closed: a stranger cannot
// hold a connection with a stream of further requests.
TEST_F(RelayServerTest, RefusalsComeBeforeAnythingIsSentAndEndTheConnection) {
  struct Case {
    std::string target;
    testing::HeaderList headers;
    unsigned status;
    std::string kind;
  };
  const std::string upper_token = "0123456789ABCDEF0123456789abcdef";
  const std::vector<Case> cases = {
      {path("models"), {{"Origin", "https://evil.example"}}, 403, "forbidden"},
      {"/wrong/v1/models", {{"Origin", "null"}}, 403, "forbidden"},
      {"/wrong/v1/models", {}, 404, "not_found"},
      {"/" + upper_token + "/v1/models", {}, 404, "not_found"},
      {std::string("/") + kToken + "/v1", {}, 404, "not_found"},
      {std::string("/") + kToken + "x/v1/models", {}, 404, "not_found"},
      {"/", {}, 404, "not_found"},
      {path("../admin"), {}, 404, "not_found"},
      {path("a/./b"), {}, 404, "not_found"},
      {path("%2E%2e/x"), {}, 404, "not_found"},
      {path("models//x"), {}, 404, "not_found"},
      {path("models/"), {}, 404, "not_found"},
      {path("a\\b"), {}, 404, "not_found"},
      {path("models"), {{"Content-Encoding", "gzip"}}, 415, "unsupported_encoding"},
      {path("models"), {{"Content-Encoding", "IDENTITY"}}, 415, "unsupported_encoding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Conn conn = connect();
    Answer a = conn.request("GET", c.target, c.headers);
    EXPECT_TRUE(conn.closed_by_peer());
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.content_type, "application/json");
    auto body = Json::parse(a.body);
    EXPECT_EQ(body["error"]["type"], c.kind);
    EXPECT_EQ(body["error"]["code"], c.kind);
  }
  EXPECT_TRUE(upstream.requests().empty());
  EXPECT_EQ(connect().request("GET", path("x"), {{"Origin", "x"}}).body,
            R"({"error":{"message":"not allowed","type":"forbidden","code":"forbidden"}})");
}

// A body comes in pieces of any size, partly with its head, and the next
// request may follow in the same write: each body is read whole and no more.
TEST_F(RelayServerTest, BodiesAreReadWholeAndNoFurther) {
  upstream.set_fallback([](const FakeRequest&, Reply& reply) { reply.send(200, "{}"); });
  std::string big(300000, 'b');
  for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  auto head = [](std::size_t length) {
    return "POST " + path("echo") + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  Conn conn = connect();
  conn.write_raw(head(big.size()) + big.substr(0, 100));
  conn.write_raw(big.substr(100, 150000));
  conn.write_raw(big.substr(150100) + head(5) + "small" + "POST " + path("echo") +
                 " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n" + head(0));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(conn.read().status, 200u);
  auto got = upstream.requests();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[0].body == big);
  EXPECT_EQ(got[1].body, "small");
  EXPECT_EQ(got[2].body, "abcde");
  EXPECT_EQ(got[3].body, "");
}

TEST_F(RelayServerTest, ForwardedRequestsReachTheBaseUnchanged) {
  upstream.set_fallback([](const FakeRequest& r, Reply& reply) {
    if (r.path() == "/v1/teapot") return reply.send(418, "short and stout", {{"content-type", "text/plain"}});
    if (r.path() == "/v1/bare") return reply.raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    reply.send(200, R"({"data":[]})");
  });
  Conn conn = connect();
  Answer models = conn.request("GET", path("models?x=1&y=%20"),
                               {{"Authorization", "Bearer sk-\xe4\xbd\xa0"}, {"Accept-Encoding", "gzip"}, {"X-Extra", "1"}});
  EXPECT_EQ(models.status, 200u);
  EXPECT_EQ(models.body, R"({"data":[]})");
  Answer root = conn.request("POST", path(""), {{"User-Agent", "codex/1.0"}}, "raw body \x01");
  EXPECT_EQ(root.status, 200u);
  Answer teapot = conn.request("GET", path("teapot"));
  EXPECT_EQ(teapot.status, 418u);
  EXPECT_EQ(teapot.content_type, "text/plain");
  EXPECT_EQ(teapot.body, "short and stout");
  EXPECT_EQ(conn.request("GET", path("bare")).content_type, "application/json");
  // Not a Claude model, not JSON, or not exactly "responses": forwarded as they are.
  conn.request("POST", path("responses"), {}, R"({"model":"gpt-5"})");
  conn.request("POST", path("responses"), {}, "not json");
  conn.request("GET", path("responses"));

  auto seen = upstream.requests();
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].target, "/v1/models?x=1&y=%20");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer sk-\xe4\xbd\xa0");
  EXPECT_EQ(seen[0].header("x-extra"), "1");
  EXPECT_EQ(seen[0].header("accept-encoding"), "");
  EXPECT_EQ(seen[0].header("user-agent"), "ZevoDesktop/0.3.0");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].target, "/v1/");
  EXPECT_EQ(seen[1].body, "raw body \x01");
  EXPECT_EQ(seen[1].header("user-agent"), "codex/1.0");
  EXPECT_EQ(seen[4].body, R"({"model":"gpt-5"})");
  EXPECT_EQ(seen[5].body, "not json");
  EXPECT_EQ(seen[6].method, "GET");
  EXPECT_TRUE(state->records->copy().empty()) << "forwarded requests leave no record";
}

TEST_F(RelayServerTest, UnreachableServiceAnswers502) {
  const testing::ClosedPort closed;
  state->bases.set(RelayBases{closed.url("/v1"), ""});
  Answer a = connect().request("GET", path("models"));
  EXPECT_EQ(a.status, 502u);
  EXPECT_EQ(Json::parse(a.body)["error"],
            Json({{"message", "连不上 Zevo：网络连不上"}, {"type", "upstream_unreachable"}, {"code", "upstream_unreachable"}}));
}

TEST_F(RelayServerTest, KeepAliveAnswersInOrderAndIdleConnectionsStay) {
  upstream.set_fallback([](const FakeRequest& r, Reply& reply) {
    if (r.path() == "/v1/slow") reply.pause(std::chrono::milliseconds(300));
    reply.send(200, r.path());
  });
  Conn idle = connect();
  EXPECT_EQ(idle.request("GET", path("first")).body, "/v1/first");  // then keeps its connection
  Conn conn = connect();
  conn.write("GET", path("slow"));
  conn.write("GET", path("fast"));
  EXPECT_EQ(conn.read().body, "/v1/slow");
  EXPECT_EQ(conn.read().body, "/v1/fast");
  EXPECT_EQ(connect().request("GET", path("other")).body, "/v1/other");
  EXPECT_EQ(idle.request("GET", path("late")).body, "/v1/late");
}

TEST_F(RelayServerTest, UnfinishedOrMissingHeadsAreDroppedWhileIdleConnectionsStay) {
  upstream.set_fallback([](const FakeRequest&, Reply& reply) { reply.send(200, "{}"); });
  auto relay = start_server({.head = std::chrono::milliseconds(300)});
  Conn idle(relay->port());
  EXPECT_EQ(idle.request("GET", path("models")).status, 200u);
  Conn slow(relay->port());
  slow.write_raw("GET " + path("models") + " HTTP/1.1\r\nHost: x\r\n");
  Conn silent(relay->port());
  EXPECT_TRUE(slow.closed_by_peer());
  EXPECT_TRUE(silent.closed_by_peer()) << "a new connection must send its first request in time";
  // Well past the head time-out: a kept-alive connection between requests is still served.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(idle.request("GET", path("models")).status, 200u);
}

// A field longer than the HTTP layer can hold ends that request only: it is
// answered 431 or its connection closes, and the relay serves the next one.
TEST_F(RelayServerTest, OverlongFieldsEndTheirRequestOnly) {
  upstream.set_fallback([](const FakeRequest&, Reply& reply) { reply.send(200, "{}"); });
  const std::string big(70'000, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"header value", "GET " + path("models") + " HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n"},
      {"header name", "GET " + path("models") + " HTTP/1.1\r\nHost: x\r\nX-" + big + ": 1\r\n\r\n"},
      {"trailer", "POST " + path("models") + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                      "2\r\nok\r\n0\r\nX-Big: " + big + "\r\n\r\n"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    Conn conn = connect();
    conn.write_raw(bytes);
    try {
      EXPECT_EQ(conn.read().status, 431u);
    } catch (const boost::system::system_error&) {
      // closed without an answer
    }
    EXPECT_EQ(connect().request("GET", path("models")).status, 200u);
  }
  EXPECT_EQ(upstream.requests().size(), 3u) << "no overlong request reaches the service";
}

TEST_F(RelayServerTest, OverlongServiceContentTypeIsDropped) {
  const std::string type = "text/" + std::string(70'000, 'a');
  upstream.set_fallback([&](const FakeRequest& r, Reply& reply) {
    if (r.path() == "/v1/big") {
      return reply.raw("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: 2\r\n\r\nok");
    }
    reply.send(200, "{}");
  });
  Answer a = connect().request("GET", path("big"));
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.content_type, "application/json");
  EXPECT_EQ(a.body, "ok");
  EXPECT_EQ(connect().request("GET", path("models")).status, 200u);
}

TEST_F(RelayServerTest, OversizedBodyIsRefusedBeforeItIsRead) {
  Conn conn = connect();
  conn.write_raw(fmt::format("POST {} HTTP/1.1\r\nHost: x\r\nContent-Length: {}\r\n\r\n", path("responses"),
                             kMaxRelayBody + 1));
  Answer a = conn.read();
  EXPECT_EQ(a.status, 413u);
  EXPECT_EQ(Json::parse(a.body)["error"]["type"], "too_large");
  EXPECT_TRUE(conn.closed_by_peer());
  EXPECT_TRUE(upstream.requests().empty());
}

// Silent connections at the cap cannot lock clients out: the one that has
// waited longest gives way, while a connection being answered is kept.
TEST_F(RelayServerTest, AtTheCapTheLongestWaitingConnectionGivesWay) {
  auto roomy = start_server({});  // silence alone closes nothing here
  ASSERT_TRUE(roomy);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  upstream.set_fallback([&](const FakeRequest& r, Reply& reply) {
    if (r.path() == "/v1/hold") released.wait_for(kPatience);
    reply.send(200, r.path());
  });
  Conn busy(roomy->port());
  busy.write("GET", path("hold"));
  ASSERT_TRUE(testing::wait_until([&] { return !upstream.requests().empty(); }));
  std::vector<std::unique_ptr<Conn>> silent;
  for (std::size_t i = 1; i < kMaxRelayConnections; ++i) silent.push_back(std::make_unique<Conn>(roomy->port()));

  EXPECT_EQ(Conn(roomy->port()).request("GET", path("late")).body, "/v1/late");
  EXPECT_TRUE(silent.front()->closed_by_peer());
  release.set_value();
  EXPECT_EQ(busy.read().body, "/v1/hold");
  roomy->stop();
}

TEST_F(RelayServerTest, ForwardedBodyThatBreaksOffEndsWithoutItsLastChunk) {
  upstream.set_fallback([](const FakeRequest& r, Reply& reply) {
    if (r.path() == "/v1/cut") return reply.raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
    reply.send(200, "whole");
  });
  Conn whole = connect();
  whole.write("GET", path("whole"), {{"Connection", "close"}});
  EXPECT_TRUE(whole.read_to_end().ends_with("whole\r\n0\r\n\r\n"));
  Conn cut = connect();
  cut.write("GET", path("cut"), {{"Connection", "close"}});
  std::string bytes = cut.read_to_end();
  EXPECT_TRUE(bytes.ends_with("partial\r\n")) << bytes;
}

// What a read of the service's answer brought goes out before the service
// sends more: the client sees the first event while the rest is held back.
TEST_F(RelayServerTest, ForwardedPiecesGoOutBeforeTheServiceSendsMore) {
  std::promise<void> seen;
  std::atomic<bool> gave_up_waiting = false;
  upstream.set_fallback([&, rest = seen.get_future().share()](const FakeRequest&, Reply& reply) {
    reply.begin_stream(200, {{"content-type", "text/event-stream"}});
    reply.chunk("data: first\n\n");
    if (rest.wait_for(kPatience) != std::future_status::ready) gave_up_waiting = true;
    reply.chunk("data: rest\n\n");
    reply.end_stream();
  });
  Conn c = connect();
  c.write("GET", path("events"), {{"Connection", "close"}});
  std::string got;
  while (got.find("first") == std::string::npos) {
    std::string more = c.read_raw();
    if (more.empty()) break;
    got += more;
  }
  seen.set_value();
  got += c.read_to_end();
  EXPECT_FALSE(gave_up_waiting);
  EXPECT_TRUE(got.ends_with("data: first\n\n\r\nc\r\ndata: rest\n\n\r\n0\r\n\r\n")) << got;
}

// The sizes of the chunks of a chunked answer read whole (head included).
std::vector<std::size_t> chunk_sizes(const std::string& answer) {
  std::vector<std::size_t> sizes;
  std::size_t at = answer.find("\r\n\r\n");
  for (at = at == std::string::npos ? answer.size() : at + 4; at < answer.size();) {
    std::size_t size = std::stoul(answer.substr(at, answer.find("\r\n", at) - at), nullptr, 16);
    if (size == 0) break;
    sizes.push_back(size);
    at = answer.find("\r\n", at) + 2 + size + 2;
  }
  return sizes;
}

// A service that sends a long answer as fast as it can is not read whole
// before the client gets any of it: on either road the answer goes out in
// pieces of a bounded size, but for the converted road's closing frames.
TEST_F(RelayServerTest, AFastAnswerGoesOutInBoundedPieces) {
  std::string events = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":{}}}\n\n"
                       "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
                       "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
  while (events.size() < (std::size_t{2} << 20)) {
    events += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
              "\"delta\":{\"type\":\"text_delta\",\"text\":\"many words in one go \"}}\n\n";
  }
  events += "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
  testing::Handler at_once = [&](const FakeRequest&, Reply& reply) {
    reply.begin_stream(200, {{"content-type", "text/event-stream"}});
    reply.chunk(events);
    reply.end_stream();
  };
  upstream.set_fallback(at_once);
  upstream.on("POST", "/v1/messages", at_once);
  const Json converted = {{"model", "claude-x"}, {"input", "hi"}, {"stream", true}};
  for (bool convert : {false, true}) {
    SCOPED_TRACE(convert ? "converted" : "forwarded");
    Conn conn = connect();
    if (convert) {
      conn.write("POST", path("responses"), {{"Connection", "close"}}, converted.dump());
    } else {
      conn.write("GET", path("events"), {{"Connection", "close"}});
    }
    auto sizes = chunk_sizes(conn.read_to_end());
    ASSERT_GT(sizes.size(), 2u);
    sizes.pop_back();  // the converted end repeats the whole text in its frames
    EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), 2 * kHeldBytesAtMost);
  }
}

// The service streams until its writes fail; the relay must stop reading it
// soon after the client has gone, on either road.
TEST_F(RelayServerTest, ClientLeavingStopsReadingTheService) {
  const std::string start = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":{}}}\n\n"
                            "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,"
                            "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n";
  const std::string delta = "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
                            "\"delta\":{\"type\":\"text_delta\",\"text\":\"word \"}}\n\n";
  constexpr int kChunks = 2000;
  std::promise<int> sent;
  testing::Handler endless = [&](const FakeRequest&, Reply& reply) {
    reply.begin_stream(200, {{"content-type", "text/event-stream"}});
    int n = 0;
    while (n < kChunks && reply.chunk(n == 0 ? start : delta)) {
      ++n;
      reply.pause(std::chrono::milliseconds(5));
    }
    sent.set_value(n);
  };
  upstream.set_fallback(endless);
  upstream.on("POST", "/v1/messages", endless);
  const Json converted = {{"model", "claude-x"}, {"input", "hi"}, {"stream", true}};
  for (bool convert : {false, true}) {
    SCOPED_TRACE(convert ? "converted" : "forwarded");
    sent = {};
    auto chunks = sent.get_future();
    Conn conn = connect();
    if (convert) {
      conn.write("POST", path("responses"), {}, converted.dump());
    } else {
      conn.write("GET", path("events"));
    }
    EXPECT_FALSE(conn.read_raw().empty());
    conn.close();
    ASSERT_EQ(chunks.wait_for(kPatience), std::future_status::ready);
    EXPECT_LT(chunks.get(), kChunks);
  }
  // The converted request's record says that the client went, not that the service broke off.
  ASSERT_TRUE(testing::wait_until([&] { return !state->records->copy().empty(); }));
  auto records = state->records->copy();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, 200);
  EXPECT_EQ(records[0].error, "客户端中途断开");
}

// Ids of this process's threads that bear the relay's connection-thread name.
std::set<std::string> connection_threads() {
  std::set<std::string> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == kConnectionThreadName) found.insert(task.path().filename());
  }
  return found;
}

// How often each connection thread has gone to sleep, by thread id.
std::map<std::string, std::string> connection_thread_sleeps() {
  std::map<std::string, std::string> found;
  for (const auto& id : connection_threads()) {
    std::ifstream status("/proc/self/task/" + id + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) found[id] = line;
    }
  }
  return found;
}

// Connection threads serve one connection after another instead of one each:
// two wait in accept and take connections that come one after another in
// turn; those a burst needed beyond them end once they have waited
// idle_thread for a connection, and the two wait without waking.
TEST_F(RelayServerTest, ConnectionThreadsAreReusedAndIdleOnesEnd) {
  upstream.set_fallback([](const FakeRequest& r, Reply& reply) { reply.send(200, r.path()); });
  auto relay = start_server({.idle_thread = std::chrono::milliseconds(500)});
  auto settle_at = [](std::size_t count) {  // the fixture's relay keeps one thread too
    testing::wait_until([&] { return connection_threads().size() == count; });
    return connection_threads().size();
  };
  ASSERT_EQ(settle_at(2), 2u);
  std::size_t after_burst = 0;
  {
    std::vector<std::unique_ptr<Conn>> burst;
    for (int i = 0; i < 20; ++i) {
      burst.push_back(std::make_unique<Conn>(relay->port()));
      EXPECT_EQ(burst.back()->request("GET", path("burst")).status, 200u);
    }
    after_burst = connection_threads().size();
    EXPECT_GE(after_burst, 22u);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the burst's threads go back to waiting
  // A connection that comes before the last one's thread is back in accept is
  // rightly handed on to a waiting thread: each waits for the fixture relay's
  // one and this relay's two to be in accept.
  auto back_in_accept = [] {
    return testing::wait_until([] {
      return std::ranges::count_if(connection_threads(),
                                   [](const std::string& id) { return testing::blocked_in(id) == SYS_accept4; }) == 3;
    });
  };
  auto before = connection_thread_sleeps();
  std::set<std::string> serving;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(back_in_accept()) << "connection " << i;
    Conn conn(relay->port());
    EXPECT_EQ(conn.request("GET", path("one")).status, 200u);
    serving.merge(connection_threads());
  }
  EXPECT_LE(serving.size(), after_burst + 2) << "one connection after another needs no new threads";
  // The two accepting threads take them in turn, so the burst's others stay
  // cold and end, instead of every one taking its turn.
  std::size_t woken = 0;
  for (const auto& [id, sleeps] : connection_thread_sleeps()) {
    if (before.contains(id) && before[id] != sleeps) ++woken;
  }
  EXPECT_LE(woken, 3u) << "one connection after another went round the idle threads";
  EXPECT_EQ(settle_at(3), 3u);
  // A connection wakes the thread that takes it and no other: handing the
  // accept on to another thread held up the first thread's answer.
  auto settled_sleeps = [] {  // once the last connection's thread is back in accept
    auto sleeps = connection_thread_sleeps();
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      auto now = connection_thread_sleeps();
      if (std::exchange(sleeps, now) == now) break;
    }
    return sleeps;
  };
  for (int i = 0; i < 5; ++i) {
    auto was = settled_sleeps();
    EXPECT_EQ(Conn(relay->port()).request("GET", path("alone")).status, 200u);
    std::size_t stirred = 0;
    for (const auto& [id, sleeps] : settled_sleeps()) stirred += was.contains(id) && was[id] != sleeps;
    EXPECT_EQ(stirred, 1u) << "connection " << i;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the last one's last time-out
  auto sleeps = connection_thread_sleeps();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(connection_thread_sleeps(), sleeps) << "an idle relay does not wake up";
  EXPECT_EQ(Conn(relay->port()).request("GET", path("last")).status, 200u);
}

TEST_F(RelayServerTest, ChildProcessesInheritNoRelaySocket) {
  upstream.set_fallback([](const FakeRequest&, Reply& reply) { reply.send(200, "{}"); });
  Conn conn = connect();
  ASSERT_EQ(conn.request("GET", path("models")).status, 200u);  // the connection is accepted and served
  auto relay_sockets = sockets_on_port(server->port());
  ASSERT_GE(relay_sockets.size(), 2u);
  auto inherited = testing::inherited_by_child();
  for (ino_t inode : relay_sockets) {
    EXPECT_EQ(std::ranges::count(inherited, fmt::format("socket:[{}]", inode)), 0) << inode;
  }
}

}  // namespace
}  // namespace zevo
