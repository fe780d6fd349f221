// URL parts through curl's URL parser: scheme and host in lower case, the
// port only when it is written and differs from the scheme's default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zevo {

struct UrlParts {
  std::string scheme;
  std::string host;                  // empty when the URL has none
  std::optional<std::uint16_t> port;  // explicit and not the scheme's default
};

// None when text is no absolute URL, holds a control character or is not UTF-8.
std::optional<UrlParts> parse_url(std::string_view text);

}  // namespace zevo
