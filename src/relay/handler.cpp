#include "relay/handler.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <utility>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "core/json_limited.h"
#include "relay/req_model.h"

namespace zevo {
namespace relay_detail {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return &value;
  }
  return nullptr;
}

std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

std::string endpoint_of(std::string_view target, std::string_view token) {
  std::string_view path = path_of(target);
  return std::string(path.substr(std::min(path.size(), token.size() + 5)));  // "/" token "/v1/"
}

}  // namespace relay_detail

namespace {

using relay_detail::find_header;
using relay_detail::iequals;

// "/{token}/v1/" with the token compared in constant time.
bool has_token_prefix(std::string_view path, std::string_view token) {
  if (path.size() < token.size() + 5 || path[0] != '/') return false;
  std::string_view segment = path.substr(1, token.size());
  bool same = !token.empty() && sodium_memcmp(segment.data(), token.data(), token.size()) == 0;
  return same && path.substr(token.size() + 1, 4) == "/v1/";
}

// A segment that a server could read as "." or "..", also percent-encoded.
bool is_dot_segment(std::string_view s) {
  std::string decoded;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::string_view three = s.substr(i, 3);
    if (three == "%2e" || three == "%2E") {
      decoded.push_back('.');
      i += 2;
    } else {
      decoded.push_back(s[i]);
    }
  }
  return decoded == "." || decoded == "..";
}

