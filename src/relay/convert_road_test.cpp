#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "relay/golden_test_util.h"
#include "relay/relay_test_util.h"
#include "relay/req_convert.h"
#include "testing/closed_port.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace zevo {
namespace {

using namespace relay_testing;
using testing::FakeRequest;
using testing::Reply;

// What the relay sends on c until `what` shows up in it (or the connection ends), after `got`.
std::string read_until(Conn& c, std::string_view what, std::string got = {}) {
  while (got.find(what) == std::string::npos) {
    std::string more = c.read_raw();
    if (more.empty()) break;
    got += more;
  }
  return got;
}

std::string stream_file(const std::string& name) { return golden::read(golden::dir() / "streams" / name); }

// A Messages endpoint that answers with an event stream, cut into small
// pieces (also inside characters), or with an error.
struct ConvertTest : RelayFixture {
  std::string sse = stream_file("text_only.sse");
  unsigned error_status = 0;
  std::string error_body;
  bool hold_after_end = false;  // the body stays open after the last event
  // When set, the events up to the first delta go first, and the rest only
  // once this is ready (or given up on: then the flag below is set).
  std::optional<std::shared_future<void>> rest_after;
  std::atomic<bool> gave_up_waiting = false;

  ConvertTest() {
    upstream.on("POST", "/v1/messages", [this](const FakeRequest&, Reply& r) {
      if (error_status) return r.send(static_cast<int>(error_status), error_body, {{"content-type", "text/plain"}});
      r.begin_stream(200, {{"content-type", "text/event-stream"}});
      std::size_t from = 0;
      if (rest_after) {
        from = sse.find("\n\n", sse.find("content_block_delta")) + 2;
        r.chunk(std::string_view(sse).substr(0, from));
        if (rest_after->wait_for(std::chrono::minutes(2)) != std::future_status::ready) gave_up_waiting = true;
      }
      for (std::size_t i = from; i < sse.size(); i += 7) r.chunk(std::string_view(sse).substr(i, 7));
      if (hold_after_end) return r.stall();
      r.end_stream();
    });
  }
  Answer post(const Json& body, const testing::HeaderList& headers = {{"Authorization", "Bearer sk-test"}}) {
    return connect().request("POST", path("responses"), headers, body.dump());
  }
  static Json request(Json extra = Json::object()) {
    Json r = {{"model", "Claude-Sonnet-4-6"}, {"input", "hi"}};
    r.update(extra);
    return r;
  }
};

TEST_F(ConvertTest, WholeAnswerIsTheFinalResponseAndLeavesARecord) {
  for (const Json& stream : {Json(nullptr), Json(false), Json("true")}) {
    Json body = request();
    if (!stream.is_null()) body["stream"] = stream;
    Answer a = post(body);
    ASSERT_EQ(a.status, 200u) << a.body;
    EXPECT_EQ(a.content_type, "application/json");
    Json response = Json::parse(a.body);
    EXPECT_EQ(response["status"], "completed");
    EXPECT_EQ(response["output"][0]["content"][0]["text"], "你好，世界 🌏!");
  }
  auto sent = upstream.requests().back();
  EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(sent.header("accept"), "text/event-stream");
  EXPECT_EQ(sent.header("authorization"), "Bearer sk-test");
  EXPECT_EQ(sent.header("user-agent"), "ZevoDesktop/0.3.0");
  EXPECT_EQ(Json::parse(sent.body)["stream"], true);

  auto records = state->records->copy();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].model, "Claude-Sonnet-4-6");
  EXPECT_EQ(records[0].status, 200);
  EXPECT_EQ(records[0].input, 10u);
  EXPECT_EQ(records[0].cache_read, 100u);
  EXPECT_EQ(records[0].output, 50u);
  EXPECT_FALSE(records[0].error);
}

TEST_F(ConvertTest, StreamedAnswerIsAnEventStream) {
  Answer a = post(request({{"stream", true}}));
  ASSERT_EQ(a.status, 200u);
  EXPECT_EQ(a.content_type, "text/event-stream");
  EXPECT_TRUE(a.body.starts_with("event: response.created\n")) << a.body.substr(0, 80);
  EXPECT_NE(a.body.find("event: response.completed\n"), std::string::npos);
}

