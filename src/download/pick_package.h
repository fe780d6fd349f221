// Installing a Codex package the user already has: a file dialog, then the
// same installation as for a downloaded package.
#pragma once

#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

// {"ok": true, "path"}, {"ok": false, "reason": "cancelled"}, or after a
// failed installation {"ok": false, "reason": "not_openai" | "install_failed"
// | "unsupported", "message"}; "unsupported" without a dialog on a machine
// that cannot run Codex. Stops a running download once the package is
// installed. Fails only when the choice is not a local file. Blocks.
Result<Json> pick_package(App& app);

}  // namespace zevo
