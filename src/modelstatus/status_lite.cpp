/*
 * Reads a status-lite text into a map from model id to status and writes a status back as JSON. A
 * wrong document shape rejects the text, a bad entry is skipped, and a bad field only leaves its
 * own value unset. Freshness is decided before an entry's values are read, so an old entry keeps
 * its id but loses its data.
 */
#include "modelstatus/status_lite.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "core/json_limited.h"
#include "core/rfc3339.h"
#include "net/json_fields.h"

namespace zevo {

std::string_view status_level_word(StatusLevel level) {
  switch (level) {
    case StatusLevel::ok: return "ok";
    case StatusLevel::slow: return "slow";
    case StatusLevel::down: return "down";
    // Leaves the switch so that the final return also covers a value outside the enum.
    case StatusLevel::unknown: break;
  }
  return "unknown";
}

StatusLevel status_level(std::string_view word) {
  if (word == "operational") return StatusLevel::ok;
  if (word == "degraded" || word == "partial") return StatusLevel::slow;
  if (word == "outage" || word == "timeout" || word == "disabled") return StatusLevel::down;
  return StatusLevel::unknown;
}

std::optional<std::int64_t> json_time(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return parse_rfc3339(value.get_ref<const std::string&>());
}

bool status_too_old(std::int64_t checked_at, std::int64_t now) {
  std::int64_t age = 0;
  // The difference overflows only when the times are extremely far apart, so their order alone
  // decides: a far past time is too old, a far future one is not.
  if (__builtin_sub_overflow(now, checked_at, &age)) return checked_at < now;
  // An age of exactly 4200 is still fresh, and a time ahead of now gives a negative age and
  // passes.
  return age > kStatusMaxAge;
}

namespace {

std::optional<std::uint64_t> non_negative_integer(const Json& v) {
  // The parser stores non-negative literals as unsigned; the signed branch serves values built in
  // code. Fractions such as 12.5 give none.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

ModelStatus entry_status(const Json& entry) {
  ModelStatus s;
  const Json& status = json_member(entry, "status");
  if (status.is_string()) s.state = status_level(status.get_ref<const std::string&>());
  s.first_token_ms = non_negative_integer(json_member(entry, "first_token_ms"));
  const Json& pct = json_member(entry, "availability_pct");
  if (pct.is_number()) {
    double v = pct.get<double>();
    // A percentage outside the range is dropped, not clamped.
    if (v >= 0.0 && v <= 100.0) s.availability_pct = v;
  }
  if (auto checks = non_negative_integer(json_member(entry, "availability_checks"))) {
    // Counts too large for 32 bits are capped: 5000000000 becomes 4294967295.
    s.availability_checks = static_cast<std::uint32_t>(std::min<std::uint64_t>(*checks, std::numeric_limits<std::uint32_t>::max()));
  }
  return s;
}

}  // namespace

std::optional<StatusMap> parse_status_lite(std::string_view text, std::int64_t now) {
  Json doc = parse_json_limited(text);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const Json& schema = json_member(doc, "schema");
  if (!schema.is_number_integer() || schema.get<std::int64_t>() != 1) return std::nullopt;
  const Json& models = json_member(doc, "models");
  if (!models.is_array()) return std::nullopt;
  const std::optional<std::int64_t> doc_time = json_time(json_member(doc, "checked_at"));
  StatusMap map;
  for (const Json& entry : models) {
    if (!entry.is_object()) continue;
    const Json& id = json_member(entry, "id");
    if (!id.is_string()) continue;
    const auto& name = id.get_ref<const std::string&>();
    // The limit is in bytes, so an id with multi-byte characters reaches it sooner.
    if (name.empty() || name.size() > 80) continue;
    // The document's time wins when it parses; an entry's own time is used only without it.
    std::optional<std::int64_t> t = doc_time ? doc_time : json_time(json_member(entry, "checked_at"));
    // With no time at all the entry counts as old. Assignment lets a later entry with the same id
    // replace the earlier one, even with an unknown status.
    map[name] = (!t || status_too_old(*t, now)) ? ModelStatus{} : entry_status(entry);
  }
  return map;
}

Json model_status_to_json(const ModelStatus& s) {
  Json j = Json::object();
  j["state"] = status_level_word(s.state);
  j["first_token_ms"] = s.first_token_ms ? Json(*s.first_token_ms) : Json(nullptr);
  j["availability_pct"] = s.availability_pct ? Json(*s.availability_pct) : Json(nullptr);
  j["availability_checks"] = s.availability_checks ? Json(*s.availability_checks) : Json(nullptr);
  return j;
}

}  // namespace zevo
