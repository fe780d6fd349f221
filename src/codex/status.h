// What the page asks about Codex: codex_status (app, command-line program,
// configuration, first backup) and boot (what the first screen needs).
#pragma once

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

// {"codex": {installed, path, version, running, pid, cli}, "config": state, "has_backup"}.
// Blocks (the command-line search): run it as a task.
Result<Json> codex_status(App& app);

// {version, os, reduce_motion, codex, codex_cpu_ok, config (null when it cannot
// be read), has_backup, dev, demo}. No network.
Json boot_info(App& app);

}  // namespace zevo
