// The public status-lite document: per-model health of the last round of
// checks, turned into one ModelStatus per model id.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace zevo {

enum class StatusLevel { ok, slow, down, unknown };

// "ok", "slow", "down", "unknown".
std::string_view status_level_word(StatusLevel level);
// Exact, case-sensitive mapping of the document's status words.
StatusLevel status_level(std::string_view word);

struct ModelStatus {
  StatusLevel state = StatusLevel::unknown;
  std::optional<std::uint64_t> first_token_ms;
  std::optional<double> availability_pct;  // within 0..100 when present
  std::optional<std::uint32_t> availability_checks;
};

using StatusMap = std::map<std::string, ModelStatus, std::less<>>;

// Entries older than this (seconds) are reported as unknown.
inline constexpr std::int64_t kStatusMaxAge = 4200;

// The model statuses of a status-lite text at Unix time now; none when the
// text is not JSON, its "schema" is not the integer 1 or "models" is not an array.
std::optional<StatusMap> parse_status_lite(std::string_view text, std::int64_t now);

// {"state", "first_token_ms", "availability_pct", "availability_checks"}, nulls kept.
Json model_status_to_json(const ModelStatus& status);

// Unix seconds of a JSON date-time text; none for anything else.
std::optional<std::int64_t> json_time(const Json& value);

// True when the document is older than kStatusMaxAge at now (checked arithmetic).
bool status_too_old(std::int64_t checked_at, std::int64_t now);

}  // namespace zevo
