// JSON values written as JavaScript source for scripts sent to a web view.
// Every non-ASCII character is escaped, U+2028 and U+2029 included (they end
// a line in older script engines), so a value can never break out of its
// literal whatever text it carries.
#pragma once

#include <string>

#include "core/json.h"

namespace zevo {

// Compact JSON text of value, ASCII only; invalid UTF-8 becomes U+FFFD.
std::string js_literal(const Json& value);

}  // namespace zevo
