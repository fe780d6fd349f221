// The copyable diagnostics the user sends to support: labelled rows of facts
// about the app and its state.
#pragma once

#include "core/json.h"

namespace zevo {

class App;

// {"rows": [[label, value], ...], "text": header line and one "label：value"
// line per row}. Reads the state afresh; never fails.
Json build_diag_text(App& app);

}  // namespace zevo
