// Backups of the Claude desktop app's library (index, our entry, copies of
// the other entries) and their restore, which merges: entries the user added
// since stay, and our own entry goes or comes back as the backup says.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zevo {

// Makes "first" while it has no manifest, then a dated backup; answers the dated folder.
Result<std::filesystem::path> new_claude_desktop_backup(const std::filesystem::path& home,
                                                        const std::filesystem::path& backups, std::string_view reason);
Status backup_claude_desktop(const std::filesystem::path& home, const std::filesystem::path& dest,
                             std::string_view reason);
Status restore_claude_desktop(const std::filesystem::path& home, const std::filesystem::path& dir);

std::string meta_delete_error(std::string_view system_error);
std::string put_back_error(std::string_view system_error);

}  // namespace zevo
