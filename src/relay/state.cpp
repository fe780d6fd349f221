/*
 * Builds what the relay's requests share and the small texts its answers are made of. A RelayState
 * takes its token, port, client and bases at construction and makes its own record ring. The error
 * helpers turn a failed upstream call into a valid status, a JSON body and a readable sentence.
 */
#include "relay/state.h"

#include <sodium.h>

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace zevo {

// hardware_concurrency() may answer 0 when the count is unknown; without the floor of 1 the first
// take() would wait forever. places_ is declared before free_, so it is ready when free_ reads it.
ConversionTurns::ConversionTurns()
    : places_(std::max<std::ptrdiff_t>(1, std::thread::hardware_concurrency())), free_(places_) {}

RelayState::RelayState(std::string token_, std::uint16_t port_, HttpClient upstream, RelayBases bases_)
    : token(std::move(token_)),
      port(port_),
      upstream_client(std::move(upstream)),
      records(std::make_shared<RecordRing>()),
      bases(std::move(bases_)) {}

HttpClient relay_http_client() {
  using namespace std::chrono_literals;
  return HttpClient(HttpTimeouts{15s, std::nullopt, 600s}, Connections::kept);
}

std::optional<std::string> random_hex(std::size_t n) {
  // The token guards the relay; without a real random source there is no token.
  if (sodium_init() < 0) return std::nullopt;
  std::string bytes(n, '\0');
  randombytes_buf(bytes.data(), n);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  // Read as unsigned so that the shift cannot yield a negative index: 0xAF gives 10 and 15,
  // written "af".
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

std::string relay_error_body(std::string_view kind, std::string_view message) {
  Json inner = Json::object();
  inner["message"] = std::string(message);
  inner["type"] = std::string(kind);
  inner["code"] = std::string(kind);
  Json body = Json::object();
  body["error"] = std::move(inner);
  // With the replace handler, bad UTF-8 in message becomes U+FFFD; the default handler would
  // throw.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

unsigned relay_error_status(unsigned status) { return status >= 100 && status <= 999 ? status : 502; }

std::string upstream_error_text(const TransportFailure& failure) {
  switch (failure.kind) {
    case TransportError::Timeout: return "超时";
    case TransportError::Connect: return "网络连不上";
    case TransportError::TooLarge: return "回答太大";
    case TransportError::Cancelled: return "请求被取消";
    case TransportError::Other: break;
  }
  // A broken connection, a proxy's refusal: the user sees curl's words for it.
  const std::string text = lossy_utf8(failure.detail);
  return is_blank(text) ? "请求失败" : first_chars(text, 120);
}

}  // namespace zevo
