// Settings fixed when the app is built.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zevo {

inline constexpr std::string_view kAppVersion = ZEVO_VERSION;
// Host of the service's web site (bare domain).
inline constexpr std::string_view kServiceDomain = ZEVO_SERVICE_DOMAIN;
// The service web site's origin: "https://" and kServiceDomain.
inline std::string service_origin() { return "https://" + std::string(kServiceDomain); }
// The app's own bundle identifier; names its per-user data folder.
inline constexpr std::string_view kBundleId = "com.zevoapi.desktop";
inline constexpr std::string_view kProductName = "Zevo API 桌面版";

// The only hosts open_external hands to the browser (exact names, no subdomains).
inline constexpr std::array<std::string_view, 10> kExternalHosts = {
    ZEVO_SERVICE_DOMAIN,
    "app." ZEVO_SERVICE_DOMAIN,
    "status." ZEVO_SERVICE_DOMAIN,
    "zevo-reseller.com",
    "claude.ai",
    "docs.anthropic.com",
    "nodejs.org",
    "npmmirror.com",
    "persistent.oaistatic.com",
    "support.apple.com",
};

// The service's object-storage mirror and its app host. The signed rules and
// update documents are fetched from them, in this order.
inline constexpr std::string_view kMirrorHost = "dl." ZEVO_SERVICE_DOMAIN;
inline constexpr std::string_view kAppHost = "app." ZEVO_SERVICE_DOMAIN;
// Where the Codex vendor publishes its desktop package.
inline constexpr std::string_view kCodexOfficialHost = "persistent.oaistatic.com";
// The release minisign public key (base64 of the .pub file). It verifies the
// rules document and the update packages; its secret half never enters the tree.
inline constexpr std::string_view kMinisignPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjFCQzMwMzVCOUJFMzMzClJXUXo0NXRiQThNYkR6b1NGaWlPc2o4LzliMmxxeEtyMGdRelAyQU1DRUt5RVZBS0h2YjI5dWN1Cg==";

}  // namespace zevo
