// Relay benchmark (run by hand, through bench/relay_vs_proxy.sh, which
// installs nginx from Debian when it is missing): the relay beside nginx as it
// is deployed in front of a service (a worker per core, kept connections to
// the service), both in front of the same local fake of the service. For
// Codex-sized requests (38 KB, 540 KB and 2 MB bodies) on the same long event
// stream at 1, 10 and 50 streams at once it prints first byte, last byte and
// CPU per stream (of all the processes' threads, nginx's workers included,
// over at least kCpuStreams streams), on the forwarded road and on the
// converted road; then the answer time of a second request on a kept-alive
// connection, the memory per open stream with 50 slow streams held open, and
// what the end-of-stream frames cost against one pass over the answer's text.
//
// The two are measured in turns, round by round, each round on new
// connections; a row's ratio is the median of its pairs of rounds' ratios
// (see round_ratio), so a load that comes and goes on this machine weighs on
// both sides alike. Figures
// with a target print it beside them, and the summary at the end lists them
// all with the machine's load.
//
//   build/bench/relay_bench /usr/sbin/nginx [repeats [road KB streams]]
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "relay/reply.h"
#include "relay/server.h"
#include "relay/state.h"
#include "testing/closed_port.h"
#include "testing/fake_http_server.h"

namespace {

namespace fs = std::filesystem;
using zevo::Json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kSlowMark = "hold-this-stream-open";
// Streams the CPU per stream figure is averaged over, at least.
constexpr int kCpuStreams = 60;

std::string event(const Json& data) {
  return "event: " + data["type"].get<std::string>() + "\ndata: " + data.dump(-1, ' ', false) + "\n\n";
}

// A long Messages answer shaped like a real one (about 1 MB): thinking, a long
// mixed-language text and a tool call, each in small deltas.
std::vector<std::string> long_answer() {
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

// A Responses request as Codex sends it: the whole conversation each turn,
// members in Codex's order ("model" first).
std::string codex_request(std::string_view model, std::size_t at_least, bool slow = false) {
  using Ordered = nlohmann::ordered_json;
  auto message = [](const char* role, const char* type, std::string text) {
    return Ordered{{"type", "message"}, {"role", role}, {"content", {{{"type", type}, {"text", std::move(text)}}}}};
  };
  Ordered input = Ordered::array();
  std::size_t size = 0;
  for (int turn = 0; size < at_least; ++turn) {
    std::string text = fmt::format("turn {}: 请看看这个文件 and fix the failing test; output follows.\n{}", turn,
                                   std::string(900, static_cast<char>('a' + turn % 26)));
    size += text.size() + 120;
    input.push_back(turn % 2 ? message("assistant", "output_text", std::move(text))
                             : message("user", "input_text", std::move(text)));
  }
  if (slow) input.push_back(message("user", "input_text", std::string(kSlowMark)));
  Ordered req = {{"model", model}, {"instructions", "You are a coding agent. " + std::string(2000, 'i')}};
  req["input"] = std::move(input);
  req["stream"] = true;
  return req.dump();
}

// The fake service: the long answer at full speed, a small answer, or (when
// the request carries the slow mark) one event every 200 ms for a while.
void serve(const std::string& answer, int port_pipe) {
  zevo::testing::FakeHttpServer service;
  auto stream = [&](const zevo::testing::FakeRequest& req, zevo::testing::Reply& reply) {
    reply.begin_stream(200, {{"content-type", "text/event-stream"}});
    if (req.body.find(kSlowMark) != std::string::npos) {
      for (int i = 0; i < 40 && reply.chunk(event({{"type", "ping"}})); ++i) reply.pause(200ms);
      reply.end_stream();
      return;
    }
    for (std::size_t at = 0; at < answer.size(); at += 4096) {
      if (!reply.chunk(std::string_view(answer).substr(at, 4096))) return;
    }
    reply.end_stream();
  };
  service.on("POST", "/v1/messages", stream);
  service.on("POST", "/v1/responses", stream);
  service.on("POST", "/v1/small", [](const zevo::testing::FakeRequest&, zevo::testing::Reply& reply) {
    reply.send(200, R"({"id":"resp_small","status":"completed"})");
  });
  std::uint16_t port = service.port();
  [[maybe_unused]] auto n = ::write(port_pipe, &port, sizeof port);
  ::pause();
}

void relay(std::uint16_t service_port, const std::string& token, int port_pipe) {
  auto server = zevo::RelayServer::bind(0);
  std::string base = fmt::format("http://127.0.0.1:{}", service_port);
  server->start(std::make_shared<zevo::RelayState>(token, server->port(), zevo::relay_http_client(),
                                                   zevo::RelayBases{base + "/v1", base}));
  std::uint16_t port = server->port();
  [[maybe_unused]] auto n = ::write(port_pipe, &port, sizeof port);
  ::pause();
}

// Runs body in a child process (forked while this one has no threads) that
// writes one port number to a pipe.
pid_t child(const std::function<void(int)>& body, std::uint16_t& port) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    body(fds[1]);
    std::_Exit(0);
  }
  ::close(fds[1]);
  if (::read(fds[0], &port, sizeof port) != sizeof port) std::exit(1);
  ::close(fds[0]);
  return pid;
}