// The endpoint may not climb out of the base or reach elsewhere.
bool is_steering(std::string_view endpoint) {
  if (endpoint.empty()) return false;
  if (endpoint.find_first_of("\\#") != std::string_view::npos) return true;
  std::size_t start = 0;
  while (true) {
    std::size_t end = endpoint.find('/', start);
    std::string_view segment = endpoint.substr(start, end == std::string_view::npos ? endpoint.npos : end - start);
    if (segment.empty() || is_dot_segment(segment)) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool is_visible_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
}

bool is_claude_model(std::string_view model) {
  constexpr std::string_view kPrefix = "claude-";
  return model.size() >= kPrefix.size() && iequals(model.substr(0, kPrefix.size()), kPrefix);
}

struct CurlUrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

std::optional<std::string> url_part(CURLU* h, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(h, part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// base + "/" + endpoint + query, when it still names the base's scheme, host and port.
std::optional<std::string> forward_target(const std::string& base, const std::string& endpoint,
                                          std::string_view query_suffix) {
  std::string target = base + "/" + endpoint + std::string(query_suffix);
  std::unique_ptr<CURLU, CurlUrlFree> b(curl_url()), t(curl_url());
  if (!b || !t) return std::nullopt;
  if (curl_url_set(b.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(t.get(), CURLUPART_URL, target.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return std::nullopt;
  for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT, CURLUPART_USER}) {
    if (url_part(b.get(), part) != url_part(t.get(), part)) return std::nullopt;
  }
  return target;
}

bool has_unsafe_bytes(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Sends the request unchanged to the service's OpenAI-compatible base and
// streams its answer back.
void forward_road(RelayRequest& req, RelayState& state, RelayResponder& out, std::stop_token stop) {
  static constexpr std::array<std::string_view, 7> kDropped = {
      "host", "origin", "connection", "keep-alive", "content-length", "accept-encoding", "transfer-encoding"};
  std::string endpoint = relay_detail::endpoint_of(req.target, state.token);
  auto q = req.target.find('?');
  std::string_view query_suffix = q == std::string::npos ? std::string_view() : std::string_view(req.target).substr(q);
  std::string base = state.bases.get().openai_base;
  auto target = forward_target(base, endpoint, query_suffix);
  if (!target) {
    send_relay_error(out, 404, "not_found", "not found");
    return;
  }
  HttpRequest up{req.method, std::move(*target), {}, std::move(req.body), std::nullopt};
  bool has_agent = false;
  for (const auto& [name, value] : req.headers) {
    if (std::ranges::any_of(kDropped, [&](std::string_view d) { return iequals(name, d); })) continue;
    if (has_unsafe_bytes(name) || has_unsafe_bytes(value)) continue;
    has_agent = has_agent || iequals(name, "user-agent");
    up.headers.emplace_back(name, value);
  }
  if (!has_agent) up.headers.emplace_back("User-Agent", std::string(kRelayUserAgent));

  ChunkSink* sink = nullptr;
  // What one read of the answer brought goes out in one write, after the
  // read (or sooner, once kHeldBytesAtMost are held): the HTTP client hands
  // it over a piece of the service's chunking at a time, and a write for
  // each cost the client a wake-up each.
  std::string held;
  StreamHandlers handlers;
  handlers.on_head = [&](const HttpResponse& head) {
    unsigned status = head.status >= 100 && head.status <= 999 ? static_cast<unsigned>(head.status) : 502;
    auto type = head.header("content-type");
    bool usable = type && type->size() <= kMaxRelayHeaderValue && is_visible_ascii(*type);
    std::string content_type = usable ? *type : "application/json";
    sink = &out.begin_stream(status, content_type);
    return true;
  };
  bool first = true;  // the first piece goes out at once, with the head
  handlers.on_chunk = [&](std::string_view bytes) {
    held.append(bytes);
    if (!std::exchange(first, false) && held.size() < kHeldBytesAtMost) return true;
    return sink->send(std::exchange(held, {}));
  };
  // Asked after each read; false once the client has gone.
  handlers.keep_waiting = [&] { return held.empty() || sink->send(std::exchange(held, {})); };
  auto result = state.upstream_client.stream(up, handlers, stop);
  if (sink && !held.empty()) sink->send(std::move(held));  // what the last read brought
  if (sink) {
    // Whatever arrived is passed on; a body cut short stays visibly cut short.
    if (result) {
      out.end_stream();
    } else {
      out.break_stream();
    }
    return;
  }
  send_relay_error(out, 502, "upstream_unreachable",
                   "连不上 Zevo：" + upstream_error_text(result ? TransportFailure(TransportError::Other) : result.error()));
}

}  // namespace

void send_relay_error(RelayResponder& out, unsigned status, std::string_view kind, std::string_view message) {
  out.send_plain(relay_error_status(status), "application/json", relay_error_body(kind, message));
}

std::optional<RelayRefusal> check_relay_head(const RelayRequest& head, std::string_view token) {
  if (find_header(head.headers, "origin")) return RelayRefusal{403, "forbidden", "not allowed"};
  std::string_view path = relay_detail::path_of(head.target);
  if (path.empty()) path = "/";
  if (!has_token_prefix(path, token) || is_steering(relay_detail::endpoint_of(head.target, token))) {
    return RelayRefusal{404, "not_found", "not found"};
  }
  if (const std::string* encoding = find_header(head.headers, "content-encoding"); encoding && *encoding != "identity") {
    return RelayRefusal{415, "unsupported_encoding", "compressed request body is not supported"};
  }
  return std::nullopt;
}

void relay_handle_request(RelayRequest req, RelayState& state, RelayResponder& out, std::stop_token stop) {
  // The road is read from the front of the body; only the converted road parses all of it.
  if (req.method == "POST" && relay_detail::endpoint_of(req.target, state.token) == "responses") {
    if (auto model = request_model(req.body); model && is_claude_model(*model)) {
      ConversionTurns::Turn turn = state.conversions.take();
      Json body = parse_json_limited(req.body);
      if (body.is_object() && body.contains("model") && body["model"].is_string() &&
          is_claude_model(body["model"].get_ref<const std::string&>())) {
        relay_detail::convert_road(req, std::move(body), std::move(turn), state, out, stop);
        return;
      }
    }
  }
  forward_road(req, state, out, std::move(stop));
}

}  // namespace zevo
