// Finding Claude Code's command-line program and its version. Blocking (a
// login shell of up to 3 s, the program itself up to 5 s): call from a task.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"

namespace zevo {

struct ClaudeCliInfo {
  bool installed = false;
  std::optional<std::string> path;
  std::optional<std::string> version;
};
// {installed, path, version}
Json claude_cli_to_json(const ClaudeCliInfo& info);

// Developer override ZEVO_DEV_CLAUDE_BIN ("none": no program), the usual
// install places, then the login shell's "command -v claude".
std::optional<std::filesystem::path> find_claude_cli();

// The program and its version; "--version" runs once per program file (path
// and modification time), later answers come from a cache.
ClaudeCliInfo claude_cli_version();

// The first word of the output that starts with an ASCII digit.
std::optional<std::string> version_word(std::string_view output);

}  // namespace zevo
