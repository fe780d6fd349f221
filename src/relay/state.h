// RelayState: what the running relay's listener, connections and requests
// share, and the small pieces every relay answer is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>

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

// Places for requests being converted: reading a long conversation and
// writing its Messages text is all CPU and fresh memory. Past one a core,
// conversions would only slow one another down (fifty 2 MB requests at once
// took half as much CPU again each, their page faults waiting on one
// another); within that, each waits for no more than its own conversion, and
// each of malloc's arenas serves about one at a time, so the next one reuses
// the heap the last one let go.
class ConversionTurns {
 public:
  // Holds a place until end() or its destruction.
  class Turn {
   public:
    explicit Turn(ConversionTurns& turns) : turns_(&turns) { turns.free_.acquire(); }
    Turn(Turn&& other) noexcept : turns_(std::exchange(other.turns_, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn() { end(); }
    void end() {
      if (turns_) std::exchange(turns_, nullptr)->free_.release();
    }

   private:
    ConversionTurns* turns_;
  };

  // As many places as the machine has cores.
  ConversionTurns();
  Turn take() { return Turn(*this); }
  std::ptrdiff_t places() const { return places_; }

 private:
  std::ptrdiff_t places_;
  std::counting_semaphore<> free_;
};

struct RelayState {
  RelayState(std::string token, std::uint16_t port, HttpClient upstream, RelayBases bases);

  const std::string token;
  const std::uint16_t port;
  const HttpClient upstream_client;
  const std::shared_ptr<RecordRing> records;
  Locked<RelayBases> bases;
  ConversionTurns conversions;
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
