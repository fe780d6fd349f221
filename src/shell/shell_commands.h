// Commands whose bodies need the windows and views of the shell.
#pragma once

namespace zevo {
class CommandTable;
void register_shell_commands(CommandTable& table);
}  // namespace zevo
