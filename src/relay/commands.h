// The relay's command for the page: relay_info.
#pragma once

namespace zevo {

class CommandTable;

void register_relay_commands(CommandTable& table);

}  // namespace zevo
