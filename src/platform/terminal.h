// Opening a terminal window, optionally running a script in it. The
// terminal is the first of x-terminal-emulator, gnome-terminal, konsole,
// xfce4-terminal and xterm found on PATH (a developer may name one with
// ZEVO_DEV_TERMINAL); it is started from an argument list, never a shell text.
#pragma once

#include <filesystem>
#include <optional>

#include "core/result.h"

namespace zevo {

// The terminal program to start; none when there is none.
std::optional<std::filesystem::path> find_terminal();

// Starts the terminal (running script when given). Errors: "终端没打开" when
// there is no terminal, the system's text when it cannot be started.
Status open_terminal(const std::optional<std::filesystem::path>& script);

}  // namespace zevo
