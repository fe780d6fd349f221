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

}  // namespace zevo
