#include "claude_desktop/state.h"

#include <arpa/inet.h>

#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/data_dir.h"
#include "app/switches.h"
#include "core/file_read.h"
#include "core/json_limited.h"
#include "core/text.h"
#include "core/url.h"
#include "platform/app_bundle.h"
#include "platform/managed_prefs.h"
#include "platform/running_apps.h"

namespace zevo {

Json claude_desktop_state_json(const ClaudeDesktopState& s) {
  Json out = Json::object();
  out["linked"] = std::string(route_name(s.linked));
  out["host"] = s.host ? Json(*s.host) : Json(nullptr);
  out["model"] = s.model ? Json(*s.model) : Json(nullptr);
  out["models"] = s.models;
  out["ours"] = s.ours;
  out["managed"] = s.managed;
  out["restart"] = s.restart;
  out["config_exists"] = s.config_exists;
  return out;
}

fs::path claude_desktop_home() {
  if (const char* v = std::getenv("ZEVO_CLAUDE_DESKTOP_HOME"); v && is_valid_utf8(v) && !is_blank(v)) return v;
  fs::path rel = fs::path("Library") / "Application Support" / "Claude-3p";
  if (auto home = home_dir()) return fs::path(*home) / rel;
  return rel;
}

fs::path claude_desktop_meta_path(const fs::path& home) { return home / "configLibrary" / "_meta.json"; }

fs::path claude_desktop_entry_path(const fs::path& home, std::string_view id) {
  return home / "configLibrary" / (std::string(id) + ".json");
}

fs::path claude_desktop_restart_marker(const App& app) { return data_dir(app) / "claude-desktop-restart.json"; }

Result<std::optional<Json>> read_json_settings_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(fmt::format("无法读取 {}：{}", path.string(), bytes.error()));
  if (!*bytes) return std::optional<Json>{};
  std::string_view text = **bytes;
  if (is_blank(text)) return std::optional<Json>{Json::object()};
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Json value = parse_json_limited(text);
  if (value.is_discarded()) {
    std::string name = path.filename().string();
    if (!is_valid_utf8(name)) name = "设置文件";
    return fail(fmt::format("{} 已损坏，无法读取", name));
  }
  return std::optional<Json>{std::move(value)};
}

std::optional<std::string> json_str_field(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (char c : text) {
    if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<std::string> applied_id(const Json& meta) {
  auto id = json_str_field(meta, "appliedId");
  if (!id || !is_uuid_text(*id)) return std::nullopt;
  return id;
}

std::optional<std::string> gateway_host(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  auto parts = parse_url(*url);
  if (!parts || parts->host.empty()) return std::nullopt;
  std::string_view host = parts->host;
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return std::string(host);
}

bool is_loopback_host(std::string_view host) {
  if (host == "::1" || host == "localhost") return true;
  // Only a dotted IPv4 literal in 127.0.0.0/8: a name such as "127.example.com"
  // resolves wherever its owner wants.
  if (!host.starts_with("127.") || host.size() > 15) return false;
  in_addr addr{};
  return ::inet_pton(AF_INET, std::string(host).c_str(), &addr) == 1;
}

namespace {

std::vector<std::string> model_names(const Json& entry) {
  std::vector<std::string> names;
  if (!entry.is_object()) return names;
  auto it = entry.find("inferenceModels");
  if (it == entry.end() || !it->is_array()) return names;
  for (const auto& item : *it) {
    if (item.is_string()) {
      names.push_back(item.get<std::string>());
    } else if (auto name = json_str_field(item, "name")) {
      names.push_back(*name);
    }
  }
  return names;
}

Route entry_route(const Json& entry, std::string_view service_host, std::optional<std::string>& host) {
  if (json_str_field(entry, "deploymentMode") == "1p") return Route::official;
  auto provider = json_str_field(entry, "inferenceProvider");
  if (!provider) return Route::official;
  if (*provider != "gateway") return Route::other;
  host = gateway_host(json_str_field(entry, "inferenceGatewayBaseUrl"));
  if (!host) return Route::official;
  if (is_loopback_host(*host)) return Route::relay;
  if (*host == service_host) {
    return json_str_field(entry, "inferenceGatewayApiKey") ? Route::zevo : Route::official;
  }
  return Route::other;
}

bool managed_keys(const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if ((key.size() > 8 && key.starts_with("inference")) || key == "deploymentMode") return true;
  }
  return false;
}

// The pids listed in the marker; anything malformed counts as none.
std::vector<std::int64_t> marker_pids(const std::string& text) {
  Json root = parse_json_limited(text);
  if (root.is_discarded() || !root.is_object()) return {};
  auto it = root.find("pids");
  if (it == root.end() || !it->is_array()) return {};
  std::vector<std::int64_t> pids;
  for (const auto& v : *it) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 4294967295u) {
      pids.push_back(static_cast<std::int64_t>(v.get<std::uint64_t>()));
    } else if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() >= 0 &&
               v.get<std::int64_t>() <= 4294967295) {
      pids.push_back(v.get<std::int64_t>());
    } else {
      return {};
    }
  }
  return pids;
}

}  // namespace