// nginx as deployed in front of a service: a master with a worker per core,
// and an upstream block whose kept connections the workers reuse.
pid_t start_nginx(const std::string& binary, const fs::path& dir, std::uint16_t service_port, std::uint16_t& port) {
  port = zevo::testing::ClosedPort().port();  // free again at the end of the statement, for nginx
  std::ofstream(dir / "nginx.conf") << fmt::format(R"(daemon off;
worker_processes auto;
pid {0}/nginx.pid;
error_log {0}/error.log crit;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  client_body_temp_path {0}/body;
  proxy_temp_path {0}/proxy;
  fastcgi_temp_path {0}/fastcgi;
  uwsgi_temp_path {0}/uwsgi;
  scgi_temp_path {0}/scgi;
  client_max_body_size 0;
  client_body_buffer_size 4m;
  upstream service {{ server 127.0.0.1:{1}; keepalive 64; }}
  server {{
    listen 127.0.0.1:{2};
    location / {{
      proxy_pass http://service;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_buffering off;
    }}
  }}
}}
)",
                                                   dir.string(), service_port, port);
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string conf = (dir / "nginx.conf").string(), prefix = dir.string() + "/", log = (dir / "error.log").string();
    ::execl(binary.c_str(), binary.c_str(), "-p", prefix.c_str(), "-e", log.c_str(), "-c", conf.c_str(),
            static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  zevo::HttpClient probe(zevo::HttpTimeouts{1s, 1s, std::nullopt});
  for (int i = 0; i < 100; ++i) {
    if (probe.get(fmt::format("http://127.0.0.1:{}/v1/none", port))) return pid;
    std::this_thread::sleep_for(50ms);
  }
  std::fprintf(stderr, "nginx did not start; see %s\n", (dir / "error.log").c_str());
  std::exit(1);
}

// A process and its children (nginx's master and its workers).
std::vector<pid_t> process_tree(pid_t pid) {
  std::vector<pid_t> all{pid};
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::ifstream in(fmt::format("/proc/{0}/task/{0}/children", all[i]));
    for (pid_t child = 0; in >> child;) all.push_back(child);
  }
  return all;
}

// CPU seconds of a process and its children, all their threads (ended ones
// included), to the nanosecond: /proc's utime and stime come in 10 ms ticks,
// coarser than one stream costs.
double cpu_seconds(pid_t root) {
  double total = 0;
  for (pid_t pid : process_tree(root)) {
    clockid_t clock;
    timespec now{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0) std::exit(1);
    total += static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }
  return total;
}

// A memory figure of a process, from /proc.
double status_kib(pid_t pid, std::string_view field) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size()));
  }
  return 0;
}

