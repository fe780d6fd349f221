// Reading Claude Code's settings into one record: where it sends its
// requests, with which model, whether an administrator pins it elsewhere and
// whether its first-run introduction is done. Nothing here writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codex/config.h"
#include "core/json.h"
#include "core/result.h"

namespace zevo {

struct ClaudeCodeState {
  CodexProviderKind linked = CodexProviderKind::official;
  std::optional<std::string> host;      // host of env.ANTHROPIC_BASE_URL
  std::optional<std::string> model;     // top-level "model" when it is a text
  bool config_exists = false;           // settings.json exists
  std::optional<std::string> locked_by; // the managed file that forces another service
  bool onboarded = false;               // .claude.json: hasCompletedOnboarding true
};
// {linked, host, model, config_exists, locked_by, onboarded}
Json claude_state_to_json(const ClaudeCodeState& state);

// None when the file does not exist; an empty or blank file is an empty
// object. Errors: "无法读取 {path}：{}", "{file name} 已损坏，无法读取：{}".
Result<std::optional<Json>> read_json_config_file(const std::filesystem::path& path);

// settings.env[name] when it is a text that is not blank (returned untrimmed).
std::optional<std::string> env_string(const Json& settings, std::string_view name);

// service_host: the plain host name the base address must have to count as ours.
Result<ClaudeCodeState> read_claude_state(const std::filesystem::path& home, std::string_view service_host,
                                          const std::filesystem::path& managed_file);
Result<ClaudeCodeState> read_claude_state(const std::filesystem::path& home, std::string_view service_host);

// The token the settings send to the service; none when they point elsewhere.
std::optional<std::string> read_claude_key(const std::filesystem::path& home, std::string_view service_host);

}  // namespace zevo
