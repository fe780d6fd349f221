// Relay benchmark (run by hand): streams a long recorded Messages answer
// through the stream converter, then through the running relay and directly
// from a local fake of the service with 1 and 50 streams at once, and prints
// per-event conversion time, added time to first byte, throughput and peak
// memory.
//
//   build/bench/relay_bench [repeats]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "relay/reply.h"
#include "relay/server.h"
#include "relay/state.h"
#include "testing/fake_http_server.h"

namespace {

using zevo::Json;
using Clock = std::chrono::steady_clock;

std::string event(const Json& data) {
  return "event: " + data["type"].get<std::string>() + "\ndata: " + data.dump(-1, ' ', false) + "\n\n";
}

// A long answer shaped like a real one: thinking, a long mixed-language text
// and a tool call, each streamed in small deltas. One string per event.
std::vector<std::string> recorded_answer() {
  std::vector<std::string> events;
  events.push_back(event({{"type", "message_start"},
                          {"message", {{"id", "msg_bench"}, {"usage", {{"input_tokens", 1200}, {"output_tokens", 1}}}}}}));
  events.push_back(event({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "thinking"}, {"thinking", ""}}}}));
  for (int i = 0; i < 800; ++i) {
    events.push_back(event({{"type", "content_block_delta"}, {"index", 0},
                            {"delta", {{"type", "thinking_delta"}, {"thinking", "Let me check the file layout, "}}}}));
  }
  events.push_back(event({{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "signature_delta"}, {"signature", std::string(300, 'S')}}}}));
  events.push_back(event({{"type", "content_block_stop"}, {"index", 0}}));
  events.push_back(event({{"type", "content_block_start"}, {"index", 1}, {"content_block", {{"type", "text"}, {"text", ""}}}}));
  const char* pieces[] = {"The relay turns ", "每个事件都转换成", " Responses frames; ", "中文字符也完整。", "\n```cpp\nint x = 1;\n```\n"};
  for (int i = 0; i < 8000; ++i) {
    events.push_back(event({{"type", "content_block_delta"}, {"index", 1}, {"delta", {{"type", "text_delta"}, {"text", pieces[i % 5]}}}}));
    if (i % 500 == 0) events.push_back(event({{"type", "ping"}}));
  }
  events.push_back(event({{"type", "content_block_stop"}, {"index", 1}}));
  events.push_back(event({{"type", "content_block_start"}, {"index", 2},
                          {"content_block", {{"type", "tool_use"}, {"id", "toolu_b"}, {"name", "shell"}, {"input", Json::object()}}}}));
  for (int i = 0; i < 400; ++i) {
    events.push_back(event({{"type", "content_block_delta"}, {"index", 2},
                            {"delta", {{"type", "input_json_delta"}, {"partial_json", i == 0 ? "{\"cmd\":\"" : "echo 12345 "}}}}));
  }
  events.push_back(event({{"type", "content_block_delta"}, {"index", 2}, {"delta", {{"type", "input_json_delta"}, {"partial_json", "\"}"}}}}));
  events.push_back(event({{"type", "content_block_stop"}, {"index", 2}}));
  events.push_back(event({{"type", "message_delta"}, {"delta", {{"stop_reason", "tool_use"}}}, {"usage", {{"output_tokens", 9000}}}}));
  events.push_back(event({{"type", "message_stop"}}));
  return events;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

zevo::SseReply new_reply() {
  return zevo::SseReply(zevo::SseConverter("claude-sonnet-4-6", {}, {}, "0123456789ab"), zevo::RelayRecord{}, Clock::now());
}

struct StreamTiming {
  double first_byte_ms = -1;
  double total_ms = 0;
  std::size_t bytes = 0;
};

StreamTiming timed_stream(const zevo::HttpClient& client, const zevo::HttpRequest& request) {
  StreamTiming t;
  auto t0 = Clock::now();
  zevo::StreamHandlers handlers;
  handlers.on_head = [](const zevo::HttpResponse&) { return true; };
  handlers.on_chunk = [&](std::string_view bytes) {
    if (t.first_byte_ms < 0) t.first_byte_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t.bytes += bytes.size();
    return true;
  };
  auto result = client.stream(request, handlers);
  if (!result || !result->ok()) std::fprintf(stderr, "stream failed\n");
  t.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return t;
}

// `streams` requests at once, `rounds` times.
std::vector<StreamTiming> run_streams(int streams, int rounds, const std::function<StreamTiming()>& one) {
  std::vector<StreamTiming> all;
  for (int r = 0; r < rounds; ++r) {
    std::vector<StreamTiming> got(static_cast<std::size_t>(streams));
    std::vector<std::thread> threads;
    for (int s = 0; s < streams; ++s) threads.emplace_back([&, s] { got[static_cast<std::size_t>(s)] = one(); });
    for (auto& t : threads) t.join();
    all.insert(all.end(), got.begin(), got.end());
  }
  return all;
}

