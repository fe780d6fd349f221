/*
 * Passes one table through the registration function of each module listed here, in a fixed
 * sequence. A new module needs both its header and a call in this list.
 */
#include "app/commands.h"

#include "app/command_table.h"
#include "app/site_event.h"
#include "app/site_look.h"
#include "claude_desktop/commands.h"
#include "backups/commands.h"
#include "claude/commands.h"
#include "codex/commands.h"
#include "diagnose/commands.h"
#include "diagnose/doctor.h"
#include "install/location_commands.h"
#include "download/commands.h"
#include "market/commands.h"
#include "net/account_commands.h"
#include "net/service_commands.h"
#include "relay/commands.h"
#include "oneclick/commands.h"
#include "rules/commands.h"
#include "updater/commands.h"

namespace zevo {

// Call it once per table: CommandTable::add does not look for duplicates, so a second run would
// store the commands again and inflate size(). If two modules used one name, the earlier call
// would win, because find stops at the first match.
void register_all_commands(CommandTable& table) {
  register_app_commands(table);
  register_codex_commands(table);
  register_account_commands(table);
  register_site_commands(table);
  register_site_look_commands(table);
  register_rules_commands(table);
  register_service_commands(table);
  register_market_commands(table);
  register_relay_commands(table);
  register_oneclick_commands(table);
  register_claude_desktop_commands(table);
  register_claude_commands(table);
  register_backups_commands(table);
  register_doctor_commands(table);
  register_diagnose_commands(table);
  register_updater_commands(table);
  register_location_commands(table);
  register_download_commands(table);
}

}  // namespace zevo
