// The Claude desktop commands of the page: cd_status, cd_open, cd_restore.
#pragma once

#include "core/json.h"
#include "core/result.h"

namespace zevo {
class App;
class CommandTable;

Result<Json> claude_desktop_status(App& app);
Result<Json> open_claude_desktop(App& app, bool restart);
Result<Json> restore_claude_desktop_first(App& app);
// Asks every running instance to quit (politely); whether any accepted.
bool terminate_claude_desktop();

void register_claude_desktop_commands(CommandTable& table);
}  // namespace zevo
