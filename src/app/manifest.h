// The app's built-in manifest: the page's content security policy, how a
// request of the main view maps to an embedded ui/ file, which commands each
// view may invoke, and from which origin each view may speak at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevo {

// Scheme and origin under which the main view loads the embedded ui/ files.
inline constexpr std::string_view kAppScheme = "zevo";
inline constexpr std::string_view kAppOrigin = "zevo://app";

// The policy sent with every HTML file: scripts only from the app itself (and
// the two page scripts by hash), no network of its own, no plugins, no framing.
std::string content_security_policy();

struct AppAsset {
  std::string path;  // below ui/, e.g. "index.html"
  std::string_view bytes;
  std::string content_type;
  bool html = false;
};

// The file for a request path of the app origin ("/", "/css/app.css/", ...):
// the exact file, then path.html, path/index.html, else the page itself.
// None only when the page itself is missing.
std::optional<AppAsset> app_asset(std::string_view request_path);

// True when the view with that label may invoke the command at all.
bool view_may_invoke(std::string_view view, std::string_view command);

// True when the page at url may hand the view's invocation of command to the
// router: the page must have the view's origin, and a command of the table
// must be one the view may call. Names outside the table go on, so the
// router answers them "not found".
bool invocation_allowed(std::string_view view, std::string_view url, std::string_view command, bool in_table);

// The service web site's origin the site and bridge views use:
// "https://" + the service domain, or ZEVO_DEV_SITE_ORIGIN in developer mode.
std::string service_site_origin();

// "scheme://host[:port]" of an absolute URL with a host, lower-cased, the
// scheme's default port left out; none for anything else.
std::optional<std::string> url_origin(std::string_view url);

// True when a page at url may speak for the view with that label: the app
// origin for "main", the service site's exact origin for "site" and "bridge".
bool sender_allowed(std::string_view view, std::string_view url);

// The self-updater's settings: the update document's addresses in the order
// they are tried (the object-storage mirror, then the app host), and the
// minisign key the packages must be signed with, the one that checks the rules.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string_view public_key;
};
UpdaterSettings updater_settings();

}  // namespace zevo
