// What the status page and the header show about the service: the per-model
// snapshot of the status document, the site's announcements and the line latency.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "modelstatus/status_lite.h"

namespace zevo {

class HttpClient;

// The vendor family of a model id ("OpenAI", "Anthropic", ..., "其他").
std::string_view model_vendor(std::string_view id);

// {"checked_at", "next_check_at", "stale", "models": [rows]} of a status
// document whose parsed map is given.
Json status_snapshot(std::string_view text, const StatusMap& map, std::int64_t now);

// GET {origin}/api/status: the first 30 announcements, or
// "公告读不到，看看网络" / "公告读不到".
Result<Json> announcements_from(const std::string& origin);

// Milliseconds until the answer's headers arrived; none on a transport
// failure or a status of 500 and above.
std::optional<std::uint64_t> probe_once(const HttpClient& client, const std::string& url);
// An untimed warm-up, then the lower of two timed probes of {origin}/api/setup.
std::optional<std::uint64_t> probe_line_latency(const HttpClient& client, const std::string& origin);

}  // namespace zevo
