// Finding Codex: its home folder, the desktop app (bundle, version, running
// process) and the command-line program. Nothing here writes files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

inline constexpr std::string_view kCodexBundleId = "com.openai.codex";

// ZEVO_CODEX_HOME (untrimmed) when set and not blank, else ~/.codex. None
// when there is no home folder: Codex then counts as absent and nothing is
// written (never a path relative to the working folder).
std::optional<std::filesystem::path> codex_home();
// Claude Code's folder: CLAUDE_CONFIG_DIR when set and not blank, else ~/.claude.
std::optional<std::filesystem::path> claude_home();

// The first app bundle carrying Codex's bundle identifier.
std::optional<std::filesystem::path> find_codex_app();
// CFBundleShortVersionString of a bundle.
std::optional<std::string> app_short_version(const std::filesystem::path& bundle);
std::optional<std::string> codex_app_version();

struct CodexAppInfo {
  bool installed = false;
  std::optional<std::string> path;
  std::optional<std::string> version;
  bool running = false;
  std::optional<pid_t> pid;
};
CodexAppInfo codex_app_info();
// {installed, path, version, running, pid}
Json app_status_to_json(const CodexAppInfo& info);

// Whether the command-line program is installed. Blocks (file checks and up
// to 3 s of a login shell); the answer is kept for 60 s.
bool find_codex_cli();

// Starts the Codex app; "系统没能启动它" when that fails.
Status open_codex_app();

// Runs argv with standard input and error discarded; its output as UTF-8 text,
// or none when it cannot start, runs past the limit or prints invalid UTF-8.
std::optional<std::string> run_with_timeout(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// The first line of the login shell's "command -v <program>" when it names a
// regular file by its full path (aliases and functions do not count).
std::optional<std::filesystem::path> login_shell_lookup(const std::string& program);

}  // namespace zevo