// Resident memory of a process and its children.
double rss_kib(pid_t root) {
  double total = 0;
  for (pid_t pid : process_tree(root)) total += status_kib(pid, "VmRSS:");
  return total;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// A figure's target: the ratio to nginx, or the figure itself, at most this.
struct Goal {
  double at_most;
  bool of_ratio;
};

// Every figure that has a target, for the summary at the end.
std::vector<std::string> goal_lines;

void print_pair(const std::string& what, double relay, double nginx, const char* unit, double ratio,
                std::optional<Goal> goal = std::nullopt, const std::string& row = {}) {
  std::string line = fmt::format("{:<22} relay {:9.2f} {:<3} nginx {:9.2f} {:<3} ratio {:6.2f}x", what, relay, unit,
                                 nginx, unit, ratio);
  if (goal) {
    bool met = (goal->of_ratio ? ratio : relay) <= goal->at_most;
    line += goal->of_ratio ? fmt::format("  target <= {:.1f}x", goal->at_most)
                           : fmt::format("  target < {:g} {}", goal->at_most, unit);
    line += met ? " met" : " NOT met";
    goal_lines.push_back(row + ": " + line);
  }
  std::printf("    %s\n", line.c_str());
}

void print_pair(const std::string& what, double relay, double nginx, const char* unit,
                std::optional<Goal> goal = std::nullopt, const std::string& row = {}) {
  print_pair(what, relay, nginx, unit, nginx > 0 ? relay / nginx : 0.0, goal, row);
}

struct Timing {
  double first_ms = -1, last_ms = 0;
};

Timing timed(const zevo::HttpClient& client, const zevo::HttpRequest& request) {
  Timing t;
  auto t0 = Clock::now();
  zevo::StreamHandlers handlers;
  handlers.on_head = [](const zevo::HttpResponse&) { return true; };
  handlers.on_chunk = [&](std::string_view) {
    if (t.first_ms < 0) t.first_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return true;
  };
  auto result = client.stream(request, handlers);
  if (!result || !result->ok()) std::fprintf(stderr, "a request failed (%ld)\n", result ? result->status : -1L);
  t.last_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return t;
}

struct Target {
  const char* name;
  pid_t pid;
  std::string base;  // URL prefix in front of "/v1/..."
};

// One side's figures of a row: every stream's, and each round's median first byte.
struct Side {
  std::vector<double> first, last, round_first;
  double cpu = 0;
  int streams = 0;
};

// `streams` requests at once, each on a connection of its own: one round.
void run(const Target& target, const zevo::HttpRequest& request, int streams, Side& into) {
  zevo::HttpClient client(zevo::HttpTimeouts{10s, std::nullopt, 60s});
  double cpu0 = cpu_seconds(target.pid);
  std::vector<Timing> got(static_cast<std::size_t>(streams));
  std::vector<std::thread> threads;
  for (int s = 0; s < streams; ++s) threads.emplace_back([&, s] { got[static_cast<std::size_t>(s)] = timed(client, request); });
  for (auto& t : threads) t.join();
  into.cpu += cpu_seconds(target.pid) - cpu0;
  into.streams += streams;
  std::vector<double> first;
  for (const auto& t : got) {
    first.push_back(t.first_ms);
    into.last.push_back(t.last_ms);
  }
  into.first.insert(into.first.end(), first.begin(), first.end());
  into.round_first.push_back(median(first));
}

// A lone stream's first byte takes about a millisecond, and on an idle
// machine most of it is cores waking up: straight after a round of the other
// side's the cores are still awake (after a converted round, for 5 ms of CPU),
// and the figures swung twofold with it. Each lone round starts after this
// much quiet, as Codex's requests come seconds apart.
constexpr auto kQuietBeforeALoneStream = 30ms;

// A round on each side, the one that goes first taking turns.
void run_both(const Target& relay, const zevo::HttpRequest& to_relay, const Target& nginx,
              const zevo::HttpRequest& to_nginx, int streams, int round, Side& r, Side& n) {
  auto one = [&](const Target& target, const zevo::HttpRequest& request, Side& side) {
    if (streams == 1) std::this_thread::sleep_for(kQuietBeforeALoneStream);
    run(target, request, streams, side);
  };
  if (round % 2 == 0) one(relay, to_relay, r);
  one(nginx, to_nginx, n);
  if (round % 2 == 1) one(relay, to_relay, r);
}

// The median, over pairs of rounds, of the geometric mean of a pair's two
// ratios. Each side runs twice in a row (relay, nginx | nginx, relay | ...),
// so in one round of a pair the relay runs straight after itself and nginx
// after the relay, and in the other the reverse: a single round's ratio
// carries which side came warm, and its median jumped between the two.
// Rows run whole pairs of rounds.
double round_ratio(const Side& r, const Side& n) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i + 1 < r.round_first.size(); i += 2) {
    ratios.push_back(std::sqrt(r.round_first[i] / n.round_first[i] * (r.round_first[i + 1] / n.round_first[i + 1])));
  }
  return median(ratios);
}

