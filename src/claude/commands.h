// The page's Claude Code commands: cc_status, cc_open, cc_open_terminal, cc_restore.
#pragma once

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;
class CommandTable;

void register_claude_commands(CommandTable& table);

// {app: {installed, path, version}, config (null when unreadable),
// config_error, has_backup, paused, enabled}. Blocks: run as a task.
Json claude_code_status(App& app);
// {state: "no_cli" | "other" (with host) | "needs_setup" | "opened"}.
Result<Json> open_claude_code(App& app);
// The tray's "claude" item: opens Claude Code; true when the main window must
// be shown instead (not installed, not set up, or the launch failed).
bool tray_open_claude_code(App& app);
// Opens a terminal window; null.
Result<Json> open_claude_terminal();
// Puts the first backup back after backing up the current state; {ok: true}.
Result<Json> restore_claude_code(App& app);

}  // namespace zevo
