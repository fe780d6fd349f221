#include "download/sources.h"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/switches.h"
#include "core/build_settings.h"
#include "core/file_read.h"
#include "core/json_limited.h"
#include "core/text.h"
#include "core/url.h"
#include "net/http_fetch.h"
#include "rules/load.h"

namespace zevo {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_hex_digest(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool has_url(const std::vector<Src>& list, std::string_view url) {
  return std::ranges::any_of(list, [&](const Src& s) { return s.url == url; });
}

void add_official_unless_named(std::vector<Src>& list) {
  Src official = official_codex_source();
  if (!has_url(list, official.url)) list.push_back(std::move(official));
}

std::optional<std::uint64_t> manifest_size(const Json& mac) {
  auto size = mac.find("size");
  if (size == mac.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0) return std::nullopt;
  return size->get<std::uint64_t>();
}

std::optional<std::string> manifest_digest(const Json& mac) {
  auto sha = mac.find("sha256");
  if (sha == mac.end() || !sha->is_string()) return std::nullopt;
  std::optional<std::string> digest(ascii_lower(trim(sha->get_ref<const std::string&>())));
  if (!is_hex_digest(*digest)) digest.reset();
  return digest;
}

std::optional<Src> manifest_source(const Json& doc, bool allow_local) {
  if (!doc.is_object()) return std::nullopt;
  auto mac = doc.find("mac");
  if (mac == doc.end() || !mac->is_object()) return std::nullopt;
  auto url = mac->find("url");
  if (url == mac->end() || !url->is_string() || !is_https_url(url->get_ref<const std::string&>(), allow_local)) {
    return std::nullopt;
  }
  return Src{url->get<std::string>(), manifest_size(*mac), manifest_digest(*mac)};
}

std::optional<std::string> read_manifest_text(const std::string& where) {
  if (where.starts_with("http://") || where.starts_with("https://")) return http_get_text(where, 65536);
  auto bytes = read_file_bytes(where);
  if (!bytes || !*bytes || !is_valid_utf8(**bytes)) return std::nullopt;
  return std::move(**bytes);
}

}  // namespace

Src official_codex_source() {
  return Src{fmt::format("https://{}/codex-app-prod/Codex.dmg", kCodexOfficialHost), std::nullopt, std::nullopt};
}

bool is_https_url(std::string_view url, bool allow_local) {
  auto parts = parse_url(url);
  if (!parts) return false;
  if (parts->scheme == "https") return !parts->host.empty();
  if (parts->scheme == "http" && allow_local) return parts->host == "127.0.0.1" || parts->host == "localhost";
  return false;
}

std::vector<Src> download_sources(const std::optional<Download>& block) {
  std::vector<Src> list;
  if (block) {
    for (const Src& src : block->mac) {
      if (!is_https_url(src.url, false) || has_url(list, src.url)) continue;
      Src kept{src.url, src.size && *src.size != 0 ? src.size : std::nullopt,
               src.sha256 ? std::optional(ascii_lower(*src.sha256)) : std::nullopt};
      list.push_back(std::move(kept));
    }
  }
  if (!block || list.empty() || block->fallback_official) add_official_unless_named(list);
  return list;
}

std::vector<Src> parse_download_block(const std::optional<std::string>& text, bool allow_local) {
  if (!text) return {official_codex_source()};
  const Json doc = parse_json_limited(*text);
  bool fallback_official = true;
  if (doc.is_object()) {
    if (auto flag = doc.find("fallback_official"); flag != doc.end() && flag->is_boolean()) {
      fallback_official = flag->get<bool>();
    }
  }
  std::vector<Src> list;
  if (auto src = manifest_source(doc, allow_local)) list.push_back(std::move(*src));
  if (list.empty() || fallback_official) add_official_unless_named(list);
  return list;
}

std::optional<Pan> pan_view(const std::optional<Download>& block) {
  if (!block || !block->pan || !is_https_url(block->pan->url, false)) return std::nullopt;
  return block->pan;
}

std::vector<Src> codex_fetch_manifest(App& app) {
  if (auto where = dev_env("ZEVO_DEV_DL_MANIFEST")) return parse_download_block(read_manifest_text(*where), true);
  const auto loaded = rules_in_force(app);
  const auto& tools = loaded->rules.tools;
  const auto codex = std::ranges::find(tools, "codex", &Tool::id);
  return download_sources(codex == tools.end() ? std::nullopt : codex->download);
}

}  // namespace zevo