zevo::HttpRequest post(std::string url, std::string body) {
  return {"POST", std::move(url), {{"content-type", "application/json"}, {"authorization", "Bearer sk-bench"}},
          std::move(body), std::nullopt};
}

// Fifty requests at once on each side, not counted: every nginx worker and
// the relay hold kept connections to the service from here on, so that a
// single stream's first byte does not depend on which worker takes it.
void warm_up(const Target& relay, const Target& nginx, const std::string& token) {
  Side ignored;
  run(relay, post(relay.base + "/" + token + "/v1/small", "{}"), 50, ignored);
  run(nginx, post(nginx.base + "/v1/small", "{}"), 50, ignored);
}

// First byte on a new connection: at most 1.5x nginx's with a 38 KB body at
// 1 and 50 streams, and with a 2 MB body at 50 streams.
std::optional<Goal> first_byte_goal(std::size_t kib, int streams) {
  if ((kib == 38 && (streams == 1 || streams == 50)) || (kib == 2048 && streams == 50)) return Goal{1.5, true};
  return std::nullopt;
}

// The converted road's CPU for the ~1 MB answer stream (a small request, so
// the stream is what is counted): at most 3x nginx's.
std::optional<Goal> cpu_goal(bool converted, std::size_t kib) {
  if (converted && kib == 38) return Goal{3, true};
  return std::nullopt;
}

// `only_road`, `only_kib` and `only_streams` (empty or 0: all) pick rows, for profiling one of them.
void streams_table(const Target& relay, const Target& nginx, const std::string& token, int repeats,
                   std::string_view only_road, std::size_t only_kib, int only_streams) {
  for (const char* road : {"forwarded", "converted"}) {
    if (!only_road.empty() && only_road != road) continue;
    bool converted = std::string_view(road) == "converted";
    for (std::size_t size : {std::size_t{38} << 10, std::size_t{540} << 10, std::size_t{2} << 20}) {
      if (only_kib != 0 && only_kib != size >> 10) continue;
      std::string body = codex_request(converted ? "claude-sonnet-4-6" : "gpt-5", size);
      auto to_relay = post(relay.base + "/" + token + "/v1/responses", body);
      auto to_nginx = post(nginx.base + (converted ? "/v1/messages" : "/v1/responses"), body);
      for (int streams : {1, 10, 50}) {
        if (only_streams != 0 && only_streams != streams) continue;
        // A single stream's first byte takes a millisecond or two, where one
        // scheduling hiccup of this machine moves a median of eight by half.
        int rounds = streams == 1 ? repeats * 4 : std::max(4, repeats + repeats % 2);  // whole pairs
        Side r, n;
        for (int i = 0; i < rounds; ++i) run_both(relay, to_relay, nginx, to_nginx, streams, i, r, n);
        // More rounds for the CPU figure alone, so that it is an average over
        // enough streams to be steady from run to run.
        Side cpu_r = r, cpu_n = n;
        for (int i = rounds; cpu_r.streams < kCpuStreams; ++i) {
          run_both(relay, to_relay, nginx, to_nginx, streams, i, cpu_r, cpu_n);
        }
        std::string row = fmt::format("{} road, {} KB body, {} stream(s)", road, body.size() >> 10, streams);
        std::printf("  %s, %d round(s):\n", row.c_str(), rounds);
        print_pair("first byte median", median(r.round_first), median(n.round_first), "ms", round_ratio(r, n),
                   first_byte_goal(size >> 10, streams), row);
        print_pair("first byte p99", percentile(r.first, 0.99), percentile(n.first, 0.99), "ms");
        print_pair("last byte median", median(r.last), median(n.last), "ms");
        print_pair("CPU per stream", 1000 * cpu_r.cpu / cpu_r.streams, 1000 * cpu_n.cpu / cpu_n.streams, "ms",
                   cpu_goal(converted, size >> 10), row);
      }
    }
  }
}

