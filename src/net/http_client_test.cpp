#include "net/http_client.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "net/http_failure.h"
#include "net/http_fetch.h"
#include "testing/child_descriptors.h"
#include "testing/closed_port.h"
#include "testing/fake_http_server.h"
#include "testing/scoped_env.h"
#include "testing/wait_until.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakeRequest;
using testing::Reply;

std::string failure_text(const HttpResult& result) {
  EXPECT_FALSE(result.has_value());
  return result ? "" : network_error_text(result.error()).text;
}

TEST(HttpClient, TransportFailuresGetTheirTexts) {
  FakeHttpServer server;
  server.on("GET", "/stall", [](const FakeRequest&, Reply& r) { r.stall(); });
  server.on("GET", "/slow", [](const FakeRequest&, Reply& r) {
    r.pause(5s);
    r.send(200, "late");
  });
  server.on("GET", "/hangup", [](const FakeRequest&, Reply& r) { r.close(); });
  server.on("GET", "/garbage", [](const FakeRequest&, Reply& r) { r.raw("NOT HTTP AT ALL\r\n\r\n"); });

  const HttpClient client(HttpTimeouts{10s, 1s, std::nullopt});
  EXPECT_EQ(failure_text(client.get(server.url("/stall"))), "网络：超时");
  EXPECT_EQ(failure_text(client.get(server.url("/slow"))), "网络：超时");
  // Failures that are no time-out get minutes: a busy machine must not turn them into one.
  const HttpClient patient(HttpTimeouts{10s, 2min, std::nullopt});
  EXPECT_EQ(failure_text(patient.get(server.url("/hangup"))), "网络：请求失败");
  EXPECT_EQ(patient.get(server.url("/hangup")).error().detail, "Empty reply from server") << "curl's own words are kept";
  EXPECT_EQ(failure_text(patient.get(server.url("/garbage"))), "网络：请求失败");
  const testing::ClosedPort closed;
  EXPECT_EQ(failure_text(patient.get(closed.url("/"))), "网络：连不上");
  EXPECT_EQ(network_error_text(TransportError::Timeout).outcome, KeyTestOutcome::Offline);
}

// The probe client keeps its connections for minutes: a program started
// meanwhile (a WebKit process, a tool) must not get them.
TEST(HttpClient, KeptConnectionsAreNotInheritedByChildren) {
  const auto before = testing::inherited_by_child();
  {
    FakeHttpServer server([](const FakeRequest&, Reply& r) { r.send(200, "ok"); });
    ASSERT_TRUE(probe_http_client().get(server.url("/kept")).has_value());
    server.stop();  // its own sockets go; the client's kept one stays open
  }
  const auto after = testing::inherited_by_child();
  EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()))
      << ::testing::PrintToString(after) << " vs " << ::testing::PrintToString(before);
}

TEST(HttpClient, SendsAgentHeadersAndBodyAndReadsTheAnswer) {
  FakeHttpServer server([](const FakeRequest& req, Reply& r) {
    r.send(201, "echo:" + req.body, {{"X-Answer", "yes  "}});
  });
  const auto answer = http_client(5s).post(server.url("/v1/things?x=1"), R"({"a":1})",
                                           {{"Authorization", "Bearer sk-1"}, {"Content-Type", "application/json"}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, R"(echo:{"a":1})");
  EXPECT_EQ(answer->header("x-answer"), "yes");

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path(), "/v1/things");
  EXPECT_EQ(seen[0].header("user-agent"), "ZevoApiDesktop/0.3.0 (macOS)");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-1");
  EXPECT_EQ(seen[0].header("expect"), "");
}

