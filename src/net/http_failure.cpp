#include "net/http_failure.h"

#include <algorithm>
#include <array>

namespace zevo {

namespace {

struct OutcomeWords {
  std::string_view name;
  std::string_view title;
};

constexpr std::array<OutcomeWords, 6> kOutcomes{{
    {"offline", "Offline"},
    {"key_invalid", "KeyInvalid"},
    {"no_balance", "NoBalance"},
    {"server", "Server"},
    {"no_model", "NoModel"},
    {"other", "Other"},
}};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string_view key_test_outcome_name(KeyTestOutcome outcome) {
  return kOutcomes[static_cast<std::size_t>(outcome)].name;
}

std::string_view key_test_outcome_title(KeyTestOutcome outcome) {
  return kOutcomes[static_cast<std::size_t>(outcome)].title;
}

CallFailure network_error_text(TransportError error) {
  std::string_view detail = "请求失败";
  if (error == TransportError::Timeout) detail = "超时";
  if (error == TransportError::Connect) detail = "连不上";
  return {KeyTestOutcome::Offline, std::string("网络：").append(detail)};
}

KeyTestOutcome classify_http_error(long status, std::string_view body) {
  const std::string text = ascii_lower(body);
  const auto has = [&](std::string_view word) { return text.find(word) != std::string::npos; };
  if (has("insufficient") || has("额度不足") || has("余额不足") || has("quota is not enough")) {
    return KeyTestOutcome::NoBalance;
  }
  if (status == 401) return KeyTestOutcome::KeyInvalid;
  if (status == 402) return KeyTestOutcome::NoBalance;
  if (status == 403) return has("quota") || has("额度") ? KeyTestOutcome::NoBalance : KeyTestOutcome::KeyInvalid;
  if (status < 500) return KeyTestOutcome::Other;
  return KeyTestOutcome::Server;
}

}  // namespace zevo