// The second of two requests on one kept-alive client connection: under 2 ms.
void keep_alive(const Target& relay, const Target& nginx, const std::string& token, int repeats) {
  auto second = [&](const std::string& url) {
    zevo::HttpClient client(zevo::HttpTimeouts{10s, std::nullopt, 60s}, zevo::Connections::kept);
    timed(client, post(url, "{}"));
    return timed(client, post(url, "{}")).last_ms;
  };
  std::vector<double> r, n;
  for (int i = 0; i < repeats * 5; ++i) {
    r.push_back(second(relay.base + "/" + token + "/v1/small"));
    n.push_back(second(nginx.base + "/v1/small"));
  }
  std::printf("  second request on a kept-alive connection (small answer), %d rounds:\n", repeats * 5);
  print_pair("answer time median", median(r), median(n), "ms", Goal{2, false}, "kept-alive second request");
}

// Memory per open stream: 50 slow streams held open at once; under 128 KiB.
void open_streams(const Target& relay, const Target& nginx, const std::string& token) {
  auto per_stream = [&](const Target& target, const std::string& url, std::string body) {
    zevo::HttpClient client(zevo::HttpTimeouts{10s, std::nullopt, 60s});
    // One answer first, as nginx gave to the start-up probe: loading the code
    // that answers (curl, TLS libraries) happens once, not per stream.
    (void)client.send(post(url.substr(0, url.rfind('/')) + "/small", "{}"));
    double idle = rss_kib(target.pid);
    std::atomic<int> open{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < 50; ++s) {
      threads.emplace_back([&] {
        zevo::StreamHandlers h;
        bool counted = false;
        h.on_chunk = [&](std::string_view) {
          if (!counted) ++open;
          counted = true;
          return true;
        };
        (void)client.stream(post(url, body), h);
      });
    }
    while (open < 50) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(500ms);
    double held = rss_kib(target.pid);
    for (auto& t : threads) t.join();
    return (held - idle) / 50;
  };
  std::string forwarded = codex_request("gpt-5", 38 << 10, true), converted = codex_request("claude-sonnet-4-6", 38 << 10, true);
  std::printf("  memory per open stream, 50 slow streams held open (RSS growth / 50):\n");
  double nginx_kib = per_stream(nginx, nginx.base + "/v1/responses", forwarded);
  Goal goal{128, false};
  print_pair("forwarded road", per_stream(relay, relay.base + "/" + token + "/v1/responses", forwarded), nginx_kib,
             "KiB", goal, "memory per open stream");
  print_pair("converted road", per_stream(relay, relay.base + "/" + token + "/v1/responses", converted), nginx_kib,
             "KiB", goal, "memory per open stream");
}

