// Asking the service with a user's key: which models the key may use, and
// whether one model answers a short prompt (OpenAI Responses or Anthropic
// Messages format). A failure is a CallFailure; classify_test_failure turns it
// into the connection status the page shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex/link_status.h"
#include "net/http_client.h"
#include "net/http_failure.h"

namespace zevo {

struct Rules;

inline constexpr std::string_view kTestPrompt = "只回复两个字：收到";

// GET {base}/models: the ids in the service's order.
std::expected<std::vector<std::string>, CallFailure> fetch_model_ids(std::string_view base, std::string_view key);
// POST {base}/responses: the reply text, cut to 40 characters.
std::expected<std::string, CallFailure> test_responses_api(std::string_view base, std::string_view key,
                                                           std::string_view model);
// POST {base}/v1/messages: the reply text, cut to 40 characters.
std::expected<std::string, CallFailure> test_messages_api(std::string_view base, std::string_view key,
                                                          std::string_view model);

// Sends once, and once more 600 ms later when no connection was made (refused,
// unresolvable, or the connect time-out). A time-out of a connected call is final.
HttpResult send_with_connect_retry(const HttpClient& client, const HttpRequest& request);
// How many such second sends this process made; the diagnostics show it.
extern std::atomic<std::uint32_t> connect_retry_count;

// The first 160 characters of a body, control characters left out and bytes
// that are not UTF-8 replaced by U+FFFD.
std::string body_excerpt(std::string_view body);

// The connection status of a failed test: the rules' error table first, then
// the failure's kind; an offline failure asks whether the site still answers.
LinkStatus classify_test_failure(const Rules& rules, const CallFailure& failure);

// The connection status of a failure. means: the word of the rules' error
// table for the failure's text, if any; site_ok: asked only for offline
// failures, whether the service's site still answers.
LinkStatus link_status_of_failure(const std::optional<std::string>& means, const CallFailure& failure,
                                  const std::function<bool()>& site_ok);
// Whether GET {origin}/api/status gets an answer below 500 within 8 s.
bool site_answers(const std::string& origin);

}  // namespace zevo
