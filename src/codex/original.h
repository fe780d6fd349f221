// The Chinese interface of the Codex app (desktop.localeOverride) and the
// return to the configuration Codex had before the app first changed it.
#pragma once

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

// {on, written, installed}
Json codex_zh(App& app);
// {changed, codex_running}; backs up Codex before it changes config.toml.
Result<Json> codex_zh_set(App& app, bool on);
// Backs up the current state, then restores the "first" backup; {codex_running}.
Result<Json> restore_original(App& app);

}  // namespace zevo
