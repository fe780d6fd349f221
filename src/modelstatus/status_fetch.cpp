/*
 * Fetches the status document through a cache with conditional requests and turns it into the
 * per-model answers callers need. Each text obtained, cached or new, is merged into the status
 * rounds before it is parsed, so the setup choice sees the latest round. Without a usable document
 * the answers are empty rather than errors.
 */
#include "modelstatus/status_fetch.h"


#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/switches.h"
#include "core/build_settings.h"
#include "core/file_read.h"
#include "modelstatus/rounds.h"
#include "net/http_client.h"

namespace zevo {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxStatusBytes = 262'144;

// Accepts tabs and printable ASCII only, which keeps line breaks and non-ASCII bytes out of the
// If-None-Match header that repeats the value.
bool plain_header_value(std::string_view v) {
  for (unsigned char c : v) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}


}  // namespace

StatusLiteSource::StatusLiteSource(std::string url, Clock clock) : url_(std::move(url)), clock_(std::move(clock)) {}

// The mutex covers only the copying of entry_, not the request, so a slow server does not block a
// caller whose copy is fresh. Callers that find it stale together each send a request, and the
// last to finish sets the entry.
std::optional<std::string> StatusLiteSource::fetch(std::string_view version, bool force) {
  std::optional<Entry> previous;
  {
    std::lock_guard lock(mutex_);
    previous = entry_;
  }
  if (previous) {
    const auto age = clock_() - previous->fetched_at;
    // The text may be none here: a failed first attempt is remembered for the same period.
    if (age < 300s && (!force || age <= 10s)) return previous->text;
  }

  HttpRequest req;
  req.url = url_;
  req.max_body = kMaxStatusBytes;
  req.headers = {{"User-Agent", fmt::format("ZevoDesktop/{}", version)}};
  if (previous && previous->etag) req.headers.emplace_back("If-None-Match", *previous->etag);
  HttpResult r = HttpClient(HttpTimeouts{10s, 5s, std::nullopt}).send(req);

  // Starts from the old tag and text, so a 304 or a failure keeps both.
  Entry next{previous ? previous->etag : std::nullopt, previous ? previous->text : std::nullopt, {}};
  if (r && r->ok()) {
    auto etag = r->header("ETag");
    // Tag and text are replaced together; an unusable new tag clears the old one, which belonged
    // to the previous text.
    next.etag = etag && plain_header_value(*etag) ? etag : std::nullopt;
    next.text = std::move(r->body);
  }
  // Read after the request, so the period runs from the end of the attempt.
  next.fetched_at = clock_();
  std::lock_guard lock(mutex_);
  entry_ = next;
  return next.text;
}

std::string status_lite_url() { return fmt::format("https://status.{}/status-lite.json", kServiceDomain); }

std::optional<std::string> fetch_status_lite(std::string_view version, bool force) {
  static StatusLiteSource source(status_lite_url());
  std::optional<std::string> text;
  if (auto file = dev_env("ZEVO_DEV_STATUS_FILE")) {
    text = read_file_or_none(*file);
  } else {
    text = source.fetch(version, force);
  }
  if (text) merge_status_rounds(*text);
  return text;
}

Json status_map_json(const std::vector<std::string>& ids, const StatusMap& map) {
  Json out = Json::object();
  for (const std::string& id : ids) {
    auto it = map.find(id);
    if (it == map.end() || out.contains(id)) continue;
    // An unknown state is still worth showing when it comes with a percentage.
    if (it->second.state == StatusLevel::unknown && !it->second.availability_pct) continue;
    out[id] = model_status_to_json(it->second);
  }
  return out;
}

Json model_status_map(const std::vector<std::string>& ids) {
  const std::int64_t now = unix_now();
  auto text = fetch_status_lite(kAppVersion, false);
  auto map = text ? parse_status_lite(*text, now) : std::nullopt;
  return status_map_json(ids, map.value_or(StatusMap{}));
}

std::vector<std::string> model_status_for_setup(std::string_view version) {
  const std::int64_t now = unix_now();
  auto text = fetch_status_lite(version, false);
  auto map = text ? parse_status_lite(*text, now) : std::nullopt;
  if (!map) return {};
  // The snapshot must follow the fetch, which merges the round just read.
  return persistent_down_models(*map, status_rounds_snapshot());
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace zevo
