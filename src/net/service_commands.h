// Commands of the service client that need no account: announcements,
// service_status, line_probe, setup_models, list_models.
#pragma once

#include "core/json.h"

namespace zevo {

class App;
class CommandTable;

// {"available", ["snapshot"], "using"} for the status page; never an error.
Json service_status(App& app, bool force);
// {"ok": true, "ms"} or {"ok": false}.
Json line_probe(App& app);

void register_service_commands(CommandTable& table);

}  // namespace zevo
