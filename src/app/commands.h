// Fills the command table with every command whose body is built.
#pragma once

namespace zevo {
class CommandTable;
void register_all_commands(CommandTable& table);
}  // namespace zevo
