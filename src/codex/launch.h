// Opening Codex (only when it is set up for the service) and following the
// launch until a real window is on screen, reported as "launch" events
// {phase, ms}: "starting", then "process" and "slow" at most once each, then
// one of "window", "timeout", "error". Quitting asks every running Codex to
// terminate and waits for it to go.
#pragma once

#include <chrono>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

// {"state": "no_codex" | "needs_setup" | "launching"} or
// {"state": "other", "host": host or null, "locked": bool}. Starts at most one
// launch wait at a time (AppState::codex_launching).
Result<Json> open_codex(App& app);

// Follows one launch; clears codex_launching when it ends. Blocks up to about a minute.
void codex_launch_wait(App& app);

void emit_launch_state(App& app, std::chrono::steady_clock::time_point start, std::string_view phase);

// True when no Codex app runs any more (waits up to about 8 s).
bool quit_codex_app(App& app);

// The tray's "打开 Codex": true when the main window should be shown
// (Codex was not launched: missing, not set up, elsewhere, or an error).
bool tray_open_codex(App& app);

}  // namespace zevo
