// The page's commands that work across the three tools: backups_list,
// backup_restore, official_login and key_tails.
#pragma once

#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;
class CommandTable;

void register_backups_commands(CommandTable& table);

// {codex, claude_code, claude_desktop}: each {link, host, backups}. Never fails.
Json backups_list(App& app);
// {ok, codex_running}; the current state is backed up first.
Result<Json> backup_restore(App& app, std::string_view tool, std::string_view id);
// {ok, changed, codex_running, desktop_running}.
Result<Json> official_login(App& app, std::string_view tool);
// {codex, claude_code, claude_desktop}: the last four characters of each key, or null.
Json key_tails(App& app);

// The last n characters (Unicode scalar values) of text; all of it when shorter.
std::string last_chars(std::string_view text, std::size_t n);

}  // namespace zevo
