#include "codex/config.h"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codex/env_file.h"
#include "core/file_read.h"
#include "core/json_limited.h"
#include "core/text.h"
#include "core/url.h"

namespace zevo {
namespace fs = std::filesystem;
namespace {

std::optional<Json> read_json_object(const fs::path& path) {
  auto text = read_file_bytes(path);
  if (!text || !*text) return std::nullopt;
  Json root = parse_json_limited(**text);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  return root;
}

toml::KeyPath child(toml::KeyPath path, std::string key) {
  path.push_back(std::move(key));
  return path;
}

}  // namespace

std::string_view codex_provider_kind_name(CodexProviderKind kind) {
  switch (kind) {
    case CodexProviderKind::zevo: return "zevo";
    case CodexProviderKind::zevo_stale: return "zevo_stale";
    case CodexProviderKind::official: return "official";
    case CodexProviderKind::other: return "other";
  }
  return "other";
}

Json codex_state_to_json(const CodexConfigState& s) {
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json out = Json::object();
  out["linked"] = codex_provider_kind_name(s.linked);
  out["provider_id"] = opt(s.provider_id);
  out["host"] = opt(s.host);
  out["model"] = opt(s.model);
  out["effort"] = opt(s.effort);
  out["config_exists"] = s.config_exists;
  out["locked_by"] = opt(s.locked_by);
  out["via_local"] = s.via_local;
  out["official_login"] = s.official_login;
  return out;
}

Result<std::optional<toml::Document>> read_codex_config(const fs::path& path) {
  auto text = read_file_bytes(path);
  if (!text) return fail(fmt::format("无法读取 Codex 配置文件：{}", text.error()));
  if (!*text) return std::optional<toml::Document>();
  if (!is_valid_utf8(**text)) return fail("无法读取 Codex 配置文件：文件不是 UTF-8 文本");
  auto doc = toml::Document::parse(std::move(**text));
  if (!doc) return fail(fmt::format("Codex 配置文件格式错误：{}", doc.error()));
  return std::optional<toml::Document>(std::move(*doc));
}

std::optional<toml::KeyPath> codex_provider_table(const toml::Document& doc, std::string_view id) {
  toml::KeyPath path{"model_providers", std::string(id)};
  if (!doc.is_table({"model_providers"}) || !doc.is_table(path)) return std::nullopt;
  return path;
}

std::optional<std::string> url_host(std::string_view text) {
  auto parts = parse_url(text);
  if (!parts || parts->host.empty()) return std::nullopt;
  return parts->host;
}

bool is_relay_url(std::string_view text) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!text.starts_with(kPrefix)) return false;
  text.remove_prefix(kPrefix.size());
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view port = text.substr(0, slash);
  if (port.starts_with('+')) port.remove_prefix(1);
  std::uint16_t n = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size()) return false;
  text.remove_prefix(slash + 1);
  slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view token = text.substr(0, slash);
  if (token.size() < 16 || token.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return false;
  text.remove_prefix(slash + 1);
  return text.substr(0, text.find('/')) == "v1";
}

bool codex_official_login(const fs::path& home) {
  auto root = read_json_object(home / "auth.json");
  if (!root) return false;
  if (auto mode = root->find("auth_mode"); mode != root->end() && mode->is_string()) {
    std::string m = mode->get<std::string>();
    for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return m == "chatgpt";
  }
  auto tokens = root->find("tokens");
  return tokens != root->end() && tokens->is_object();
}

bool auth_json_has_api_key(const fs::path& home) {
  auto root = read_json_object(home / "auth.json");
  if (!root) return false;
  auto key = root->find("OPENAI_API_KEY");
  return key != root->end() && key->is_string() && !key->get_ref<const std::string&>().empty();
}

bool env_file_has_key(const fs::path& home) {
  auto text = read_file_bytes(home / ".env");
  if (!text || !*text) return false;
  for (auto line : env_file_lines(**text)) {
    if (auto value = env_key_line_value(line); value && !is_blank(*value)) return true;
  }
  return false;
}

