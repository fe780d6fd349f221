// Whether this machine can run the Codex desktop package the app installs.
#pragma once

namespace zevo {

// Decided once per process: false in developer mode with ZEVO_DEV_INTEL set
// (to try the refusal paths), otherwise true.
bool is_apple_silicon();

}  // namespace zevo
