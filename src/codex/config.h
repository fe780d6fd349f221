// Reading Codex's configuration (config.toml, auth.json, .env and the managed
// files) into one record that says where Codex sends its requests. Nothing
// here writes; the writers are in codex/writers.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "toml/document.h"

namespace zevo {

inline constexpr std::string_view kZevoProviderId = "zevo";
inline constexpr std::string_view kZevoKeyVariable = "ZEVO_API_KEY";

// Where Codex sends its requests.
enum class CodexProviderKind {
  zevo,        // provider "zevo" at the service's host (directly or through the relay) with a key
  zevo_stale,  // the service's host, but another provider id or no key
  official,    // no config, no provider, or provider "openai"
  other,       // anything else
};
std::string_view codex_provider_kind_name(CodexProviderKind kind);

struct CodexConfigState {
  CodexProviderKind linked = CodexProviderKind::official;
  std::optional<std::string> provider_id;
  std::optional<std::string> host;  // the service host itself when Codex goes through the relay
  std::optional<std::string> model;
  std::optional<std::string> effort;
  bool config_exists = false;
  std::optional<std::string> locked_by;  // the managed file that forces another service
  bool via_local = false;
  bool official_login = false;
};
// {linked, provider_id, host, model, effort, config_exists, locked_by, via_local, official_login}
Json codex_state_to_json(const CodexConfigState& state);

// The file as an editable document; none when it does not exist. Errors:
// "无法读取 Codex 配置文件：{}", "Codex 配置文件格式错误：{}" (line and column,
// never the file's text).
Result<std::optional<toml::Document>> read_codex_config(const std::filesystem::path& path);

// service_host: the plain host name the provider's address must equal.
Result<CodexConfigState> read_codex_config_state(const std::filesystem::path& home, std::string_view service_host);
// The managed file that pins Codex to a provider outside the service.
std::optional<std::string> codex_managed_lock(const std::filesystem::path& home, std::string_view service_host);
// auth.json shows a sign-in to the vendor's own account.
bool codex_official_login(const std::filesystem::path& home);
// The path of the provider's table (standard or inline), when it is one.
std::optional<toml::KeyPath> codex_provider_table(const toml::Document& doc, std::string_view id);
bool env_file_has_key(const std::filesystem::path& home);
bool auth_json_has_api_key(const std::filesystem::path& home);
// The key Codex sends to the "zevo" provider.
std::optional<std::string> read_codex_key(const std::filesystem::path& home);
// desktop.localeOverride of config.toml.
std::optional<std::string> read_codex_locale(const std::filesystem::path& home);

// The host of text parsed as a URL; none without one.
std::optional<std::string> url_host(std::string_view text);
// "http://127.0.0.1:{port}/{token of >= 16 hex digits}/v1[/...]": the address
// the local relay gives Codex.
bool is_relay_url(std::string_view text);

// "first/manifest.json" exists in the backups folder.
bool has_first_backup(const std::filesystem::path& backups);

}  // namespace zevo
