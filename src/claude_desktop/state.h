// The Claude desktop app: where its configuration library lives, how it
// reaches a model service, whether an administrator controls that, and
// whether a restart is still due after our last change. Only reads, except
// that a stale restart marker is deleted.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex/link_status.h"
#include "core/json.h"
#include "core/result.h"
#include "rules/rules.h"

namespace zevo {

class App;
namespace fs = std::filesystem;

inline constexpr std::string_view kClaudeDesktopBundleId = "com.anthropic.claudefordesktop";
// The id of the app's own entry in the configuration library.
inline constexpr std::string_view kOwnEntryId = "5e3c1a7d-2b4f-4c6e-8a9d-5a65766f4150";

struct ClaudeDesktopState {
  Route linked = Route::official;
  std::optional<std::string> host;
  std::optional<std::string> model;
  std::vector<std::string> models;
  bool ours = false;
  bool managed = false;
  bool restart = false;
  bool config_exists = false;
};
// {linked, host, model, models, ours, managed, restart, config_exists}
Json claude_desktop_state_json(const ClaudeDesktopState& state);

// ZEVO_CLAUDE_DESKTOP_HOME when set and not blank, else
// ~/Library/Application Support/Claude-3p.
fs::path claude_desktop_home();
fs::path claude_desktop_meta_path(const fs::path& home);
fs::path claude_desktop_entry_path(const fs::path& home, std::string_view id);
fs::path claude_desktop_restart_marker(const App& app);

// None when the file is absent; blank text is an empty object; a leading
// byte-order mark is skipped. Errors: "无法读取 {path}：{}", "{name} 已损坏，无法读取".
Result<std::optional<Json>> read_json_settings_file(const fs::path& path);

std::optional<std::string> json_str_field(const Json& value, std::string_view key);
// 36 bytes of "-", digits and lower-case a-f.
bool is_uuid_text(std::string_view text);
std::optional<std::string> applied_id(const Json& meta);
// The URL's host without IPv6 brackets; none without a usable URL.
std::optional<std::string> gateway_host(const std::optional<std::string>& url);
bool is_loopback_host(std::string_view host);

Result<ClaudeDesktopState> read_claude_desktop_state(const fs::path& home, std::string_view service_host,
                                                     bool managed);
// Whether managed preferences in prefs_dir (and its sub-folder for user)
// set inference or deployment keys.
bool claude_desktop_managed(const fs::path& prefs_dir, const std::optional<std::string>& user);
Result<ClaudeDesktopState> claude_desktop_state(App& app, std::string_view service_host);

// The probe: {installed[, kind, version, running]}. apps_dirs are the two
// Applications folders searched in order (tests pass their own).
Json detect_claude_desktop(const std::vector<fs::path>& apps_dirs);
Json detect_claude_desktop();
std::vector<pid_t> claude_desktop_pids();

struct ClaudeDesktopProbe {
  Json app;
  Result<ClaudeDesktopState> state;
};
ClaudeDesktopProbe probe_claude_desktop_blocking(App& app, std::string_view service_host);

}  // namespace zevo