std::optional<std::string> codex_managed_lock(const fs::path& home, std::string_view service_host) {
  for (const fs::path& file : {home / "managed_config.toml", fs::path("/etc/codex/managed_config.toml")}) {
    auto doc = read_codex_config(file);
    if (!doc || !*doc) continue;
    auto id = (*doc)->string_at({"model_provider"});
    if (!id) continue;
    auto table = codex_provider_table(**doc, *id);
    std::optional<std::string> base = table ? (*doc)->string_at(child(*table, "base_url")) : std::nullopt;
    std::optional<std::string> host = base ? url_host(*base) : std::nullopt;
    if (host != service_host) return file.string();
  }
  return std::nullopt;
}

Result<CodexConfigState> read_codex_config_state(const fs::path& home, std::string_view service_host) {
  auto doc = read_codex_config(home / "config.toml");
  if (!doc) return fail(doc.error());
  CodexConfigState s;
  s.locked_by = codex_managed_lock(home, service_host);
  s.official_login = codex_official_login(home);
  if (!*doc) return s;
  const toml::Document& d = **doc;
  s.config_exists = true;
  s.model = d.string_at({"model"});
  s.effort = d.string_at({"model_reasoning_effort"});
  auto id = d.string_at({"model_provider"});
  if (!id || *id == "openai") {
    s.provider_id = id;
    return s;
  }
  s.provider_id = id;
  s.linked = CodexProviderKind::other;
  auto table = codex_provider_table(d, *id);
  if (!table) return s;
  std::string base = d.string_at(child(*table, "base_url")).value_or("");
  if (*id == kZevoProviderId && is_relay_url(base)) {
    s.host = std::string(service_host);
    s.via_local = true;
  } else {
    s.host = url_host(base);
  }
  if (s.host != service_host) return s;
  bool has_key = !d.string_at(child(*table, "experimental_bearer_token")).value_or("").empty() ||
                 (d.string_at(child(*table, "env_key")) == kZevoKeyVariable && env_file_has_key(home)) ||
                 (d.bool_at(child(*table, "requires_openai_auth")) == true && auth_json_has_api_key(home));
  s.linked = (*id == kZevoProviderId && has_key) ? CodexProviderKind::zevo : CodexProviderKind::zevo_stale;
  return s;
}

std::optional<std::string> read_codex_key(const fs::path& home) {
  auto doc = read_codex_config(home / "config.toml");
  if (!doc || !*doc) return std::nullopt;
  const toml::Document& d = **doc;
  auto table = codex_provider_table(d, kZevoProviderId);
  if (!table) return std::nullopt;
  if (auto token = d.string_at(child(*table, "experimental_bearer_token")); token && !token->empty()) return token;
  if (d.string_at(child(*table, "env_key")) == kZevoKeyVariable) {
    auto text = read_file_bytes(home / ".env");
    if (!text || !*text) return std::nullopt;
    for (auto line : env_file_lines(**text)) {
      auto value = env_key_line_value(line);
      if (!value) continue;
      std::string_view v = trim(*value);
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      if (!v.empty()) return std::string(v);
    }
  }
  if (d.bool_at(child(*table, "requires_openai_auth")) == true) {
    auto root = read_json_object(home / "auth.json");
    if (!root) return std::nullopt;
    auto key = root->find("OPENAI_API_KEY");
    if (key != root->end() && key->is_string() && !key->get_ref<const std::string&>().empty()) {
      return key->get<std::string>();
    }
  }
  return std::nullopt;
}

std::optional<std::string> read_codex_locale(const fs::path& home) {
  auto doc = read_codex_config(home / "config.toml");
  if (!doc || !*doc) return std::nullopt;
  return (*doc)->string_at({"desktop", "localeOverride"});
}

bool has_first_backup(const fs::path& backups) {
  std::error_code ec;
  return fs::exists(backups / "first" / "manifest.json", ec);
}

}  // namespace zevo
