// One writer at a time per tool: the one-click flows hold their tool's lock
// from the backup to the last restore, so two clicks never interleave a
// backup, a write and a restore of the same files. Other writers of a tool's
// files (model switch, restore) can take the same lock.
#pragma once

#include <mutex>
#include <string_view>

namespace zevo {

// Blocks until the tool's files are free ("codex", "claude_code", "claude_desktop").
std::unique_lock<std::mutex> lock_tool_files(std::string_view tool_id);

}  // namespace zevo
