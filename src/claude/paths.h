// Where Claude Code keeps its files, as this app uses them.
#pragma once

#include <filesystem>
#include <optional>

namespace zevo {

// ZEVO_CLAUDE_HOME (untrimmed) when set and not blank, else Claude Code's own
// folder (claude_home). None without a home folder: nothing is then read or
// written relative to the working folder.
std::optional<std::filesystem::path> claude_code_home();

// ".claude.json": beside the folder when it is the default ~/.claude, inside
// it for any other folder.
std::filesystem::path claude_json_path(const std::filesystem::path& home);

// The administrator's managed settings file. A developer may point it
// elsewhere with ZEVO_DEV_CLAUDE_MANAGED.
std::filesystem::path claude_managed_settings_path();

}  // namespace zevo