// What the closing frames of a long text answer cost against one JSON
// escape of its text, in this process.
void end_frames(int repeats) {
  std::string text;
  const char* pieces[] = {"The relay turns ", "每个事件都转换成", " \"quoted\"\n", "中文字符也完整。"};
  std::string head = event({{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 1}}}}}}) +
                     event({{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
  std::string deltas;
  for (int i = 0; text.size() < (1u << 20); ++i) {
    text += pieces[i % 4];
    deltas += event({{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "text_delta"}, {"text", pieces[i % 4]}}}});
  }
  std::string tail = event({{"type", "content_block_stop"}, {"index", 0}}) +
                     event({{"type", "message_delta"}, {"delta", {{"stop_reason", "end_turn"}}}, {"usage", {{"output_tokens", 9}}}}) +
                     event({{"type", "message_stop"}});
  std::vector<double> close_us, pass_us;
  for (int r = 0; r < repeats; ++r) {
    zevo::SseReply reply(zevo::SseConverter("claude-sonnet-4-6", {}, {}, "0123456789ab"), zevo::RelayRecord{}, Clock::now());
    std::string out;
    reply.feed(head + deltas, out);
    out.clear();
    auto t0 = Clock::now();
    reply.feed(tail, out);
    close_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    t0 = Clock::now();
    std::string once = Json(text).dump();
    pass_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  double close = percentile(close_us, 0.5), pass = percentile(pass_us, 0.5);
  std::printf("  end-of-stream frames of a %zu KB text: %.0f us; one JSON escape of the text: %.0f us; %.2f passes\n",
              text.size() >> 10, close, pass, close / pass);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: relay_bench NGINX_BINARY [repeats [road KB streams]]\n"), 2;
  std::string nginx_binary = argv[1];
  int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
  // One row alone (for a profiler): road "forwarded" or "converted", body size in KB (38, 540, 2048), streams.
  bool one_row = argc > 5;
  std::string_view only_road = one_row ? argv[3] : "";
  std::size_t only_kib = one_row ? static_cast<std::size_t>(std::atol(argv[4])) : 0;
  int only_streams = one_row ? std::atoi(argv[5]) : 0;
  ::signal(SIGPIPE, SIG_IGN);

  std::string answer;
  for (const auto& e : long_answer()) answer += e;
  std::string token = "0123456789abcdef0123456789abcdef";
  std::uint16_t service_port = 0, relay_port = 0, nginx_port = 0;
  pid_t service_pid = child([&](int fd) { serve(answer, fd); }, service_port);
  pid_t relay_pid = child([&](int fd) { relay(service_port, token, fd); }, relay_port);
  fs::path dir = fs::temp_directory_path() / fmt::format("zevo-relay-bench-{}", ::getpid());
  fs::create_directories(dir);
  pid_t nginx_pid = start_nginx(nginx_binary, dir, service_port, nginx_port);

  Target relay_target{"relay", relay_pid, fmt::format("http://127.0.0.1:{}", relay_port)};
  Target nginx_target{"nginx", nginx_pid, fmt::format("http://127.0.0.1:{}", nginx_port)};
  std::string load_before = load_average();
  std::printf("long stream: %.2f MB of events; relay pid %d, nginx pid %d (%zu workers), idle RSS relay %.0f KiB, "
              "nginx %.0f KiB; load %s\n",
              static_cast<double>(answer.size()) / 1e6, relay_pid, nginx_pid, process_tree(nginx_pid).size() - 1,
              rss_kib(relay_pid), rss_kib(nginx_pid), load_before.c_str());
  // Memory per open stream is counted from a relay that has not served fifty at once yet.
  if (!one_row) open_streams(relay_target, nginx_target, token);
  warm_up(relay_target, nginx_target, token);
  if (!one_row) keep_alive(relay_target, nginx_target, token, repeats);
  streams_table(relay_target, nginx_target, token, repeats, only_road, only_kib, only_streams);
  if (!one_row) end_frames(repeats);
  // The relay keeps what a load freed while requests run and hands it back once they stop.
  std::this_thread::sleep_for(10s);
  double after = rss_kib(relay_pid);
  std::printf("relay RSS at most %.0f KiB, after 10 s without requests %.0f KiB (target < 50 MB %s)\n",
              status_kib(relay_pid, "VmHWM:"), after, after < 50 * 1024 ? "met" : "NOT met");
  if (!one_row) goal_lines.push_back(fmt::format("relay RSS 10 s after the load: {:.0f} KiB  target < 51200 KiB {}",
                                                 after, after < 50 * 1024 ? "met" : "NOT met"));
  std::printf("\ntargets (load before %s, after %s):\n", load_before.c_str(), load_average().c_str());
  for (const auto& line : goal_lines) std::printf("  %s\n", line.c_str());

  for (pid_t pid : {nginx_pid, relay_pid, service_pid}) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  fs::remove_all(dir);
  return 0;
}