std::vector<double> first_bytes(const std::vector<StreamTiming>& v) {
  std::vector<double> out;
  for (const auto& t : v) out.push_back(t.first_byte_ms);
  return out;
}

// The relay in front of a fake service that plays `answer` at full speed.
void bench_relay(const std::string& answer, int repeats) {
  zevo::testing::FakeHttpServer service;
  service.on("POST", "/v1/messages", [&](const zevo::testing::FakeRequest&, zevo::testing::Reply& reply) {
    reply.begin_stream(200, {{"content-type", "text/event-stream"}});
    for (std::size_t at = 0; at < answer.size(); at += 4096) {
      if (!reply.chunk(std::string_view(answer).substr(at, 4096))) return;
    }
    reply.end_stream();
  });
  auto server = zevo::RelayServer::bind(0);
  std::string token = zevo::random_hex(16).value_or("0123456789abcdef0123456789abcdef");
  auto state = std::make_shared<zevo::RelayState>(token, server->port(), zevo::relay_http_client(),
                                                  zevo::RelayBases{service.url("/v1"), service.url("")});
  server->start(state);

  zevo::HttpClient client(zevo::HttpTimeouts{std::chrono::seconds(10), std::nullopt, std::chrono::seconds(60)});
  zevo::HttpRequest direct{"POST", service.url("/v1/messages"), {{"content-type", "application/json"}}, "{}", std::nullopt};
  zevo::HttpRequest relayed{"POST",
                            "http://127.0.0.1:" + std::to_string(server->port()) + "/" + token + "/v1/responses",
                            {{"content-type", "application/json"}, {"authorization", "Bearer sk-bench"}},
                            R"({"model":"claude-sonnet-4-6","input":"hi","stream":true})",
                            std::nullopt};
  for (int streams : {1, 50}) {
    int rounds = streams == 1 ? repeats : std::max(1, repeats / 10);
    auto d = run_streams(streams, rounds, [&] { return timed_stream(client, direct); });
    auto r = run_streams(streams, rounds, [&] { return timed_stream(client, relayed); });
    double relay_ms = 0, in_bytes = 0;
    for (const auto& t : r) relay_ms += t.total_ms;
    in_bytes = static_cast<double>(answer.size()) * static_cast<double>(r.size());
    std::printf("%2d stream(s): first byte direct median %.2f ms p99 %.2f ms; via relay median %.2f ms p99 %.2f ms; "
                "added median %.2f ms p99 %.2f ms; %.1f MB/s per stream through the relay\n",
                streams, percentile(first_bytes(d), 0.5), percentile(first_bytes(d), 0.99),
                percentile(first_bytes(r), 0.5), percentile(first_bytes(r), 0.99),
                percentile(first_bytes(r), 0.5) - percentile(first_bytes(d), 0.5),
                percentile(first_bytes(r), 0.99) - percentile(first_bytes(d), 0.99), in_bytes / (relay_ms / 1000) / 1e6);
  }
  server->stop();
  service.stop();
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  auto events = recorded_answer();
  std::string whole;
  for (const auto& e : events) whole += e;
  std::printf("recorded answer: %zu events, %.2f MB\n", events.size(), static_cast<double>(whole.size()) / 1e6);

  // Per event: one event per chunk, as a slow stream arrives.
  std::vector<double> per_event_us;
  std::vector<double> first_frame_us;
  for (int r = 0; r < repeats; ++r) {
    auto reply = new_reply();
    std::string out;
    for (std::size_t i = 0; i < events.size(); ++i) {
      auto t0 = Clock::now();
      reply.feed(events[i], out);
      double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      per_event_us.push_back(us);
      if (i == 1) first_frame_us.push_back(us);  // the first event that yields frames
      out.clear();
    }
  }

  // Throughput: the whole answer in 4 KiB reads, as a fast stream arrives.
  double seconds = 0;
  std::size_t out_bytes = 0;
  for (int r = 0; r < repeats; ++r) {
    auto reply = new_reply();
    std::string out;
    auto t0 = Clock::now();
    for (std::size_t at = 0; at < whole.size(); at += 4096) {
      reply.feed(std::string_view(whole).substr(at, 4096), out);
      out_bytes += out.size();
      out.clear();
    }
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("conversion per event: median %.2f us, p99 %.2f us (%zu samples)\n", percentile(per_event_us, 0.5),
              percentile(per_event_us, 0.99), per_event_us.size());
  std::printf("added time to first frame: median %.2f us, p99 %.2f us\n", percentile(first_frame_us, 0.5),
              percentile(first_frame_us, 0.99));
  std::printf("conversion throughput: %.1f MB/s in, %.1f MB/s out\n",
              static_cast<double>(whole.size()) * repeats / seconds / 1e6, static_cast<double>(out_bytes) / seconds / 1e6);
  std::printf("peak memory after conversion (max RSS): %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);

  bench_relay(whole, repeats);
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory after relay runs (max RSS): %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