TEST(HttpClient, FollowsRedirectsOnlyWhereTheyAreSafe) {
  FakeHttpServer server;
  const std::string port = std::to_string(server.port());
  server.on("GET", "/relative", [](const FakeRequest&, Reply& r) { r.send(302, "", {{"Location", "/new"}}); });
  server.on("GET", "/loopback", [port](const FakeRequest&, Reply& r) {
    r.send(301, "", {{"Location", "http://127.0.0.1:" + port + "/new"}});
  });
  server.on("GET", "/named-host", [port](const FakeRequest&, Reply& r) {
    r.send(307, "", {{"Location", "http://localhost:" + port + "/new"}});
  });
  server.on("GET", "/new", [](const FakeRequest&, Reply& r) { r.send(200, "here", {{"X-Final", "1"}}); });
  struct Case {
    const char* path;
    bool developer;
    bool followed;
  };
  for (const Case& c : {Case{"/relative", true, true}, Case{"/loopback", true, true},
                        Case{"/named-host", true, false}, Case{"/relative", false, false},
                        Case{"/loopback", false, false}}) {
    SCOPED_TRACE(std::string(c.path) + (c.developer ? " developer" : ""));
    testing::ScopedEnv env;
    env.set("ZEVO_DEV", c.developer ? std::optional<std::string>("1") : std::nullopt);
    server.clear_requests();
    const auto answer = http_client(5s).get(server.url(c.path));
    int reached = 0;
    for (const auto& request : server.requests()) reached += request.path() == "/new";
    EXPECT_EQ(reached, c.followed ? 1 : 0) << "a refused redirect sends nothing to its target";
    if (!c.followed) {
      EXPECT_FALSE(answer.has_value());
      continue;
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "here");
    EXPECT_EQ(answer->header("location"), std::nullopt);  // headers are the final answer's
  }

  testing::ScopedEnv env;
  env.set("ZEVO_DEV", "1");  // a redirect to plain http on 127.0.0.1 is followed
  std::vector<long> heads;
  const auto streamed = http_client(5s).stream(HttpRequest{"GET", server.url("/relative"), {}, {}, {}},
                                               {[&](const HttpResponse& head) {
                                                  heads.push_back(head.status);
                                                  return true;
                                                },
                                                [](std::string_view) { return true; }});
  ASSERT_TRUE(streamed.has_value());
  EXPECT_EQ(heads, std::vector<long>{200}) << "the redirect's head is not the answer's";
}

TEST(HttpFetch, TextIsCappedAndNeedsSuccess) {
  FakeHttpServer server;
  server.on("GET", "/exact", [](const FakeRequest&, Reply& r) { r.send(200, std::string(65536, 'a')); });
  server.on("GET", "/over", [](const FakeRequest&, Reply& r) { r.send(200, std::string(65537, 'a')); });
  server.on("GET", "/over-stream", [](const FakeRequest&, Reply& r) {
    r.begin_stream(200);
    for (int i = 0; i < 100 && r.chunk(std::string(1000, 'b')); ++i) {
    }
  });
  server.on("GET", "/missing", [](const FakeRequest&, Reply& r) { r.send(404, "not here"); });

  EXPECT_EQ(fetch_text_capped(server.url("/exact")).value_or("").size(), 65536u);
  EXPECT_EQ(fetch_text_capped(server.url("/over")), std::nullopt);
  EXPECT_EQ(fetch_text_capped(server.url("/over-stream")), std::nullopt);
  EXPECT_EQ(fetch_text_capped(server.url("/missing")), std::nullopt);
  EXPECT_EQ(http_get_text(server.url("/exact"), 10), std::nullopt);

  const auto r = http_client(5s).send(HttpRequest{"GET", server.url("/over"), {}, {}, 65536});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), TransportError::TooLarge);
  const auto streamed = http_client(5s).stream(HttpRequest{"GET", server.url("/over-stream"), {}, {}, 5000},
                                               {nullptr, [](std::string_view) { return true; }});
  ASSERT_FALSE(streamed.has_value());
  EXPECT_EQ(streamed.error(), TransportError::TooLarge);
}

