// Fills the command table with every command whose body is built.
#pragma once

namespace zevo {
class CommandTable;
void register_all_commands(CommandTable& table);
// The app's own small commands (clipboard, links, developer log, diagnostics, download cancel).
void register_app_commands(CommandTable& table);
}  // namespace zevo
