// The down lists of the last two rounds of status checks, kept in memory and
// in status-rounds.json, and the choice of models to avoid that they allow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modelstatus/status_lite.h"

namespace zevo {

struct Round {
  std::int64_t at = 0;
  std::optional<std::int64_t> next;
  std::vector<std::pair<std::string, std::int64_t>> down;  // (model id, its check time)
  bool operator==(const Round&) const = default;
};

struct Rounds {
  std::optional<Round> prev;
  std::optional<Round> cur;  // the newer
  bool operator==(const Rounds&) const = default;
};

// status-rounds.json: compact {"prev","cur"}; reading also takes the positional
// forms [prev, cur] and [at, next, down]. None when the text is invalid.
std::optional<Rounds> parse_rounds_file(std::string_view text);
std::string serialize_rounds(const Rounds& rounds);

// The round a status-lite text describes; none unless it has schema 1, a
// parseable "checked_at" and a "models" array.
std::optional<Round> round_from_status_text(std::string_view text);

// Ids of statuses to avoid: down and confirmed by two successive rounds, or
// at least 4 checks below 50 % availability. Sorted by bytes.
std::vector<std::string> persistent_down_models(const StatusMap& statuses, const Rounds& rounds);

// name, unless it is none or the list holds it byte for byte.
std::optional<std::string> name_if_not_listed(const std::optional<std::string>& name,
                                              const std::vector<std::string>& list);

// The stored rounds: loaded lazily from the file on the first merge, then kept
// in memory; the file is rewritten after each accepted round.
class RoundsStore {
 public:
  // Fills the file path once; later calls change nothing.
  void set_path(std::filesystem::path path);
  // Takes the round of a status-lite text when it is newer than the current one.
  void merge(std::string_view status_text);
  // A copy; both absent while nothing was loaded.
  Rounds snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> path_;
  std::optional<Rounds> rounds_;  // none: not loaded yet
};

// The process-wide store that the status fetch feeds.
RoundsStore& status_rounds();
void set_status_rounds_path(std::filesystem::path path);
void merge_status_rounds(std::string_view status_text);
Rounds status_rounds_snapshot();

}  // namespace zevo