// Frames are written once a read of the service's answer is handled, never
// kept for the next one: the client sees the first text while the service
// still holds back the rest.
TEST_F(ConvertTest, FramesGoOutBeforeTheServiceSendsMore) {
  std::promise<void> seen;
  rest_after = seen.get_future().share();
  Conn c = connect();
  c.write("POST", path("responses"), {{"Authorization", "Bearer sk-test"}}, request({{"stream", true}}).dump());
  std::string got = read_until(c, "response.output_text.delta");
  seen.set_value();
  EXPECT_NE(got.find("你好，"), std::string::npos) << got;
  got = read_until(c, "response.completed", std::move(got));
  EXPECT_FALSE(gave_up_waiting);
  EXPECT_NE(got.find("response.completed"), std::string::npos);
}

// The Messages text is written over the request's own buffer: a long
// conversation, whose converted text is shorter, and a short one, whose text
// outgrows it, both reach the service whole.
TEST_F(ConvertTest, ServiceGetsTheWholeConvertedBody) {
  Json input = Json::array();
  for (int turn = 0; turn < 200; ++turn) {
    input.push_back({{"type", "message"}, {"role", turn % 2 ? "assistant" : "user"},
                     {"content", {{{"type", turn % 2 ? "output_text" : "input_text"},
                                   {"text", std::to_string(turn) + " 请看 " + std::string(1000, 'a' + turn % 26)}}}}});
  }
  for (const Json& body : {request({{"input", input}}), request()}) {
    ASSERT_EQ(post(body).status, 200u);
    auto expected = convert_responses_request(body);
    ASSERT_TRUE(expected);
    EXPECT_EQ(Json::parse(upstream.requests().back().body), expected->body);
  }
}

// Requests are converted one at a time, but a turn ends once the Messages
// text is written: an answer the service holds back keeps no one else waiting.
TEST_F(ConvertTest, AHeldBackAnswerDoesNotHoldUpTheNextRequest) {
  std::promise<void> release;
  rest_after = release.get_future().share();
  Conn held = connect(), next = connect();
  for (Conn* c : {&held, &next}) {
    c->write("POST", path("responses"), {{"Authorization", "Bearer sk-test"}}, request({{"stream", true}}).dump());
    EXPECT_NE(read_until(*c, "response.output_text.delta").find("你好，"), std::string::npos);
  }
  release.set_value();
  for (Conn* c : {&held, &next}) EXPECT_NE(read_until(*c, "response.completed"), "");
  EXPECT_FALSE(gave_up_waiting);
}

