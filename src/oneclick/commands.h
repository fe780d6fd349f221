#pragma once

namespace zevo {

class CommandTable;

// setup_run.
void register_oneclick_commands(CommandTable& table);

}  // namespace zevo
