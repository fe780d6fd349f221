// Relay benchmark (run by hand): streams a long recorded Messages answer
// through the stream converter and prints per-event conversion time,
// throughput and peak memory.
//
//   build/bench/relay_bench [repeats]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/reply.h"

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
  std::printf("peak memory (max RSS): %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
