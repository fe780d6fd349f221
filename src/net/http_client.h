// The app's HTTP client (libcurl underneath). Every call has explicit
// time-outs and the app's user agent; a call answers the whole response or a
// TransportError, which net/http_failure.h turns into the user's text.
// Small fetches built on it: net/http_fetch.h.
//
//   auto r = http_client(std::chrono::seconds(20)).get(url, {{"Authorization", "Bearer " + key}});
//   if (!r) return network_error_text(r.error());
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zevo {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// "ZevoApiDesktop/{version} (macOS)".
const std::string& user_agent();

struct HttpTimeouts {
  std::chrono::milliseconds connect{std::chrono::seconds(10)};
  std::optional<std::chrono::milliseconds> total;  // none: the whole call may take any time
  std::optional<std::chrono::milliseconds> idle;   // longest wait for the next body bytes
};

enum class TransportError {
  Timeout,    // a time-out, also while connecting
  Connect,    // name lookup, TCP connect or TLS handshake failed
  TooLarge,   // the body passed the request's max_body
  Cancelled,  // a callback or the stop token ended the call
  Other,      // anything else: a broken connection, no answer, a bad answer, no client
};

// A failed call: its kind and the client's own error text (may be empty).
// Converts to and from its kind, so callers may compare and switch on it.
struct TransportFailure {
  TransportFailure(TransportError k, std::string text = {}) : kind(k), detail(std::move(text)) {}
  operator TransportError() const { return kind; }
  TransportError kind;
  std::string detail;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;                     // sent for methods other than GET and HEAD
  std::optional<std::size_t> max_body;  // reading stops with TooLarge past this many bytes
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final answer: names as sent, values as sent after the leading blanks
  std::string body;     // empty for a streamed call

  // First header of that name (any case), trailing blanks removed.
  std::optional<std::string> header(std::string_view name) const;
  bool ok() const { return status >= 200 && status <= 299; }
};

using HttpResult = std::expected<HttpResponse, TransportFailure>;

// A streamed call's callbacks, run on the calling thread. Returning false ends
// the call with Cancelled.
struct StreamHandlers {
  // Once, when the final answer's headers are complete, before any body bytes.
  std::function<bool(const HttpResponse& head)> on_head;
  // Body bytes as they arrive, in pieces of any size.
  std::function<bool(std::string_view bytes)> on_chunk;
  // Asked while the call runs (about once a second, more often while data
  // flows); returning false ends the call with Cancelled.
  std::function<bool()> keep_waiting = {};
};

// Whether a client keeps its connections open for its next calls.
enum class Connections {
  per_call,  // every call opens and closes its own
  kept,      // idle connections wait 300 s for the next call to the same host
};

class HttpClient {
 public:
  explicit HttpClient(HttpTimeouts timeouts, Connections connections = Connections::per_call);
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;

  HttpResult send(const HttpRequest& request) const;
  HttpResult get(std::string url, HttpHeaders headers = {}) const;
  HttpResult head(std::string url, HttpHeaders headers = {}) const;
  HttpResult post(std::string url, std::string body, HttpHeaders headers = {}) const;

  // Hands the body to the callbacks as it arrives. Ends with Cancelled when
  // stop is requested (checked at least about once a second, also while the
  // peer is silent). The result carries status and headers; its body is empty.
  HttpResult stream(const HttpRequest& request, const StreamHandlers& handlers, std::stop_token stop = {}) const;

  const HttpTimeouts& timeouts() const { return timeouts_; }

 private:
  struct Pool;  // open connections kept between calls

  HttpTimeouts timeouts_;
  std::shared_ptr<Pool> pool_;
};

// Service API and other calls: connect 10 s, the whole call at most `total`.
HttpClient http_client(std::chrono::seconds total);
// Package downloads: connect 15 s, no total limit, at most 30 s between two reads.
HttpClient download_http_client();
// The line probe's client: connect 10 s, total 10 s, one per process, idle
// connections kept for 300 s. Safe to use from several threads.
const HttpClient& probe_http_client();

}  // namespace zevo
