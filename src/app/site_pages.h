// The service site's pages that the site view shows, and the rules that keep
// the site and bridge views on the service's own site.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zevo {

// The site path of a page of the interface ("login" -> "/sign-in", ...).
std::optional<std::string_view> site_page_path(std::string_view page);

// The interface page a loaded URL belongs to ("login", "register", "topup",
// "logs", "keys", "other"); none when the URL is not on the service site.
std::optional<std::string> site_page_of_url(std::string_view url);

// What a view of the service site does with a navigation.
enum class SiteNavigation {
  Load,          // a page of the service site
  OpenOutside,   // an https page elsewhere: the user's browser gets it
  Refuse,        // anything else
};
SiteNavigation site_navigation(std::string_view url);

// Cookies that survive a logout: the site's device cookie and the anti-bot ones.
bool keep_cookie_on_logout(std::string_view name);

// The site page script (ui/inject-site.js, a function of the site origin)
// with the style sheet put in place of its placeholder, called with origin.
std::string site_page_script(std::string_view script, std::string_view style, std::string_view origin);

}  // namespace zevo
