// Links the page may open in the user's browser.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace zevo {

// Parses url as an absolute address (host lower-cased, empty path "/") and
// answers it as written back, when it is https to one of kExternalHosts.
// Fails with "网址不对" or "这个网址不在允许的范围里".
Result<std::string> allowed_external_url(std::string_view url);

}  // namespace zevo
