#include "app/site_pages.h"

#include <array>
#include <nlohmann/json.hpp>

#include "app/manifest.h"
#include "core/js_literal.h"
#include "core/json.h"

namespace zevo {
namespace {

struct Page {
  std::string_view page, path;
};
constexpr std::array<Page, 5> kPages{{
    {"login", "/sign-in"}, {"register", "/sign-up"}, {"topup", "/wallet"}, {"logs", "/usage-logs"}, {"keys", "/keys"}}};

// The path of an absolute URL (no query or fragment); "/" when empty.
std::string url_path(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  auto rest = url.substr(scheme_end + 3);
  auto slash = rest.find_first_of("/?#");
  if (slash == std::string_view::npos || rest[slash] != '/') return "/";
  auto path = rest.substr(slash);
  return std::string(path.substr(0, path.find_first_of("?#")));
}

}  // namespace

std::optional<std::string_view> site_page_path(std::string_view page) {
  for (const auto& p : kPages)
    if (p.page == page) return p.path;
  return std::nullopt;
}

std::optional<std::string> site_page_of_url(std::string_view url) {
  if (url_origin(url) != service_site_origin()) return std::nullopt;
  std::string path = url_path(url);
  struct Prefix {
    std::string_view prefix, page;
  };
  static constexpr Prefix kPrefixes[] = {{"/sign-in", "login"}, {"/otp", "login"},       {"/sign-up", "register"},
                                         {"/register", "register"}, {"/wallet", "topup"}, {"/usage-logs", "logs"},
                                         {"/keys", "keys"}};
  for (const auto& p : kPrefixes)
    if (path.starts_with(p.prefix)) return std::string(p.page);
  return "other";
}

SiteNavigation site_navigation(std::string_view url) {
  auto origin = url_origin(url);
  if (origin && *origin == service_site_origin()) return SiteNavigation::Load;
  if (origin && origin->starts_with("https://")) return SiteNavigation::OpenOutside;
  return SiteNavigation::Refuse;
}

bool keep_cookie_on_logout(std::string_view name) {
  if (name == "__Host-zevo_device") return true;
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("anubis") != std::string::npos;
}

std::string site_page_script(std::string_view script, std::string_view style, std::string_view origin) {
  constexpr std::string_view kPlaceholder = "\"__ZEVO_CSS__\"";
  std::string out(script);
  std::string literal = js_literal(Json(std::string(style)));
  for (auto at = out.find(kPlaceholder); at != std::string::npos; at = out.find(kPlaceholder, at + literal.size()))
    out.replace(at, kPlaceholder.size(), literal);
  return fmt::format("{}\n({});\n", out, js_literal(Json(std::string(origin))));
}

}  // namespace zevo
