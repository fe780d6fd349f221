// site_event: what the site page script reports (route changes, drawn pages,
// dialogs, links to open), turned into events for the main page.
#pragma once

#include <string_view>

#include "core/json.h"

namespace zevo {

class App;
class CommandTable;

// Acts only for the "site" view; never fails.
void site_event(App& app, std::string_view view, std::string_view kind, const Json& data);

void register_site_commands(CommandTable& table);

}  // namespace zevo
