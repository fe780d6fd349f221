// The models Codex and Claude Code use while they are set up for the service,
// as the status and price pages show them.
#pragma once

#include "core/json.h"

namespace zevo {

struct Rules;

// {"codex": model or null, "claude_code": model or null}; null unless the
// tool is linked to the service (Claude Code falls back to the rules' default).
Json models_in_use(const Rules& rules);
// Codex's reasoning effort, or null.
Json codex_effort();

}  // namespace zevo
