// relay_handle_request: one request to the local relay, refused, converted to
// the service's Messages endpoint, or forwarded unchanged.
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "relay/reply.h"
#include "relay/state.h"

namespace zevo {

struct RelayRequest {
  std::string method;
  std::string target;   // as received: path and query, not decoded
  HttpHeaders headers;  // names as received, in order
  std::string body;
};

inline constexpr std::size_t kMaxRelayBody = std::size_t{128} << 20;
// The longest header value the server's HTTP layer can hold (it keeps field
// lengths in 16 bits).
inline constexpr std::size_t kMaxRelayHeaderValue = 65533;

// Where the answer goes: the server writes it to the client's connection.
class RelayResponder {
 public:
  virtual ~RelayResponder() = default;
  // A whole answer with a known length.
  virtual void send_plain(unsigned status, std::string_view content_type, std::string body) = 0;
  // The head of a streamed answer ("content-type" and "cache-control: no-cache");
  // the body goes through the sink until end_stream.
  virtual ChunkSink& begin_stream(unsigned status, std::string_view content_type) = 0;
  virtual void end_stream() = 0;
  // Ends a streamed answer whose body broke off: the connection closes
  // without the body's end, so the client sees that it is incomplete.
  virtual void break_stream() = 0;
  // Why the answer did not reach the client, once a write to it failed: the
  // text the request's record keeps. None while every write went through.
  virtual std::optional<std::string> client_failure() const { return std::nullopt; }
};

// The relay's JSON error answer.
void send_relay_error(RelayResponder& out, unsigned status, std::string_view kind, std::string_view message);

struct RelayRefusal {
  unsigned status;
  std::string kind;
  std::string message;
};

// The checks made on the head, before the body is read: a browser page
// ("origin"), the token path "/{token}/v1/" with no steering segments, and a
// compressed body. None when the request may go on.
std::optional<RelayRefusal> check_relay_head(const RelayRequest& head, std::string_view token);

// Answers a request whose head passed check_relay_head and whose body is read.
// stop ends waits on the service early (the server is closing). The request is
// taken whole: its body moves on, it is not copied.
void relay_handle_request(RelayRequest request, RelayState& state, RelayResponder& out, std::stop_token stop = {});

// Pieces of the handler shared by its two roads.
namespace relay_detail {
// First header of that name (any case).
const std::string* find_header(const HttpHeaders& headers, std::string_view name);
// The part of the target after "/{token}/v1/", without the query.
std::string endpoint_of(std::string_view target, std::string_view token);
// body: the request's parsed body, taken apart by the conversion; the
// request's body text is let go. turn holds a place of state.conversions and
// is let go once the Messages text is written.
void convert_road(RelayRequest& request, Json body, ConversionTurns::Turn turn, RelayState& state,
                  RelayResponder& out, std::stop_token stop);
}  // namespace relay_detail

}  // namespace zevo
