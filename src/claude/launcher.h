// The launcher script that opens Claude Code in a new terminal window.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zevo {

// The text in single quotes, each ' written as '\'' (safe for any bytes).
std::string shell_quote(std::string_view text);

// The script: a login shell, cd into folder (else $HOME), clear, exec program.
std::string claude_launcher_text(const std::filesystem::path& program, const std::filesystem::path& folder,
                                 std::string_view shell);

// Writes "open-claude-code.command" (0700) into dir and opens it in a
// terminal. Errors: the system's text for the file, "终端没打开" for the terminal.
Status write_claude_launcher(const std::filesystem::path& program, const std::filesystem::path& folder,
                             const std::filesystem::path& dir);

}  // namespace zevo
