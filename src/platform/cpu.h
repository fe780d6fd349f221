// Whether this machine can run the Codex desktop package the app installs.
#pragma once

#include <optional>

namespace zevo {

// The package is built for Apple-silicon Macs, which no Linux machine is, so
// the answer is false and the Codex download, pre-download and one-click
// install are refused before any byte is fetched. A developer run with
// ZEVO_DEV_FAKE_INSTALL counts as able, to try the whole download path,
// unless ZEVO_DEV_INTEL is set too. The switches are read at each call.
bool is_apple_silicon();

// Tests stand in for an able (true) or unable (false) machine; none puts
// the real answer back.
void set_apple_silicon_answer(std::optional<bool> answer);

}  // namespace zevo
