// Compact JSON text written straight from the tree, the same bytes as
// value.dump(-1, ' ', false, Json::error_handler_t::replace) but several times
// faster on large values (the relay writes whole conversations on every
// turn): runs of plain text are copied at once. Numbers with a fraction and
// strings that are not well-formed UTF-8 are rare and left to the library.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace zevo {

// Appends value as compact JSON text.
void append_json(std::string& out, const Json& value);
std::string json_compact(const Json& value);

// Appends text as a JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace zevo
