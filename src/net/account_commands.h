// Commands of the web session: bridge_reply, the account commands and top-up.
#pragma once

namespace zevo {
class CommandTable;
void register_account_commands(CommandTable& table);
}  // namespace zevo
