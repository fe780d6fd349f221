// RelayState: what the running relay's listener, connections and requests
// share, and the small pieces every relay answer is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/locked.h"
#include "net/http_client.h"
#include "relay/record.h"

namespace zevo {

// Where requests go: openai_base for forwarded requests ("https://host/v1"),
// anthropic_base (an origin) for the Messages endpoint.
struct RelayBases {
  std::string openai_base;
  std::string anthropic_base;
};

struct RelayState {
  RelayState(std::string token, std::uint16_t port, HttpClient upstream, RelayBases bases);

  const std::string token;
  const std::uint16_t port;
  const HttpClient upstream_client;
  const std::shared_ptr<RecordRing> records;
  Locked<RelayBases> bases;
  // Requests are converted one at a time: reading a long conversation and
  // writing its Messages text is all CPU and fresh memory. Fifty 2 MB
  // requests converted at once took half as much CPU again each (their page
  // faults wait on one another); one after the other, each reuses the heap
  // the last one let go.
  std::mutex conversion;
};

// The relay's upstream client: connect 15 s, 600 s without data at most, no total
// limit; connections are kept for the next turn.
HttpClient relay_http_client();
// The user agent the relay sends when the caller sent none.
inline constexpr std::string_view kRelayUserAgent = "ZevoDesktop/" ZEVO_VERSION;

// n bytes of the system's secure random source as 2n lower-case hex digits;
// none when that source cannot be used.
std::optional<std::string> random_hex(std::size_t n);

// {"error":{"message","type","code"}} with type and code both kind; compact, UTF-8 unescaped.
std::string relay_error_body(std::string_view kind, std::string_view message);
// status when it lies in 100..999, else 502.
unsigned relay_error_status(unsigned status);

// "超时", "网络连不上", or for any other failure the client's own text, cut to
// 120 characters.
std::string upstream_error_text(const TransportFailure& failure);

}  // namespace zevo