Result<ClaudeDesktopState> read_claude_desktop_state(const fs::path& home, std::string_view service_host,
                                                     bool managed) {
  ClaudeDesktopState state;
  state.managed = managed;
  auto meta = read_json_settings_file(claude_desktop_meta_path(home));
  if (!meta) return fail(meta.error());
  if (!*meta) return state;
  state.config_exists = true;
  auto id = applied_id(**meta);
  if (!id) return state;
  auto entry = read_json_settings_file(claude_desktop_entry_path(home, *id));
  if (!entry) return fail(entry.error());
  if (!*entry) return state;
  state.ours = *id == kOwnEntryId;
  state.models = model_names(**entry);
  if (!state.models.empty()) state.model = state.models.front();
  state.linked = entry_route(**entry, service_host, state.host);
  return state;
}

bool claude_desktop_managed(const fs::path& prefs_dir, const std::optional<std::string>& user) {
  const std::string file = std::string(kClaudeDesktopBundleId) + ".plist";
  std::vector<fs::path> candidates{prefs_dir / file};
  if (user && !user->empty() && user->find('/') == std::string::npos) candidates.push_back(prefs_dir / *user / file);
  for (const auto& candidate : candidates) {
    auto keys = plist_dict_keys(candidate);
    if (keys && managed_keys(*keys)) return true;
  }
  return false;
}

Result<ClaudeDesktopState> claude_desktop_state(App& app, std::string_view service_host) {
  const fs::path home = claude_desktop_home();
  bool managed = false;
  if (!dev_env("ZEVO_DEV_CLAUDE_DESKTOP")) {
    std::optional<std::string> user;
    if (const char* u = std::getenv("USER"); u && is_valid_utf8(u)) user = u;
    managed = claude_desktop_managed(managed_preferences_dir(), user);
  }
  auto state = read_claude_desktop_state(home, service_host, managed);
  if (!state || state->linked != Route::zevo) return state;
  auto running = claude_desktop_pids();
  const fs::path marker = claude_desktop_restart_marker(app);
  auto text = read_file_bytes(marker);
  if (!text || !*text) return state;
  for (auto pid : marker_pids(**text)) {
    for (auto r : running) {
      if (pid == r) {
        state->restart = true;
        return state;
      }
    }
  }
  std::error_code ec;
  fs::remove(marker, ec);
  return state;
}

Json detect_claude_desktop(const std::vector<fs::path>& apps_dirs) {
  if (auto dev = dev_env("ZEVO_DEV_CLAUDE_DESKTOP")) {
    if (*dev == "none") return Json{{"installed", false}};
    return Json{{"installed", true}, {"kind", "dev"}, {"version", nullptr}, {"running", false}};
  }
  for (const auto& dir : apps_dirs) {
    const fs::path bundle = dir / "Claude.app";
    if (bundle_identifier(bundle) != kClaudeDesktopBundleId) continue;
    auto version = bundle_info_string(bundle, "CFBundleShortVersionString");
    return Json{{"installed", true},
                {"kind", "app"},
                {"version", version ? Json(*version) : Json(nullptr)},
                {"running", !claude_desktop_pids().empty()}};
  }
  return Json{{"installed", false}};
}

Json detect_claude_desktop() {
  std::vector<fs::path> dirs{"/Applications"};
  if (auto home = home_dir()) dirs.push_back(fs::path(*home) / "Applications");
  return detect_claude_desktop(dirs);
}

std::vector<pid_t> claude_desktop_pids() {
  if (dev_no_launch()) return {};
  std::vector<pid_t> pids;
  for (pid_t pid : running_apps_with_bundle_id(kClaudeDesktopBundleId)) {
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

ClaudeDesktopProbe probe_claude_desktop_blocking(App& app, std::string_view service_host) {
  Json probe = detect_claude_desktop();
  return {std::move(probe), claude_desktop_state(app, service_host)};
}

}  // namespace zevo
