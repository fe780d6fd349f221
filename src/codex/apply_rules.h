// The one-click write: applies the rules' Codex variant to Codex's files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "rules/rules.h"

namespace zevo {

// "暂不支持此版本的 Codex"
std::string unsupported_codex_text();

// Checks the key and effort, picks the variant for the installed app version
// and the model (a Claude-only variant needs the local relay's address), and
// applies its file rules. Nothing is written when a check fails.
Status apply_codex_rules(const Rules& rules, const std::filesystem::path& home, std::string_view key,
                         const std::string& model, const std::string& effort,
                         const std::optional<std::string>& app_version, const std::optional<std::string>& local);

}  // namespace zevo
