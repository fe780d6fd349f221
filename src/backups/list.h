// Listing one tool's backups for the page: each folder with a readable
// manifest.json is one entry {id, first, at, reason}, newest first.
#pragma once

#include <filesystem>
#include <optional>

#include "core/json.h"

namespace zevo {

inline constexpr std::size_t kMaxListedBackups = 30;

// The entry for one listed folder; none when it is no readable backup.
std::optional<Json> backup_entry(const std::filesystem::path& dir);

// At most 30 entries, newest "made_at" first; folders are taken in name
// order first, so entries with the same time come out the same everywhere.
// An unreadable folder lists nothing.
Json list_tool_backups(const std::filesystem::path& folder);

}  // namespace zevo
