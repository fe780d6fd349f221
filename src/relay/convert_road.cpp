// The converted road: a Responses request for a Claude model goes to the
// service's Messages endpoint and its event stream comes back as Responses
// events, streamed or as one JSON object.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/switches.h"
#include "core/json_limited.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "relay/handler.h"
#include "relay/req_convert.h"
#include "relay/sse_convert.h"

namespace zevo::relay_detail {
namespace {

std::atomic<std::uint64_t> relay_dump_counter{0};
constexpr auto kEndWait = std::chrono::seconds(1);

// The client's authorization, when it is plain visible ASCII (tabs allowed).
std::string client_authorization(const HttpHeaders& headers) {
  const std::string* value = find_header(headers, "authorization");
  if (!value || value->empty()) return {};
  for (unsigned char c : *value) {
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return {};
  }
  return *value;
}

// Developer dump of the converted body; private to the user, failures ignored.
void dump_request(const Json& body) {
  if (!dev_mode()) return;
  const char* dir = std::getenv("ZEVO_RELAY_DUMP");
  if (!dir) return;
  std::uint64_t n = relay_dump_counter.fetch_add(1) + 1;
  std::string path = (std::filesystem::path(dir) / fmt::format("claude-req-{}.json", n)).string();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = body.dump(2, ' ', false, Json::error_handler_t::replace);
  [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

// Compact JSON text of value, written over the request's own text, which
// the tree no longer needs. The converted text is rarely longer, and pages
// the request's text already touched cost nothing to write again, where a
// fresh buffer of the same size faults every page in (fifty 2 MB requests at
// once spent a quarter of their page faults on it).
std::string compact_text(const Json& value, std::string&& request_text) {
  std::string text = std::move(request_text);
  text.clear();
  append_json(text, value);
  return text;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The first n characters of valid UTF-8 text, control characters left out when asked.
std::string first_chars(std::string_view text, std::size_t n, bool skip_controls) {
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < n;) {
    std::size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
    auto cps = utf8_codepoints(text.substr(i, len));
    if (!(skip_controls && !cps.empty() && is_control(cps[0]))) {
      out.append(text.substr(i, len));
      ++count;
    }
    i += len;
  }
  return out;
}

std::optional<std::string> text_at(const Json& doc, const char* pointer) {
  auto p = Json::json_pointer(pointer);
  if (!doc.contains(p) || !doc.at(p).is_string()) return std::nullopt;
  return doc.at(p).get<std::string>();
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Swallows the frames of a non-streamed answer.
struct DropSink : ChunkSink {
  bool send(std::string) override { return true; }
};

}  // namespace

void convert_road(RelayRequest& req, Json body, ConversionTurns::Turn turn, RelayState& state,
                  RelayResponder& out, std::stop_token stop) {
  auto start = std::chrono::steady_clock::now();
  bool stream = body.contains("stream") && body["stream"].is_boolean() && body["stream"].get<bool>();
  auto converted = convert_responses_request(std::move(body));
  if (!converted) {
    turn.end();
    send_relay_error(out, 400, "invalid_request_error", converted.error());
    return;
  }
  HttpRequest up{"POST", state.bases.get().anthropic_base + "/v1/messages", {},
                 compact_text(converted->body, std::move(req.body)), std::nullopt};
  dump_request(converted->body);
  converted->body = nullptr;  // only its text is needed from here on, and the next conversion reuses the tree's heap
  turn.end();
  up.headers = {{"anthropic-version", "2023-06-01"},
                {"content-type", "application/json"},
                {"accept", "text/event-stream"}};
  if (auto auth = client_authorization(req.headers); !auth.empty()) up.headers.emplace_back("authorization", auth);
  up.headers.emplace_back("User-Agent", std::string(kRelayUserAgent));

  RelayRecord record;
  record.at = unix_now();
  record.model = converted->model;

  std::optional<SseReply> reply;
  std::optional<long> error_status;
  std::string error_body;
  bool error_body_ok = true;
  DropSink drop;
  ChunkSink* sink = &drop;
  std::optional<std::chrono::steady_clock::time_point> complete_at;

  StreamHandlers handlers;
  handlers.on_head = [&](const HttpResponse& head) {
    if (!head.ok()) {
      error_status = head.status;
      return true;
    }
    SseConverter converter(converted->model, converted->tool_origins, converted->custom_tools,
                           random_hex(6).value_or("000000000000"));
    reply.emplace(std::move(converter), record, start);
    if (stream) sink = &out.begin_stream(200, "text/event-stream");
    if (!sink->send(reply->opening())) reply->client_gone();
    return true;
  };
  handlers.on_chunk = [&](std::string_view bytes) {
    if (error_status) {
      // An error answer is read whole, but only as much as a message needs.
      if (error_body.size() < (1u << 20)) error_body.append(bytes);
      return true;
    }
    // The rest of a complete answer is read, not cut off, so its connection serves the next turn.
    if (complete_at) return true;
    if (reply->hold(bytes)) return reply->held_bytes() < kHeldBytesAtMost || reply->send_held(*sink);
    complete_at = std::chrono::steady_clock::now();
    return reply->send_held(*sink);
  };
  // Asked after each read: the frames it brought go out together (or
  // sooner, once kHeldBytesAtMost are held)...
  handlers.keep_waiting = [&] {
    if (reply && !complete_at && !reply->send_held(*sink)) return false;  // the client has gone
    // ...but a service that holds the body open after the end is not waited for.
    return !complete_at || std::chrono::steady_clock::now() - *complete_at < kEndWait;
  };
  auto result = state.upstream_client.stream(up, handlers, stop);
  if (reply) reply->send_held(*sink);  // what the last read brought

  if (!reply && !error_status) {
    std::string text = upstream_error_text(result ? TransportFailure(TransportError::Other) : result.error());
    record.status = 502;
    record.error = text;
    record.total_ms = ms_since(start);
    push_relay_record(*state.records, std::move(record));
    send_relay_error(out, 502, "server_error", "连不上 Zevo：" + text);
    return;
  }
  if (error_status) {
    if (!result) error_body_ok = false;
    std::string text = error_body_ok ? lossy_utf8(error_body) : std::string();
    Json doc = parse_json_limited(text);
    if (doc.is_discarded()) doc = nullptr;
    std::string kind = text_at(doc, "/error/type").value_or("api_error");
    std::string message = text_at(doc, "/error/message").value_or(first_chars(text, 300, true));
    record.status = static_cast<std::uint16_t>(*error_status);
    record.error = first_chars(message, 160, false);
    record.total_ms = ms_since(start);
    push_relay_record(*state.records, std::move(record));
    send_relay_error(out, static_cast<unsigned>(*error_status), map_anthropic_error(kind, message), message);
    return;
  }
  RelayRecord done = reply->finish();
  // A failure of the service's came first; else a client that did not take the answer failed the request.
  if (!done.error) done.error = out.client_failure();
  // Kept before the client has the answer's end, and failed after all when that end does not reach it.
  const std::uint64_t number = state.records->push(std::move(done));
  if (stream) {
    out.end_stream();
  } else if (const auto& response = reply->final_response()) {
    out.send_plain(200, "application/json", *response);
  } else {
    send_relay_error(out, 502, "server_error", "Claude 那边没有正常写完");
  }
  if (auto lost = out.client_failure()) state.records->fail(number, std::move(*lost));
}

}  // namespace zevo::relay_detail
