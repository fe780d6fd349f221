// The price page's command.
#pragma once

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;
class CommandTable;

// {"groups", "own", "items", "status", "using", "effort"}, or "offline",
// "bad_pricing" or the bridge's error text.
Result<Json> market_load(App& app);

void register_market_commands(CommandTable& table);

}  // namespace zevo
