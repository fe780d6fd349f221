// JSON configuration files of the tools: read with their key order kept and
// written back pretty-printed, the way the tools themselves write them.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace zevo {

// Parses a configuration file's text; empty or blank text is an empty
// object. The error gives line and column with a fixed description, never
// the file's own text (it may hold a key).
Result<Json> parse_json_document(std::string_view text);

// Two-space indentation, keys in their kept order, non-ASCII characters as
// they are, one final newline.
std::string render_json_document(const Json& value);
// The same without the final newline (manifests, .claude.json).
std::string render_json_text(const Json& value);

// Removes key from an object; the object's last key moves into its place.
// False when value is no object or has no such key.
bool remove_key_last_moves_in(Json& object, const std::string& key);

// Equal only when of the same kind and value: 5 and 5.0 differ (integers
// compare with integers, floats with floats); lists and objects compare
// element by element.
bool json_same(const Json& a, const Json& b);

}  // namespace zevo