// A conversion that takes long (here: its developer dump, which waits for
// a reader that takes its time) holds up no other: the next request is
// converted and answered meanwhile.
TEST_F(ConvertTest, ASlowConversionDoesNotHoldUpTheNext) {
  if (state->conversions.places() < 2) GTEST_SKIP() << "one core: one conversion at a time";
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("ZEVO_DEV", "1").set("ZEVO_RELAY_DUMP", dir.path().string());
  ASSERT_EQ(post(request()).status, 200u);  // its dump's number tells the next two
  auto first = std::filesystem::directory_iterator(dir.path())->path().filename().string();
  unsigned long n = std::stoul(first.substr(11));  // "claude-req-N.json"
  // Dumps go into pipes: the slow one's is larger than a pipe holds, so its
  // writing waits until the test reads it.
  auto reader = [&](unsigned long number) {
    auto fifo = dir / fmt::format("claude-req-{}.json", number);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  };
  int slow_dump = reader(n + 1), next_dump = reader(n + 2);
  auto readable = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(kPatience.count())) == 1;
  };
  // The next request's connection is opened only once the slow conversion is
  // under way.
  auto relay = start_server({});
  Conn slow(relay->port());
  slow.write("POST", path("responses"), {}, request({{"input", std::string(200'000, 'x')}}).dump());
  ASSERT_TRUE(readable(slow_dump));
  Conn next(relay->port());
  next.write("POST", path("responses"), {}, request().dump());
  bool next_converted = readable(next_dump);
  char buffer[65536];
  while (readable(slow_dump) && ::read(slow_dump, buffer, sizeof buffer) > 0) {
  }
  EXPECT_TRUE(next_converted);
  EXPECT_EQ(next.read().status, 200u);
  EXPECT_EQ(slow.read().status, 200u);
  ::close(slow_dump);
  ::close(next_dump);
}

TEST_F(ConvertTest, TurnsOnBothRoadsShareOneConnectionToTheService) {
  upstream.on("POST", "/v1/responses", [](const FakeRequest&, Reply& r) { r.send(200, R"({"id":"resp_1"})"); });
  for (int turn = 0; turn < 2; ++turn) {
    EXPECT_EQ(post(request()).status, 200u);
    EXPECT_EQ(post(request({{"stream", true}})).status, 200u);
    EXPECT_EQ(post(request({{"model", "gpt-5"}})).body, R"({"id":"resp_1"})");
  }
  EXPECT_EQ(upstream.requests().size(), 6u);
  EXPECT_EQ(upstream.connections(), 1u);
}

// A service (or a proxy before it) whose head starts with a folded line, on
// the relay's kept client after a good answer: a 502 on either road, and the
// next request is served.
TEST_F(ConvertTest, AFoldedFirstServiceHeaderIsA502OnBothRoads) {
  std::atomic<bool> fold = false;
  const std::string folded_head = "HTTP/1.1 200 OK\r\n   content-type: text/event-stream\r\n\r\n";
  upstream.on("POST", "/v1/messages", [&](const FakeRequest&, Reply& r) {
    if (fold) return r.raw(folded_head + sse);
    r.begin_stream(200, {{"content-type", "text/event-stream"}});
    r.chunk(sse);
  });
  upstream.on("POST", "/v1/responses", [&](const FakeRequest&, Reply& r) {
    if (fold) return r.raw(folded_head + "data: {}\n\n");
    r.send(200, R"({"id":"resp_1"})");
  });
  for (const Json& body : {request({{"stream", true}}), request({{"model", "gpt-5"}, {"stream", true}})}) {
    SCOPED_TRACE(body.dump());
    fold = false;
    EXPECT_EQ(post(body).status, 200u);
    fold = true;
    Answer a = post(body);
    EXPECT_EQ(a.status, 502u);
    EXPECT_EQ(Json::parse(a.body)["error"]["message"], "连不上 Zevo：回答头以折行开头");
    fold = false;
    EXPECT_EQ(post(body).status, 200u);
  }
  auto records = state->records->copy();
  ASSERT_EQ(records.size(), 3u) << "converted requests only";
  EXPECT_EQ(records[1].status, 502);
  EXPECT_EQ(records[1].error, "回答头以折行开头");
}

TEST_F(ConvertTest, AnswerIsCompleteWhenTheServiceHoldsTheBodyOpenAfterTheEnd) {
  hold_after_end = true;
  Answer whole = post(request());
  ASSERT_EQ(whole.status, 200u);
  EXPECT_EQ(Json::parse(whole.body)["status"], "completed");
  Answer streamed = post(request({{"stream", true}}));
  EXPECT_TRUE(streamed.body.ends_with("\n\n") && streamed.body.find("event: response.completed\n") != std::string::npos);
}

TEST_F(ConvertTest, UnfinishedStreamIsA502ForAWholeAnswer) {
  sse = stream_file("ends_before_message_stop.sse");
  Answer a = post(request());
  EXPECT_EQ(a.status, 502u);
  EXPECT_EQ(Json::parse(a.body)["error"]["message"], "Claude 那边没有正常写完");
}

TEST_F(ConvertTest, ServiceErrorsKeepTheirStatusWithAMappedKind) {
  struct Case {
    unsigned status;
    std::string body;
    std::string kind, message;
  };
  const std::string long_text(500, 'x');
  const std::vector<Case> cases = {
      {429, R"({"error":{"type":"rate_limit_error","message":"slow down"}})", "rate_limit_exceeded", "slow down"},
      {401, R"({"error":{"type":"authentication_error","message":"bad key"}})", "invalid_api_key", "bad key"},
      {502, "Bad gateway upstream\n", "server_error", "Bad gateway upstream"},
      {500, long_text, "server_error", long_text.substr(0, 300)},
      {503, "\xff\xfe oops", "server_error", "\xef\xbf\xbd\xef\xbf\xbd oops"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    error_status = c.status;
    error_body = c.body;
    Answer a = post(request());
    EXPECT_EQ(a.status, c.status);
    Json error = Json::parse(a.body)["error"];
    EXPECT_EQ(error["type"], c.kind);
    EXPECT_EQ(error["message"], c.message);
    auto record = state->records->copy().back();
    EXPECT_EQ(record.status, c.status);
    EXPECT_EQ(record.error, c.message.substr(0, 160));
  }
}

// Nesting this deep would overflow the stack when the request is copied or
// written out; such a body counts as unreadable and goes on unconverted.
TEST_F(ConvertTest, DeeplyNestedRequestIsNotConverted) {
  upstream.set_fallback([](const FakeRequest&, Reply& reply) { reply.send(400, R"({"error":{"message":"bad"}})"); });
  const std::string nested = std::string(50'000, '[') + std::string(50'000, ']');
  const std::string body = R"({"model":"claude-x","input":[{"type":"function_call_output","call_id":"c","output":)" +
                           nested + "}]}";
  EXPECT_EQ(connect().request("POST", path("responses"), {}, body).status, 400u);
  ASSERT_EQ(upstream.requests().size(), 1u);
  EXPECT_EQ(upstream.requests()[0].path(), "/v1/responses");
  EXPECT_EQ(post(request()).status, 200u);
}

TEST_F(ConvertTest, UnreachableServiceIsRecorded) {
  const testing::ClosedPort closed;
  state->bases.set(RelayBases{"", closed.url()});
  Answer a = post(request());
  EXPECT_EQ(a.status, 502u);
  EXPECT_EQ(Json::parse(a.body)["error"],
            Json({{"message", "连不上 Zevo：网络连不上"}, {"type", "server_error"}, {"code", "server_error"}}));
  auto record = state->records->copy().back();
  EXPECT_EQ(record.status, 502);
  EXPECT_EQ(record.error, "网络连不上");

  // Any other failure keeps the client's own words.
  state->bases.set(RelayBases{"", upstream.url("")});
  upstream.on("POST", "/v1/messages", [](const FakeRequest&, Reply& r) { r.close(); });
  a = post(request());
  EXPECT_EQ(Json::parse(a.body)["error"]["message"], "连不上 Zevo：Empty reply from server");
  EXPECT_EQ(state->records->copy().back().error, "Empty reply from server");
}

TEST_F(ConvertTest, OnlyPlainAuthorizationIsPassedOn) {
  post(request(), {{"Authorization", "Bearer sk-\xe4\xbd\xa0"}});
  EXPECT_EQ(upstream.requests().back().header("authorization"), "");
  post(request(), {});
  EXPECT_EQ(upstream.requests().back().header("authorization"), "");
}

TEST_F(ConvertTest, DeveloperDumpsArePrivateAndNumbered) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("ZEVO_DEV", "0").set("ZEVO_RELAY_DUMP", dir.path().string());
  post(request());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  env.set("ZEVO_DEV", "1");
  post(request());
  post(request());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
    struct stat st{};
    stat(e.path().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(e.path());
    EXPECT_EQ(Json::parse(in)["model"], "Claude-Sonnet-4-6");
  }
  ASSERT_EQ(names.size(), 2u);
  std::sort(names.begin(), names.end());
  auto number = [](const std::string& n) { return std::stoul(n.substr(11)); };  // "claude-req-N.json"
  EXPECT_EQ(number(names[0]) + 1 == number(names[1]) || number(names[1]) + 1 == number(names[0]), true);
}

}  // namespace
}  // namespace zevo
