// Backups of Codex's files (config.toml, auth.json, .env, managed_config.toml)
// and their restore. A backup is a private folder (0700) of byte-for-byte
// copies (0600) and a manifest.json {made_at, reason, present}. "first" is
// made once, before the app's first change, and never replaced; the others
// are named by local time "%Y%m%d-%H%M%S", with "-2", "-3"... when taken.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace zevo {

inline constexpr std::array<std::string_view, 4> kCodexFiles = {"config.toml", "auth.json", ".env",
                                                                "managed_config.toml"};

// Makes "first" when it is missing, then a new dated backup; answers the dated folder.
Result<std::filesystem::path> new_codex_backup(const std::filesystem::path& home,
                                               const std::filesystem::path& backups, std::string_view reason);

// Copies the Codex files that exist into dest and writes its manifest.
Status backup_codex_config(const std::filesystem::path& home, const std::filesystem::path& dest,
                           std::string_view reason);

// Puts back the files the backup holds and removes the app's traces from the
// files it did not hold. A manifest that names anything but Codex's own files
// is refused before anything is touched.
Status restore_codex_backup(const std::filesystem::path& home, const std::filesystem::path& dir);

// "first", or a dated name "YYYYMMDD-HHMMSS" with an optional "-N": the only
// backup ids a page may name (anything else could leave the backups folder).
bool is_valid_backup_id(std::string_view id);

}  // namespace zevo
