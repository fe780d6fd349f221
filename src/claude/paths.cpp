/*
 * Resolves where Claude Code's files lie, with an environment override winning over the usual
 * place.
 */
#include "claude/paths.h"

#include "app/switches.h"
#include "codex/detect.h"

namespace zevo {
namespace fs = std::filesystem;

std::optional<fs::path> claude_code_home() {
  if (auto v = env_nonblank("ZEVO_CLAUDE_HOME")) return fs::path(*v);
  return claude_home();
}

fs::path claude_json_path(const fs::path& home) {
  if (auto user = home_dir()) {
    const fs::path default_home = fs::path(*user) / ".claude";
    // The second comparison folds dots, so ~/x/../.claude also counts as the default folder. Both
    // compare text only: a symbolic link to that folder does not match.
    if (home.native() == default_home.native() || home.lexically_normal() == default_home.lexically_normal()) {
      return fs::path(*user) / ".claude.json";
    }
  }
  return home / ".claude.json";
}

fs::path claude_managed_settings_path() {
  if (auto dev = dev_env("ZEVO_DEV_CLAUDE_MANAGED")) return fs::path(*dev);
  return "/etc/claude-code/managed-settings.json";
}

}  // namespace zevo
