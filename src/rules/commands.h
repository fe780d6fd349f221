// The rules command of the web interface: rules_info.
#pragma once

namespace zevo {
class CommandTable;
void register_rules_commands(CommandTable& table);
}  // namespace zevo
