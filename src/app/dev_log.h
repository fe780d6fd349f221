// The web interface's developer log, "ui.log" in ZEVO_DEV_DIR.
#pragma once

#include <string_view>

namespace zevo {

// Appends "%H:%M:%S.mmm text\n" in one write when developer mode names a
// ZEVO_DEV_DIR; otherwise, and on any failure, does nothing.
void append_ui_log(std::string_view text);

}  // namespace zevo
