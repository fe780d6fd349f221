#include "app/commands.h"

#include "app/command_table.h"

namespace zevo {

void register_all_commands(CommandTable& table) {
  (void)table;
}

}  // namespace zevo
