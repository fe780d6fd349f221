#include "codex/detect.h"

#include <pwd.h>
#include <unistd.h>


#include <nlohmann/json.hpp>

#include "app/switches.h"
#include "core/locked.h"
#include "core/text.h"
#include "platform/app_bundle.h"
#include "platform/bundle_index.h"
#include "platform/launch.h"
#include "platform/process.h"
#include "platform/running_apps.h"

namespace zevo {
namespace fs = std::filesystem;
namespace {

struct CliCacheEntry {
  std::chrono::steady_clock::time_point taken;
  bool installed = false;
};
Locked<std::optional<CliCacheEntry>> codex_cli_cache;

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // follows symbolic links
}

// The user's login shell, as the user database names it.
std::string login_shell() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_shell &&
      found->pw_shell[0] == '/' && ::access(found->pw_shell, X_OK) == 0) {
    return found->pw_shell;
  }
  return "/bin/sh";
}

bool search_codex_cli() {
  std::vector<fs::path> candidates = {"/opt/homebrew/bin/codex", "/usr/local/bin/codex"};
  if (auto home = home_dir()) {
    for (const char* rel : {".local/bin/codex", ".npm-global/bin/codex", ".bun/bin/codex", ".volta/bin/codex",
                            ".cargo/bin/codex"}) {
      candidates.push_back(fs::path(*home) / rel);
    }
  }
  for (const auto& c : candidates) {
    if (is_file(c)) return true;
  }
  return login_shell_lookup("codex").has_value();
}

}  // namespace

std::optional<fs::path> codex_home() {
  if (auto v = env_nonblank("ZEVO_CODEX_HOME")) return fs::path(*v);
  if (auto home = home_dir()) return fs::path(*home) / ".codex";
  return std::nullopt;
}

std::optional<fs::path> claude_home() {
  if (auto v = env_nonblank("CLAUDE_CONFIG_DIR")) return fs::path(*v);
  if (auto home = home_dir()) return fs::path(*home) / ".claude";
  return std::nullopt;
}

std::optional<fs::path> find_codex_app() {
  if (dev_env("ZEVO_DEV_NO_CODEX")) return std::nullopt;
  if (auto fake = dev_env("ZEVO_DEV_FAKE_INSTALL")) {
    std::error_code ec;
    if (!fs::exists(fs::path(*fake), ec)) return std::nullopt;
  }
  std::vector<fs::path> candidates = {"/Applications/ChatGPT.app", "/Applications/Codex.app"};
  if (auto home = home_dir()) {
    candidates.push_back(fs::path(*home) / "Applications" / "ChatGPT.app");
    candidates.push_back(fs::path(*home) / "Applications" / "Codex.app");
  }
  for (const auto& c : candidates) {
    if (bundle_identifier(c) == kCodexBundleId) return c;
  }
  for (const auto& line : indexed_bundles_with_id(kCodexBundleId)) {
    // The index answers full paths; anything else would be read relative to the working folder.
    fs::path p(line);
    if (p.is_absolute() && bundle_identifier(p) == kCodexBundleId) return p;
  }
  return std::nullopt;
}

std::optional<std::string> app_short_version(const fs::path& bundle) {
  return bundle_info_string(bundle, "CFBundleShortVersionString");
}

std::optional<std::string> codex_app_version() {
  auto app = find_codex_app();
  return app ? app_short_version(*app) : std::nullopt;
}

CodexAppInfo codex_app_info() {
  CodexAppInfo info;
  auto app = find_codex_app();
  if (!app) return info;
  info.installed = true;
  info.path = app->string();
  info.version = app_short_version(*app);
  info.pid = codex_pid();
  info.running = info.pid.has_value();
  return info;
}

Json app_status_to_json(const CodexAppInfo& info) {
  Json out = Json::object();
  out["installed"] = info.installed;
  out["path"] = info.path ? Json(*info.path) : Json(nullptr);
  out["version"] = info.version ? Json(*info.version) : Json(nullptr);
  out["running"] = info.running;
  out["pid"] = info.pid ? Json(static_cast<std::int32_t>(*info.pid)) : Json(nullptr);
  return out;
}

bool find_codex_cli() {
  if (auto v = dev_env("ZEVO_DEV_CODEX_CLI")) return *v != "none";
  constexpr auto kFresh = std::chrono::seconds(60);
  auto cached = codex_cli_cache.get();
  if (cached && std::chrono::steady_clock::now() - cached->taken < kFresh) return cached->installed;
  // The lock is not held while searching: two searches may overlap, the later store wins.
  bool installed = search_codex_cli();
  codex_cli_cache.set(CliCacheEntry{std::chrono::steady_clock::now(), installed});
  return installed;
}

Status open_codex_app() {
  auto app = find_codex_app();
  if (!app || !open_app_bundle(*app)) return fail("系统没能启动它");
  return {};
}

std::optional<std::string> run_with_timeout(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  auto run = run_process(argv, ProcessOptions{.deadline = limit});
  if (!run || run->timed_out || !is_valid_utf8(run->out)) return std::nullopt;
  return std::move(run->out);
}

std::optional<fs::path> login_shell_lookup(const std::string& program) {
  auto out = run_with_timeout({login_shell(), "-lc", "command -v " + program}, std::chrono::seconds(3));
  if (!out) return std::nullopt;
  std::string_view first(*out);
  first = first.substr(0, first.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  first = trim(first);
  if (first.empty() || first.front() != '/' || !is_file(fs::path(first))) return std::nullopt;
  return fs::path(first);
}

}  // namespace zevo
