/*
 * Takes the service's address, token and models out of settings.json so that Claude Code uses its
 * vendor's sign-in again. The steps are check, back up, edit in memory and write once: settings
 * that point elsewhere are left before a backup is made, and a failed backup ends the run with the
 * file untouched. The copy in the first backup decides which model entries may stay.
 */
#include "claude/official.h"

#include <nlohmann/json.hpp>

#include "claude/backup.h"
#include "claude/state.h"
#include "claude/writers.h"
#include "codex/config.h"

namespace zevo {
namespace fs = std::filesystem;

namespace {

// The first backup's settings; an unreadable copy counts as none.
std::optional<Json> first_settings(const fs::path& backups) {
  auto read = read_json_config_file(backups / "first" / "settings.json");
  if (!read || !*read) return std::nullopt;
  return std::move(**read);
}

void drop_env_if_empty(Json& settings) {
  // An env that is not an object is left as it is.
  if (auto env = settings.find("env"); env != settings.end() && env->is_object() && env->empty()) {
    settings.erase("env");
  }
}

}  // namespace

Result<bool> claude_code_official_login(const fs::path& home, const fs::path& backups, std::string_view service_host) {
  auto read = read_json_config_file(home / "settings.json");
  if (!read) return fail(read.error());
  if (!*read) return false;
  Json settings = std::move(**read);
  auto base = env_string(settings, "ANTHROPIC_BASE_URL");
  if (!base || url_host(*base) != service_host) return false;
  if (auto made = new_claude_backup(home, backups, "恢复官方登录前"); !made) return fail(made.error());

  const auto first = first_settings(backups);
  if (!settings.is_object()) return fail("settings.json 格式错误");
  if (auto env = settings.find("env"); env != settings.end() && env->is_object()) {
    env->erase("ANTHROPIC_BASE_URL");
    env->erase("ANTHROPIC_AUTH_TOKEN");
    drop_env_if_empty(settings);
  }
  const bool first_has_model = first && first->is_object() && first->contains("model");
  // If the first backup had a model, the current value stays; the backup's value is not copied
  // back.
  if (!first_has_model) settings.erase("model");

  const Json* first_env = nullptr;
  if (first && first->is_object()) {
    if (auto it = first->find("env"); it != first->end() && it->is_object()) first_env = &*it;
  }
  // Looked up afresh, because drop_env_if_empty may already have removed env.
  if (auto env = settings.find("env"); env != settings.end() && env->is_object()) {
    for (const char* key : {"ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
                            "ANTHROPIC_DEFAULT_HAIKU_MODEL"}) {
      // Without a usable first backup, all three tier models go.
      if (!first_env || !first_env->contains(key)) env->erase(key);
    }
    drop_env_if_empty(settings);
  }
  if (auto written = write_claude_settings(home, settings); !written) return fail(written.error());
  return true;
}

}  // namespace zevo
