/*
 * Reads Claude Code's JSON files and condenses them into a ClaudeCodeState. read_json_config_file
 * keeps a missing file apart from a broken one, and env_string turns anything but a usable text
 * into none, so callers branch on plain optionals. A fault in settings.json fails
 * read_claude_state, while one in the managed file or .claude.json only leaves that field at its
 * default.
 */
#include "claude/state.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "claude/paths.h"
#include "core/file_read.h"
#include "core/json_doc.h"
#include "core/text.h"

namespace zevo {
namespace fs = std::filesystem;

namespace {

// Absent values become null, so the object has the same keys in every state.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json claude_state_to_json(const ClaudeCodeState& s) {
  Json out = Json::object();
  out["linked"] = codex_provider_kind_name(s.linked);
  out["host"] = optional_text(s.host);
  out["model"] = optional_text(s.model);
  out["config_exists"] = s.config_exists;
  out["locked_by"] = optional_text(s.locked_by);
  out["onboarded"] = s.onboarded;
  return out;
}

Result<std::optional<Json>> read_json_config_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(fmt::format("无法读取 {}：{}", path.string(), bytes.error()));
  if (!*bytes) return std::optional<Json>();
  auto value = parse_json_document(**bytes);
  if (!value) {
    std::string name = path.filename().string();
    // filename() is empty for a path that ends in a slash, hence the general wording.
    return fail(fmt::format("{} 已损坏，无法读取：{}", name.empty() ? "配置文件" : name, value.error()));
  }
  return std::optional<Json>(std::move(*value));
}

std::optional<std::string> env_string(const Json& settings, std::string_view name) {
  if (!settings.is_object()) return std::nullopt;
  auto env = settings.find("env");
  if (env == settings.end() || !env->is_object()) return std::nullopt;
  auto it = env->find(name);
  if (it == env->end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (is_blank(text)) return std::nullopt;
  return text;
}

namespace {

// The managed file when it sends Claude Code to another service.
std::optional<std::string> managed_lock(const fs::path& managed_file, std::string_view service_host) {
  auto managed = read_json_config_file(managed_file);
  if (!managed || !*managed) return std::nullopt;
  auto base = env_string(**managed, "ANTHROPIC_BASE_URL");
  if (!base) return std::nullopt;
  // An address without a readable host gives none, which never equals service_host, so "::nope::"
  // locks as well.
  if (url_host(*base) == service_host) return std::nullopt;
  return managed_file.string();
}

bool onboarded(const fs::path& home) {
  auto value = read_json_config_file(claude_json_path(home));
  if (!value || !*value || !(*value)->is_object()) return false;
  auto it = (*value)->find("hasCompletedOnboarding");
  // Only the boolean true counts; the text "true" does not.
  return it != (*value)->end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

Result<ClaudeCodeState> read_claude_state(const fs::path& home, std::string_view service_host,
                                          const fs::path& managed_file) {
  auto read = read_json_config_file(home / "settings.json");
  if (!read) return fail(read.error());
  ClaudeCodeState s;
  s.config_exists = read->has_value();
  // A missing file is treated like {} from here on: no address, therefore official.
  const Json settings = read->value_or(Json::object());

  auto base = env_string(settings, "ANTHROPIC_BASE_URL");
  if (base) s.host = url_host(*base);
  // Either variable counts as a key here, while read_claude_key returns the token alone. With just
  // ANTHROPIC_API_KEY set, the state is zevo and read_claude_key still gives none.
  const bool has_key = env_string(settings, "ANTHROPIC_AUTH_TOKEN") || env_string(settings, "ANTHROPIC_API_KEY");
  if (!base) {
    s.linked = CodexProviderKind::official;
  } else if (!s.host || *s.host != service_host) {
    s.linked = CodexProviderKind::other;
  } else {
    s.linked = has_key ? CodexProviderKind::zevo : CodexProviderKind::zevo_stale;
  }
  s.locked_by = managed_lock(managed_file, service_host);
  s.onboarded = onboarded(home);
  if (settings.is_object()) {
    if (auto m = settings.find("model"); m != settings.end() && m->is_string()) s.model = m->get<std::string>();
  }
  return s;
}

Result<ClaudeCodeState> read_claude_state(const fs::path& home, std::string_view service_host) {
  return read_claude_state(home, service_host, claude_managed_settings_path());
}

std::optional<std::string> read_claude_key(const fs::path& home, std::string_view service_host) {
  auto read = read_json_config_file(home / "settings.json");
  // A broken or unreadable file gives none too; a caller that needs the reason has to use
  // read_claude_state.
  if (!read || !*read) return std::nullopt;
  auto base = env_string(**read, "ANTHROPIC_BASE_URL");
  if (!base || url_host(*base) != service_host) return std::nullopt;
  return env_string(**read, "ANTHROPIC_AUTH_TOKEN");
}

}  // namespace zevo
