// Writers of Claude Code's files: the rules' settings with a key and models,
// the first-run flag in .claude.json, and settings.json as a whole. Each file
// is replaced atomically and keeps its permission bits (0600 when new). None
// makes a backup: callers that need one make it first.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/json.h"
#include "core/result.h"
#include "rules/rules.h"

namespace zevo {

// Tier models in the order opus, sonnet, haiku.
using ClaudeTierModels = std::array<std::optional<std::string>, 3>;

// Applies the rules' Claude Code variant to home with the key and models.
// Errors: "配置规则尚未启用 Claude Code", "配置规则暂不支持当前系统", or the
// patch engine's text.
Status apply_claude_code_rules(const Rules& rules, const std::filesystem::path& home, const std::string& key,
                               const std::string& model, const ClaudeTierModels& tiers);

// Sets hasCompletedOnboarding in .claude.json, keeping everything else.
// False when it was already set or the file holds no object (nothing written).
Result<bool> set_claude_onboarded(const std::filesystem::path& home);

// settings.json pretty-printed with a final newline.
Status write_claude_settings(const std::filesystem::path& home, const Json& value);

// "删除 settings.json 失败：{}" for a failed removal.
Status settings_delete_error(const std::error_code& ec);

}  // namespace zevo
