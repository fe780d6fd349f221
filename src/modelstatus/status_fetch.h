// Fetching the public status-lite document: one in-memory copy reused for
// 300 s (10 s when the user forces a refresh), conditional requests with
// If-None-Match, and the per-model status objects the lists show.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "modelstatus/status_lite.h"

namespace zevo {

// The cache of one status address. Never reports an error: a failed attempt
// keeps the previous text and still restarts the period.
class StatusLiteSource {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit StatusLiteSource(std::string url, Clock clock = &std::chrono::steady_clock::now);

  // The document text, fetched only when the copy is stale.
  std::optional<std::string> fetch(std::string_view version, bool force);

 private:
  struct Entry {
    std::optional<std::string> etag;
    std::optional<std::string> text;
    std::chrono::steady_clock::time_point fetched_at;
  };

  std::string url_;
  Clock clock_;
  std::mutex mutex_;
  std::optional<Entry> entry_;  // none until the first attempt finished
};

// The built-in address of the status document.
std::string status_lite_url();

// The document from the developer file (ZEVO_DEV_STATUS_FILE) or the
// process-wide source; a text is merged into the status rounds before it is returned.
std::optional<std::string> fetch_status_lite(std::string_view version, bool force);

// {id: ModelStatus JSON} for the ids the map reports, in the ids' order;
// unknown entries without a percentage are left out.
Json status_map_json(const std::vector<std::string>& ids, const StatusMap& map);
// status_map_json of the current document; an empty object without one.
Json model_status_map(const std::vector<std::string>& ids);

// The models a one-click setup should not pick now (persistent_down_models).
std::vector<std::string> model_status_for_setup(std::string_view version);

// Current Unix time in whole seconds.
std::int64_t unix_now();

}  // namespace zevo
