#include "relay/connection.h"

#include <poll.h>

#include <sstream>
#include <stdexcept>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "relay/handler.h"
#include "relay/record.h"

namespace zevo {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

// A request head is bounded by what the reader may buffer for it.
constexpr std::uint32_t kMaxHeadBytes = 417792;
// What a connection keeps for reading heads between requests.
constexpr std::size_t kConnectionBuffer = 4096;

// Waits without limit until the client sends something or goes away.
bool wait_for_request(ClientStream& stream) {
  pollfd p{stream.native_handle(), POLLIN, 0};
  while (true) {
    int r = ::poll(&p, 1, -1);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// Writes the relay's answers to one connection.
class SocketResponder : public RelayResponder, private ChunkSink {
 public:
  SocketResponder(ClientStream& socket, unsigned version, bool keep_alive, bool head_request)
      : socket_(socket), version_(version), keep_alive_(keep_alive), head_request_(head_request) {}

  // False once a write failed or the answer's end is the connection's end.
  bool reusable() const { return !failure_ && keep_alive_; }
  // The answer will say that the connection ends with it.
  void close_after() { keep_alive_ = false; }

  std::optional<std::string> client_failure() const override {
    if (!failure_) return std::nullopt;
    return std::string(failure_ == boost::beast::error::timeout ? kClientStoppedReading : kClientLeft);
  }

  void send_plain(unsigned status, std::string_view content_type, std::string body) override {
    http::response<http::string_body> res{static_cast<http::status>(status), version_};
    res.set(http::field::content_type, content_type);
    res.keep_alive(keep_alive_);
    res.body() = std::move(body);
    res.prepare_payload();
    error_code ec;
    if (head_request_) {
      http::response_serializer<http::string_body> sr{res};
      http::write_header(socket_, sr, ec);
    } else {
      http::write(socket_, res, ec);
    }
    failure_ = ec;
  }

  ChunkSink& begin_stream(unsigned status, std::string_view content_type) override {
    http::response<http::empty_body> res{static_cast<http::status>(status), version_};
    res.set(http::field::content_type, content_type);
    res.set(http::field::cache_control, "no-cache");
    no_body_ = head_request_ || status / 100 == 1 || status == 204 || status == 304;
    // Without chunks (HTTP/1.0) the body ends with the connection.
    chunked_ = !no_body_ && version_ >= 11;
    if (!no_body_ && !chunked_) keep_alive_ = false;
    res.keep_alive(keep_alive_);
    if (chunked_) res.chunked(true);
    // The head waits for the body's first piece (or its end): one write, one packet.
    std::ostringstream head;
    head << res.base();
    head_ = head.str();
    return *this;
  }

  void end_stream() override {
    if (failure_) return;
    error_code ec;
    if (chunked_) {
      net::write(socket_, boost::beast::buffers_cat(net::buffer(head_), http::make_chunk_last()), ec);
    } else {
      net::write(socket_, net::buffer(head_), ec);
    }
    head_.clear();
    failure_ = ec;
  }

  void break_stream() override {
    keep_alive_ = false;
    if (failure_ || head_.empty()) return;
    error_code ec;
    net::write(socket_, net::buffer(head_), ec);
    head_.clear();
    failure_ = ec;
  }

 private:
  bool send(std::string chunk) override {
    if (failure_) return false;
    if (no_body_ || chunk.empty()) return true;
    error_code ec;
    if (chunked_) {
      net::write(socket_, boost::beast::buffers_cat(net::buffer(head_), http::make_chunk(net::buffer(chunk))), ec);
    } else {
      net::write(socket_, boost::beast::buffers_cat(net::buffer(head_), net::buffer(chunk)), ec);
    }
    head_.clear();
    failure_ = ec;
    return !failure_;
  }

  ClientStream& socket_;
  unsigned version_;
  bool keep_alive_;
  bool head_request_;
  error_code failure_;  // of the write that failed; writes stop after it
  bool chunked_ = false;
  bool no_body_ = false;
  std::string head_;  // a streamed answer's head, not yet written
};

RelayRequest head_of(const http::request<http::string_body>& msg) {
  RelayRequest req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  for (const auto& field : msg) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return req;
}

bool has_body(const http::request_parser<http::string_body>& parser) {
  return parser.chunked() || parser.content_length().value_or(0) > 0;
}

// Beast throws std::length_error for a field of 64 KiB or more, which it
// cannot store; that is a head (or trailer) too large, like one past the limit.
template <class Read>
error_code read_fields(Read&& read) {
  error_code ec;
  try {
    read(ec);
  } catch (const std::length_error&) {
    ec = http::error::header_limit;
  }
  return ec;
}

// A body of known length is read straight into its string, in reads as large
// as what is missing; a chunked one goes through the parser.
error_code read_body(ClientStream& stream, boost::beast::flat_buffer& buffer,
                     http::request_parser<http::string_body>& parser, std::string& body) {
  if (parser.chunked() || !parser.content_length()) {
    error_code ec = read_fields([&](error_code& e) { http::read(stream, buffer, parser, e); });
    if (!ec) body = std::move(parser.get().body());
    return ec;
  }
  auto size = static_cast<std::size_t>(*parser.content_length());
  error_code ec;
  // The reads fill the string; zeroing megabytes first would only cost time.
  body.resize_and_overwrite(size, [&](char* data, std::size_t) {
    std::size_t have = net::buffer_copy(net::buffer(data, size), buffer.data());
    buffer.consume(have);
    while (have < size && !ec) have += stream.read_some(net::buffer(data + have, size - have), ec);
    return have;
  });
  return ec;
}

// "Expect: 100-continue": the client waits for leave before it sends its body.
bool expects_continue(const http::request<http::string_body>& msg) {
  return msg.version() >= 11 && boost::beast::iequals(msg[http::field::expect], "100-continue");
}

bool send_continue(ClientStream& stream) {
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  error_code ec;
  net::write(stream, net::buffer(kContinue), ec);
  return !ec;
}

void refuse_fields(ClientStream& socket, const http::request_parser<http::string_body>& parser) {
  SocketResponder out(socket, parser.get().version(), false, parser.get().method() == http::verb::head);
  send_relay_error(out, 431, "too_large", "request header fields too large");
}

}  // namespace

void serve_relay_connection(ClientStream& stream, RelayState& state, const RelayTimeouts& timeouts,
                            ConnectionWatch& watch, std::stop_token stop) {
  boost::beast::flat_buffer buffer;
  buffer.reserve(kConnectionBuffer);  // a usual head in one read
  // A fresh connection's first request must come within the head time-out;
  // later ones may wait as long as the client likes.
  stream.set_deadline(std::chrono::steady_clock::now() + timeouts.head);
  for (bool first = true; !stop.stop_requested(); first = false) {
    if (!first) {
      if (!watch.set_waiting(true)) return;
      if (buffer.size() == 0 && !wait_for_request(stream)) return;
      stream.set_deadline(std::chrono::steady_clock::now() + timeouts.head);
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeadBytes);
    parser.body_limit(boost::none);
    error_code ec = read_fields([&](error_code& e) { http::read_header(stream, buffer, parser, e); });
    if (ec == http::error::header_limit) refuse_fields(stream, parser);
    if (ec || !watch.set_waiting(false)) return;
    // From here on each read and write may wait one stall for the client.
    stream.set_deadline(std::nullopt);

    RelayRequest request = head_of(parser.get());
    SocketResponder out(stream, parser.get().version(), parser.get().keep_alive(), request.method == "HEAD");
    if (auto refusal = check_relay_head(request, state.token)) {
      // A stranger gets its answer and nothing more: it may not hold the
      // connection with a stream of further requests.
      out.close_after();
      send_relay_error(out, refusal->status, refusal->kind, refusal->message);
      return;
    }
    bool too_large = parser.content_length().value_or(0) > kMaxRelayBody;
    if (!too_large && has_body(parser) && expects_continue(parser.get()) && !send_continue(stream)) return;
    if (!too_large) {
      parser.body_limit(kMaxRelayBody);
      ec = read_body(stream, buffer, parser, request.body);
    }
    if (ec == http::error::header_limit) {
      refuse_fields(stream, parser);
      return;
    }
    if (ec == boost::beast::error::timeout) return;  // the client stopped sending its body
    if (too_large || ec) {
      out.close_after();
      send_relay_error(out, 413, "too_large", "request too large");
      return;
    }
    relay_handle_request(std::move(request), state, out, stop);
    if (!out.reusable()) return;
    if (buffer.size() == 0 && buffer.capacity() > kConnectionBuffer) {
      buffer.shrink_to_fit();  // a large head once does not stay with the connection
      buffer.reserve(kConnectionBuffer);
    }
  }
}

}  // namespace zevo