TEST(HttpFetch, ContentLengthOfSuccessfulAnswersOnly) {
  struct Case {
    int status;
    std::string value;
    std::optional<std::uint64_t> want;
  };
  const std::vector<Case> cases = {
      {200, "1234", 1234},  {200, "+1234", 1234},   {200, "18446744073709551615", 18446744073709551615ull},
      {200, "-5", {}},      {200, "1234 ", {}},     {200, "", {}},
      {200, "12a", {}},     {200, "18446744073709551616", {}},
      {404, "1234", {}},  // an error page's length is not the package's size
  };
  for (const auto& c : cases) {
    FakeHttpServer server([&](const FakeRequest&, Reply& r) {
      r.raw(fmt::format("HTTP/1.1 {} X\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", c.status, c.value));
    });
    EXPECT_EQ(fetch_content_length(server.url("/pkg.dmg")), c.want) << c.status << " '" << c.value << "'";
  }
  EXPECT_EQ(parse_content_length("12\x01"), std::nullopt);
  EXPECT_EQ(parse_content_length("\t7"), std::nullopt);
}

TEST(HttpStream, DeliversChunksAsTheyComeAndCanBeCancelled) {
  FakeHttpServer server;
  server.on("POST", "/v1/messages", [](const FakeRequest&, Reply& r) {
    r.begin_stream(200, {{"Content-Type", "text/event-stream"}});
    for (const char* event : {"data: one\n\n", "data: two\n\n", "data: three\n\n"}) {
      r.chunk(event);
      r.pause(30ms);
    }
  });
  server.on("POST", "/stall", [](const FakeRequest&, Reply& r) {
    r.begin_stream(200);
    r.chunk("data: first\n\n");
    r.stall();
  });

  const HttpClient client(HttpTimeouts{10s, 30s, std::nullopt});
  long status = 0;
  std::string got;
  const auto done = client.stream(HttpRequest{"POST", server.url("/v1/messages"), {}, "{}", {}},
                                  {[&](const HttpResponse& head) {
                                     status = head.status;
                                     return head.header("content-type") == "text/event-stream";
                                   },
                                   [&](std::string_view bytes) {
                                     got += bytes;
                                     return true;
                                   }});
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(status, 200);
  EXPECT_EQ(got, "data: one\n\ndata: two\n\ndata: three\n\n");

  // A callback that says stop ends the call.
  const auto refused = client.stream(HttpRequest{"POST", server.url("/v1/messages"), {}, "{}", {}},
                                     {nullptr, [](std::string_view) { return false; }});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), TransportError::Cancelled);

  // A stop request ends a stream whose peer has gone silent after its first event.
  std::stop_source stop;
  std::string first;
  std::atomic<bool> started = false;
  std::jthread canceller([&] {
    testing::wait_until([&] { return started.load(); });
    stop.request_stop();
  });
  const auto cancelled = client.stream(HttpRequest{"POST", server.url("/stall"), {}, "{}", {}},
                                       {nullptr,
                                        [&](std::string_view bytes) {
                                          first += bytes;
                                          if (first.ends_with("\n\n")) started = true;
                                          return true;
                                        }},
                                       stop.get_token());
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), TransportError::Cancelled);
  EXPECT_EQ(first, "data: first\n\n");
}

// The head is handed over as soon as it is complete: here the body only
// comes once the head has been seen (or after 5 s, which fails the test).
TEST(HttpStream, HeadComesBeforeTheBody) {
  std::atomic<bool> head_seen{false};
  std::atomic<bool> waited_for_head{false};
  FakeHttpServer server([&](const FakeRequest&, Reply& r) {
    r.begin_stream(200, {{"X-Kind", "slow body"}});
    for (int i = 0; i < 500 && !head_seen; ++i) std::this_thread::sleep_for(10ms);
    waited_for_head = head_seen.load();
    r.chunk("body");
    r.end_stream();
  });
  std::string got;
  const auto r = http_client(30s).stream(HttpRequest{"GET", server.url("/"), {}, {}, {}},
                                         {[&](const HttpResponse& head) {
                                            head_seen = head.header("x-kind") == "slow body";
                                            return true;
                                          },
                                          [&](std::string_view bytes) {
                                            got += bytes;
                                            return true;
                                          }});
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(waited_for_head);
  EXPECT_EQ(got, "body");
}

