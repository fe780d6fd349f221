// How a failed call reaches the user: one of six outcomes and a short text.
#pragma once

#include <string>
#include <string_view>

#include "net/http_client.h"

namespace zevo {

// The kind of a failed key or model test, in this order.
enum class KeyTestOutcome { Offline, KeyInvalid, NoBalance, Server, NoModel, Other };

// "offline", "key_invalid", "no_balance", "server", "no_model", "other".
std::string_view key_test_outcome_name(KeyTestOutcome outcome);
// "Offline", "KeyInvalid", ... : the form the model list puts into its error text.
std::string_view key_test_outcome_title(KeyTestOutcome outcome);

// A failed call: its outcome and the text for the user and the log.
struct CallFailure {
  KeyTestOutcome outcome;
  std::string text;
  bool operator==(const CallFailure&) const = default;
};

// (offline, "网络：超时" | "网络：连不上" | "网络：请求失败").
CallFailure network_error_text(TransportError error);

// The outcome of an answer outside 2xx, from its status and body.
KeyTestOutcome classify_http_error(long status, std::string_view body);

}  // namespace zevo
