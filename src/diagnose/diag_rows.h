// The values of the diagnostics rows about the tools and the local relay.
// Each reads its files afresh and turns every failure into its own phrase.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codex/config.h"
#include "core/json.h"
#include "core/result.h"

namespace zevo {

class App;

// "已安装 {version}[（运行中）]", "已安装命令行版[（本机装不了桌面版）]" or
// "未检测到". Blocks (the program search).
std::string codex_app_row();
// Codex's configuration judged against the built-in service domain.
std::string codex_config_row(const Result<CodexConfigState>& state);
// "有" when a managed file locks Codex elsewhere, else "无".
std::string codex_lock_row(const Result<CodexConfigState>& state);
// The command-line program and its settings. Blocks (the program search).
std::string claude_code_row(std::string_view service_host);

// probe: the app probe {installed, kind, version, running}.
std::string desktop_app_row(const Json& probe);
// "—" when the app is not installed; reads the state only otherwise.
std::string desktop_settings_row(App& app, const Json& probe, std::string_view service_host);
// The configuration folder, shown below "~" when it lies in the home folder.
std::string desktop_folder_row(const std::filesystem::path& home, const std::optional<std::string>& user_home);

// "未运行" or whether Codex uses the relay and how its newest request went.
std::string relay_row(App& app, const Result<CodexConfigState>& codex_state);

}  // namespace zevo
