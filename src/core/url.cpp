#include "core/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "core/text.h"

namespace zevo {

namespace {

std::string take(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  // curl reads a C string, so a NUL would hide the rest of the text from it
  // (and a host after it from this check): any control character refuses the whole.
  if (!is_valid_utf8(text) || std::ranges::any_of(utf8_codepoints(text), is_control_char)) return std::nullopt;
  // Leading and trailing blanks are not part of a URL.
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  const std::string owned(text);
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  UrlParts parts{take(url.get(), CURLUPART_SCHEME), take(url.get(), CURLUPART_HOST), std::nullopt};
  if (const std::string port = take(url.get(), CURLUPART_PORT); !port.empty()) {
    std::uint16_t n = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (ec != std::errc() || end != port.data() + port.size()) return std::nullopt;
    if (n != default_port(parts.scheme)) parts.port = n;
  }
  return parts;
}

}  // namespace zevo
