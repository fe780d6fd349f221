/*
 * Decides what a web view gets and what it may ask for: the embedded file and content type behind
 * a request path, the script policy, and whether a page may issue a command. An invocation passes
 * two gates, first the origin of the page's URL and then, for commands in the router's table, the
 * list of its view. Origins are reduced to one canonical text, so the first gate is a plain string
 * comparison. The developer override of the site origin therefore shifts the check for the site
 * and bridge views together.
 */
#include "app/manifest.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "app/switches.h"
#include "core/build_settings.h"
#include "core/embedded.h"
#include "core/url.h"

namespace zevo {
namespace {

// "'sha256-<base64>'" of an embedded script, none when it is not built in.
std::optional<std::string> script_hash(std::string_view path) {
  // SHA-256 gives 32 bytes, which is 44 characters of base64; ENCODED_LEN adds one for the closing
  // NUL, and the format call relies on that NUL because it gets only a pointer.
  auto bytes = embedded_file(path);
  if (!bytes) return std::nullopt;
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
  std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> b64{};
  sodium_bin2base64(b64.data(), b64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return fmt::format("'sha256-{}'", b64.data());
}

// Turns "%61" into 6 * 16 + 1 = 97, the letter "a". An escape that is cut short or holds a non-hex
// digit stays as written, so "%6" and "%zz" come back unchanged. Decoded text is not decoded
// again: "%2561" gives "%61".
std::string percent_decode(std::string_view in) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string content_type_of(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
      {".woff2", "font/woff2"}, {".ico", "image/x-icon"},
  };
  // The match is case-sensitive, so a name ending in ".PNG" gets the generic type.
  for (const auto& t : kTypes)
    if (ends_with(path, t.ext)) return std::string(t.type);
  return "application/octet-stream";
}

// The main view's commands: every router command but the three that only the
// site pages send and relay_info, which no page may call.
constexpr std::array<std::string_view, 58> kMainCommands = {
    "account_balance", "account_call", "account_overview", "announcements", "app_location",
    "backup_restore", "backups_list", "boot", "cc_open", "cc_open_terminal", "cc_restore",
    "cc_setup_run", "cc_status", "cd_open", "cd_restore", "cd_setup_run", "cd_status",
    "codex_open", "codex_prefetch", "codex_quit", "codex_status", "codex_zh", "codex_zh_set",
    "copy_text", "dev_log", "diag_text", "diagnose_run", "doctor_check", "download_cancel",
    "download_codex", "key_copy", "key_tails", "line_probe", "list_models", "logout",
    "market_load", "move_to_applications", "official_login", "open_external", "pan_info",
    "pan_open", "pick_package", "restore_original", "rules_info", "service_status",
    "session_check", "set_model", "setup_models", "setup_options", "setup_run", "site_hide",
    "site_show", "topup_pay", "ui_ready", "update_apply", "update_check", "update_state",
    "window_mode"};

}  // namespace

std::string content_security_policy() {
  std::string scripts = "'self'";
  // A script that is not embedded adds no hash, and the list then keeps just 'self' and whatever
  // the other one adds.
  for (std::string_view file : {"js/app.js", "js/hand-data.js"})
    if (auto h = script_hash(file)) scripts += " " + *h;
  return fmt::format(
      "default-src 'self'; img-src 'self' data:; font-src 'self'; style-src 'self' 'unsafe-inline'; "
      "script-src {}; connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'",
      scripts);
}

std::optional<AppAsset> app_asset(std::string_view request_path) {
  // Decoding comes before trimming, so an encoded slash ("%2F") at either end is stripped too.
  std::string path = percent_decode(request_path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  std::vector<std::string> candidates;
  // For "/index" the order is "index", "index.html", "index/index.html", then the page. An empty
  // path skips these three, which would otherwise be "", ".html" and "/index.html".
  if (!path.empty()) candidates = {path, path + ".html", path + "/index.html"};
  candidates.push_back("index.html");
  for (const auto& candidate : candidates) {
    auto bytes = embedded_file(candidate);
    if (!bytes) continue;
    // Path and type describe the file found, not the one asked for: a missing "/x.css" that falls
    // back to the page is answered as HTML.
    return AppAsset{candidate, *bytes, content_type_of(candidate), ends_with(candidate, ".html")};
  }
  return std::nullopt;
}

bool view_may_invoke(std::string_view view, std::string_view command) {
  if (view == "main") return std::ranges::find(kMainCommands, command) != kMainCommands.end();
  if (view == "site") return command == "bridge_reply" || command == "site_event" || command == "site_look";
  if (view == "bridge") return command == "bridge_reply" || command == "bridge_next" || command == "site_event";
  return false;
}

std::string service_site_origin() {
  if (auto dev = dev_env("ZEVO_DEV_SITE_ORIGIN")) {
    // A path in the override is dropped here, and an override without a host falls through to the
    // service domain.
    if (auto origin = url_origin(*dev)) return *origin;
  }
  return fmt::format("https://{}", kServiceDomain);
}

std::optional<std::string> url_origin(std::string_view url) {
  auto parts = parse_url(url);
  if (!parts || parts->host.empty()) return std::nullopt;
  std::string origin = parts->scheme + "://" + parts->host;
  if (parts->port) origin += fmt::format(":{}", *parts->port);  // never the scheme's default port
  return origin;
}

bool sender_allowed(std::string_view view, std::string_view url) {
  auto origin = url_origin(url);
  // A page without an origin, such as "about:blank", is refused for every view.
  if (!origin) return false;
  if (view == "main") return *origin == kAppOrigin;
  if (view == "site" || view == "bridge") return *origin == service_site_origin();
  return false;
}

bool invocation_allowed(std::string_view view, std::string_view url, std::string_view command, bool in_table) {
  // A name outside the table skips the view's list but never the origin check.
  return sender_allowed(view, url) && (!in_table || view_may_invoke(view, command));
}

UpdaterSettings updater_settings() {
  constexpr std::string_view kPath = "/desktop/latest.json";
  return {{fmt::format("https://{}{}", kMirrorHost, kPath), fmt::format("https://{}{}", kAppHost, kPath)},
          kMinisignPublicKey};
}

}  // namespace zevo
