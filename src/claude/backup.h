// Backups of Claude Code's settings.json and their restore. Each backup is a
// private folder with a copy of settings.json (when there was one) and a
// manifest.json {made_at, reason, had_settings}. "first" holds the state
// before the app first changed anything and is never replaced.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace zevo {

// Makes "first" when it is missing, then a new dated backup; answers the dated folder.
Result<std::filesystem::path> new_claude_backup(const std::filesystem::path& home,
                                                const std::filesystem::path& backups, std::string_view reason);

// Copies settings.json (when it is a file) into dest and writes the manifest.
Status backup_claude_settings(const std::filesystem::path& dest, const std::filesystem::path& home,
                              std::string_view reason);

// Puts back the backup's model and ANTHROPIC_* environment, keeping every
// other setting; removes settings.json when nothing of it is left.
Status restore_claude_backup(const std::filesystem::path& home, const std::filesystem::path& dir);

}  // namespace zevo