TEST(HttpStream, IdleTimeOutEndsASilentStream) {
  FakeHttpServer server([](const FakeRequest&, Reply& r) {
    r.begin_stream(200);
    r.chunk("x");
    r.stall();
  });
  const HttpClient client(HttpTimeouts{10s, std::nullopt, 1s});
  const auto r = client.stream(HttpRequest{"GET", server.url("/"), {}, {}, {}}, {nullptr, [](std::string_view) { return true; }});
  EXPECT_EQ(failure_text(r), "网络：超时");
}

TEST(HttpClient, ProbeClientReusesItsConnection) {
  FakeHttpServer server([](const FakeRequest&, Reply& r) { r.send(200, "pong"); });
  for (int i = 0; i < 3; ++i) {
    const auto r = probe_http_client().get(server.url("/api/status"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, "pong");
  }
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(server.requests().size(), 3u);
}

// libcurl before 8.1.0 keeps a pointer to a handle's last header past the
// end of its call and unfolds a folded first line of the next head into it.
// A kept client meets such a head after a good answer: the call fails with a
// text of its own, nothing is freed twice, and the client goes on working.
TEST(HttpClient, KeptClientRefusesAHeadThatStartsWithAFoldedLine) {
  FakeHttpServer server([](const FakeRequest& request, Reply& r) {
    const std::string fold = request.path() == "/tab" ? "\t" : "      ";
    if (request.path() == "/ok") return r.send(200, "ok", {{"X-Last", "header"}});
    r.raw("HTTP/1.1 200 OK\r\n" + fold + "content-type: text/event-stream\r\nContent-Length: 2\r\n\r\nok");
  });
  const HttpClient client(HttpTimeouts{10s, 10s, std::nullopt}, Connections::kept);
  const StreamHandlers collect{nullptr, [](std::string_view) { return true; }};
  for (const std::string path : {"/spaces", "/tab"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(client.get(server.url("/ok")).has_value());
    const auto folded = client.get(server.url(path));
    ASSERT_FALSE(folded.has_value());
    EXPECT_EQ(failure_text(folded), "网络：请求失败");
    EXPECT_EQ(folded.error().detail, "回答头以折行开头");
    ASSERT_TRUE(client.get(server.url("/ok")).has_value());
    const auto streamed = client.stream(HttpRequest{"GET", server.url(path), {}, {}, {}}, collect);
    EXPECT_EQ(failure_text(streamed), "网络：请求失败");
  }
  const auto after = client.get(server.url("/ok"));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->body, "ok");
}

TEST(HttpFailure, ClassifiesRefusals) {
  struct Case {
    long status;
    std::string body;
    KeyTestOutcome want;
  };
  using enum KeyTestOutcome;
  const std::vector<Case> cases = {
      {403, "You have no QUOTA left", NoBalance},
      {403, "", KeyInvalid},
      {403, "额度已用完", NoBalance},
      {500, "Insufficient funds", NoBalance},
      {200, "余额不足", NoBalance},
      {401, "bad key", KeyInvalid},
      {402, "", NoBalance},
      {404, "", Other},
      {429, "slow down", Other},
      {499, "", Other},
      {500, "", Server},
      {502, "<html>", Server},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_http_error(c.status, c.body), c.want) << c.status << " " << c.body;
  }
  EXPECT_EQ(key_test_outcome_name(NoBalance), "no_balance");
  EXPECT_EQ(key_test_outcome_title(KeyInvalid), "KeyInvalid");
}

}  // namespace
}  // namespace zevo
