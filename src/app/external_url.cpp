#include "app/external_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "core/build_settings.h"

namespace zevo {
namespace {

constexpr const char* kBadUrl = "网址不对";
constexpr const char* kNotAllowed = "这个网址不在允许的范围里";

struct CurlUrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlFree>;

std::string ascii_lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// What a browser's URL parser does before it reads a link: outer blanks and
// control characters go, tabs and line breaks inside are dropped.
std::string browser_cleaned(std::string_view url) {
  auto outer = [](unsigned char c) { return c <= 0x20; };
  while (!url.empty() && outer(url.front())) url.remove_prefix(1);
  while (!url.empty() && outer(url.back())) url.remove_suffix(1);
  std::string out;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// The scheme before the first ":", lower-cased, when the text starts with one.
std::optional<std::string> scheme_of(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = url[i];
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return ascii_lower(url.substr(0, colon));
}

// https is a special scheme for browsers: any run of "/" and "\" after the
// colon starts the host, and "\" in the path is a "/".
std::string special_form(const std::string& url) {
  std::size_t i = url.find(':') + 1;
  while (i < url.size() && (url[i] == '/' || url[i] == '\\')) ++i;
  std::string rest = url.substr(i);
  std::size_t end = rest.find_first_of("?#");
  std::replace(rest.begin(), end == std::string::npos ? rest.end() : rest.begin() + end, '\\', '/');
  return "https://" + rest;
}

std::optional<std::string> get_part(CURLU* h, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(h, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

Result<std::string> allowed_external_url(std::string_view raw) {
  std::string url = browser_cleaned(raw);
  auto scheme = scheme_of(url);
  if (!scheme) return fail(kBadUrl);
  if (*scheme != "https") return fail(kNotAllowed);
  UrlHandle h(curl_url());
  if (!h) return fail(kBadUrl);
  if (curl_url_set(h.get(), CURLUPART_URL, special_form(url).c_str(), 0) != CURLUE_OK) return fail(kBadUrl);
  auto host = get_part(h.get(), CURLUPART_HOST);
  if (!host || host->empty()) return fail(kBadUrl);
  std::string lower = ascii_lower(*host);
  if (std::ranges::find(kExternalHosts, lower) == kExternalHosts.end()) return fail(kNotAllowed);
  if (curl_url_set(h.get(), CURLUPART_HOST, lower.c_str(), 0) != CURLUE_OK) return fail(kBadUrl);
  auto written = get_part(h.get(), CURLUPART_URL);
  if (!written) return fail(kBadUrl);
  return *written;
}

}  // namespace zevo
