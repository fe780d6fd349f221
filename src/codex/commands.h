// The Codex commands of the page: codex_status, codex_open, codex_quit,
// set_model, and the router's own boot, codex_zh, codex_zh_set, restore_original.
#pragma once

namespace zevo {
class CommandTable;
void register_codex_commands(CommandTable& table);
}  // namespace zevo
